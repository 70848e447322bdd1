// One recorded run as a sequence picture: the host, the module and the dialog manager side by
// side, every ENTRYPOINT call, callback and dialog in the order it happened, with bars for the
// time the parameter block is locked and the time a tile's buffers are lent.
#pragma once

#include <string>

#include "RecordedRun.h"

namespace explain {

std::string sequencePicture(const RunSetup& setup, const RecordedRun& run);

}  // namespace explain

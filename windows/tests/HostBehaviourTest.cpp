// The host behaviours of real hosts, on the loaded module of this width.
#include <gtest/gtest.h>

#include "LoadedModule.h"
#include "plugin/tests/HostBehaviours.h"

namespace {

TEST(HostBehaviourTest, EachHostGetsThePlainMirror) { checkHostBehaviours(vornEntry()); }

}  // namespace

// The host behaviours of real hosts, on the module linked into the tests.
#include "HostBehaviours.h"
#include "TestHost.h"

namespace {

class HostBehaviourTest : public ModuleTest {};

TEST_F(HostBehaviourTest, EachHostGetsThePlainMirror) { checkHostBehaviours(ENTRYPOINT); }

}  // namespace

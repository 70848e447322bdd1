// libvips started once for every test that calls into vorn's code in its own process (planning
// a batch asks libvips for its writers, the read-back check loads files), as the command
// starts it in main() before anything else.
#include <gtest/gtest.h>

#include "LibvipsGlue.h"

namespace {

class LibvipsEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(startLibvips("vorn_tool_tests")); }
};

[[maybe_unused]] const ::testing::Environment* const libvips =
    ::testing::AddGlobalTestEnvironment(new LibvipsEnvironment);

}  // namespace

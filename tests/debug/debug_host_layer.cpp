// Linked into the command tests that ask the host frame's commands: the program's debug layer is
// installed before the first test, as start-up installs it.
#include "debug/debug_host_register.h"

#include <gtest/gtest.h>

namespace {

class DebugHostLayer : public ::testing::Environment {
  public:
    void SetUp() override { debug_host_register(); }
};

const auto* const kLayer = ::testing::AddGlobalTestEnvironment(new DebugHostLayer);

} // namespace

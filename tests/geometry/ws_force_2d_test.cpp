// PSX_WS_FORCE_2D is read once per process, so each value runs in its own test binary; the test
// derives its expectation from the variable it was started with.
#include "platform/platform_switch_read.h"
#include "ws_fixture.h"

#include <cstdlib>

namespace {

using WsForce2d = WsTest;

TEST_F(WsForce2d, FirstCharacterOneForcesGameplay) {
    const bool on = fenwarp_switch::PSX_WS_FORCE_2D();
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(ws_full_2d_mode(), on ? 1 : 0);
    EXPECT_EQ(ws_game_mode(), on ? 1 : 0);
    EXPECT_EQ(gpu_ws_present_native_43(), on ? 0 : 1);
    EXPECT_EQ(psx_ws_x_margin(), on ? 53 : 0);
}

} // namespace

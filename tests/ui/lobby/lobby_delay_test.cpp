// The input delay and rollback window a host starts a match with.
#include "lobby/lobby_delay.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks how the input delay and rollback window follow from the members' latency, then the window
// rule alone. The expected delays without rollback fit 3 plus the latency divided by 33 and
// rounded up, kept within 4 to 20: 75 gives 3 + 3 = 6. With rollback the delay rises in steps and
// ends at 10. The window is the delay plus 4, held at 16 from above.
TEST(LobbyDelay, DelayAndWindowFromTheLargestLatency) {
    struct Case {
        bool rollback;
        std::vector<LobbyLatencySample> members;
        int delay;
        int window;
    };
    const Case cases[] = {
        {true, {{75, false}}, 5, 9},
        {false, {{75, false}}, 6, 10},
        {true, {{0, false}}, 4, 8},
        {false, {{0, false}}, 4, 8},
        {false, {{1000, false}}, 20, 16},
        {true, {{1000, false}}, 10, 14},
        {true, {{300, true}, {75, false}}, 5, 9}, // spectators do not count
        {false, {{-1, false}}, 4, 8},             // unknown latency counts as 0
        {false, {}, 4, 8},
        {true, {{49, false}}, 4, 8},
        {true, {{50, false}}, 5, 9},
        {true, {{80, false}}, 7, 11},
        {true, {{120, false}}, 8, 12},
        {true, {{160, false}}, 9, 13},
        {true, {{199, false}}, 9, 13},
        {true, {{200, false}}, 10, 14},
        {false, {{1, false}}, 4, 8},
        {false, {{33, false}}, 4, 8},
        {false, {{34, false}}, 5, 9},
        {false, {{561, false}}, 20, 16}, // 17 frames and more give 20
        {false, {{528, false}, {-5, false}, {12, false}}, 19, 16},
    };
    for (const Case& c : cases) {
        const LobbyDelayChoice choice = lobby_delay_choice(c.members, c.rollback);
        // The value only labels a failure; back() on an empty vector is undefined, so the row
        // without members uses 0.
        const int largest = c.members.empty() ? 0 : c.members.back().latency_ms;
        EXPECT_EQ(choice.input_delay, c.delay) << c.rollback << " " << largest;
        EXPECT_EQ(choice.rollback_window, c.window) << c.rollback << " " << largest;
    }
}

TEST(LobbyDelay, WindowOfSmallDelays) {
    // A delay of 2 gives 2 + 4 = 6, and lower or negative ones are raised to the same 6.
    for (int delay : {-3, 0, 1, 2})
        EXPECT_EQ(lobby_rollback_window_for_delay(delay), 6) << delay;
    // 12 + 4 lands exactly on the limit; 13 would give 17 and is held at 16.
    EXPECT_EQ(lobby_rollback_window_for_delay(12), 16);
    EXPECT_EQ(lobby_rollback_window_for_delay(13), 16);
}

} // namespace

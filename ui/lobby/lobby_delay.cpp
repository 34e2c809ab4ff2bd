/*
 * Turns the players' latencies into the two numbers a match starts with. The largest latency picks
 * the input delay, and that delay alone picks the rollback window. The functions keep no state, so
 * each step can also be called by itself.
 */
#include "lobby/lobby_delay.h"

#include <algorithm>

namespace {

// With rollback: the delay for latencies below each bound, then the delay beyond the last.
struct RollbackStep {
    int below_ms;
    int delay;
};
// Bounds must stay ascending, because the first one above the latency wins: 80 ms is not below 80,
// so it gets 7.
constexpr RollbackStep kRollbackSteps[] = {{50, 4}, {80, 5}, {120, 7}, {160, 8}, {200, 9}};
constexpr int kRollbackMaxDelay = 10;

constexpr int kNoLatencyDelay = 4;
constexpr int kFrameMs = 33;
constexpr int kMaxLatencyFrames = 17;
constexpr int kBaseDelay = 3;

constexpr int kWindowMinDelay = 2;
constexpr int kWindowExtra = 4;
constexpr int kWindowMax = 16;

} // namespace

int lobby_largest_latency(std::span<const LobbyLatencySample> members) {
    int largest = 0;
    for (const LobbyLatencySample& m : members)
        if (!m.spectator) largest = std::max(largest, m.latency_ms);
    return largest;
}

int lobby_input_delay_for_latency(int latency_ms, bool rollback) {
    if (rollback) {
        for (const RollbackStep& step : kRollbackSteps)
            if (latency_ms < step.below_ms) return step.delay;
        return kRollbackMaxDelay;
    }
    if (latency_ms <= 0) return kNoLatencyDelay;
    // Rounds up: 33 ms gives 1 frame and a delay of 4, 34 ms gives 2 and 5.
    const int frames = (latency_ms + kFrameMs - 1) / kFrameMs;
    return std::min(frames, kMaxLatencyFrames) + kBaseDelay;
}

int lobby_rollback_window_for_delay(int input_delay) {
    // A delay of 4 gives 8; 20 would give 24 and is held at 16.
    return std::min(std::max(input_delay, kWindowMinDelay) + kWindowExtra, kWindowMax);
}

LobbyDelayChoice lobby_delay_choice(std::span<const LobbyLatencySample> members, bool rollback) {
    const int delay = lobby_input_delay_for_latency(lobby_largest_latency(members), rollback);
    return {delay, lobby_rollback_window_for_delay(delay)};
}

// The input delay and rollback window a host starts a match with, chosen from the largest latency
// among the lobby's players.
#pragma once

#include <span>

// One member's measured latency; negative when unknown. Spectators do not count.
struct LobbyLatencySample {
    int latency_ms;
    bool spectator;
};

struct LobbyDelayChoice {
    int input_delay;     // frames
    int rollback_window; // frames of input prediction
};

// The largest known latency among the players (an unknown one counts as 0), never below 0.
int lobby_largest_latency(std::span<const LobbyLatencySample> members);

// Input delay in frames for the largest latency: with rollback in steps of 4..10, without it
// 4 for no latency and otherwise one frame per started 33 ms, at most 17, plus 3.
int lobby_input_delay_for_latency(int latency_ms, bool rollback);

// The rollback window that goes with an input delay: four frames more (at least 6), at most 16.
int lobby_rollback_window_for_delay(int input_delay);

LobbyDelayChoice lobby_delay_choice(std::span<const LobbyLatencySample> members, bool rollback);

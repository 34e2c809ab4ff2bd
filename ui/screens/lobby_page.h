// The lobby page: the seats of the joined lobby, its spectators, the status notes and the chat
// beside them, rebuilt every frame from the back end's answers.
#pragma once

#include "launcher/launcher_netplay_callbacks.h"

#include <cstddef>
#include <cstdint>

struct LauncherModel;
struct LauncherTheme;

inline constexpr int kLobbyMaxSeats = 8;
inline constexpr int kLobbyMaxSpectators = 4;
inline constexpr size_t kLobbyNamesBytes = 160;
inline constexpr size_t kLobbyFilesBytes = 256;

// The lobby as one frame sees it.
struct LobbySnapshot {
    LobbySeat seats[kLobbyMaxSeats];
    uint8_t seat_taken[kLobbyMaxSeats];
    LobbySeat spectators[kLobbyMaxSpectators];
    uint8_t spectator_taken[kLobbyMaxSpectators];
    int32_t room_size;          // player seats shown, 2..8
    int32_t spectator_capacity; // 0..4, 0: no spectator table
    int32_t spectator_base;     // absolute seat of the first spectator seat
    int32_t seated;
    int32_t waiting_count; // guests not ready or lacking mods
    char waiting_names[kLobbyNamesBytes];
    int32_t files_count; // guests that only lack mod files
    char files_labels[kLobbyFilesBytes];
    int32_t local_missing_count; // files this peer still has to select
    char local_missing_names[kLobbyNamesBytes];
    uint8_t cannot_launch;
    uint8_t is_host;
    uint8_t linked_consoles;
};

// Builds the snapshot from the model's back end (all zero without one).
void np_lobby_snapshot(LauncherModel* model, LobbySnapshot* out);
// The lobby view's body.
void draw_lobby(LauncherModel* model, const LauncherTheme* theme);

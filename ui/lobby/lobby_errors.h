// The messages of the netplay back end's error codes, as the online and lobby pages show them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Where a code's message goes.
enum class LobbyErrorTarget {
    Status,     // the status line
    PlayerName, // the name prompt's error text; the player name is cleared and the prompt opens
    LobbyName,  // the host dialog's lobby-name error text, with its flag set
    Relay,      // the status line, with the model's relay text for this code, cut the same way
};

struct LobbyErrorMessage {
    LobbyErrorTarget target;
    std::string text; // empty for Relay: the model's relay text decides
};

// The status line holds 159 characters; longer messages are cut there.
inline constexpr size_t LOBBY_STATUS_MAX_CHARS = 159;

// The message of a non-empty error code. `matchmaking_message` (may be null) fills the cooldown
// message; an unknown code reads "Lobby error: <code>". Status texts are cut to the status line.
LobbyErrorMessage lobby_error_message(std::string_view code, const char* matchmaking_message);

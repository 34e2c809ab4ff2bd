/*
 * Maps an error code to a text and the place where it is shown. A code is looked up in a fixed
 * table first; the cooldown code, whose text depends on the matchmaking message, and unknown codes
 * are built after that. Texts bound for the status line go through one helper that cuts them,
 * while the other targets get their table text uncut. The result owns its text, so neither the
 * code nor the matchmaking message has to outlive the call.
 */
#include "lobby/lobby_errors.h"

#include <cstring>
#include <utility>

namespace {

// One fixed message. The views point at string literals, which live as long as the program, so the
// table needs no copies. A new code with a fixed text needs only a row here.
struct Row {
    std::string_view code;
    LobbyErrorTarget target;
    std::string_view text;
};

// In the order the codes are compared.
constexpr Row kRows[] = {
    {"name_rejected", LobbyErrorTarget::PlayerName,
     "That name can't be used. Please pick another one."},
    {"lobby_name_rejected", LobbyErrorTarget::LobbyName,
     "That lobby name can't be used. Please rename the lobby."},
    {"password_invalid", LobbyErrorTarget::Status,
     "That password can't be used. Use a shorter one without control characters."},
    {"need_players", LobbyErrorTarget::Status, "Need two players before starting."},
    {"missing_endpoints", LobbyErrorTarget::Status,
     "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play."},
    {"ice_not_connected", LobbyErrorTarget::Relay, ""},
    {"host_relay_unproven", LobbyErrorTarget::Relay, ""},
    {"host_relay_spectators", LobbyErrorTarget::Relay, ""},
    {"relay_unavailable", LobbyErrorTarget::Relay, ""},
    {"host_slot_fixed", LobbyErrorTarget::Status,
     "Host stays in seat 1. Rearrange guests among the other seats."},
    {"not_host", LobbyErrorTarget::Status, "Only the host can start the match."},
    {"not_all_ready", LobbyErrorTarget::Status,
     "Lobby server is outdated (ready gate). Retry Play, or redeploy quillfeather main."},
    {"connect_timeout_ice", LobbyErrorTarget::Status,
     "Online connection timed out. Allow the game through your firewall, then rejoin and "
     "retry."},
    {"connect_timeout_lan", LobbyErrorTarget::Status,
     "LAN connection timed out. Check the address, firewall, and that both players are still in "
     "the lobby."},
    {"peer_disconnected", LobbyErrorTarget::Status,
     "The other player stopped responding. Rejoin to retry."},
    {"transport_unavailable", LobbyErrorTarget::Status,
     "Online transport could not start. This build must include ICE/NAT traversal."},
    {"netplay_start_failed", LobbyErrorTarget::Status,
     "Netplay could not start. Check the log and retry."},
    {"disc_mismatch", LobbyErrorTarget::Status,
     "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
    {"version_mismatch", LobbyErrorTarget::Status, "Game version does not match the lobby."},
    {"game_mismatch", LobbyErrorTarget::Status, "This lobby is for a different game."},
    {"peer_needs_mods", LobbyErrorTarget::Status,
     "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn "
     "the mod off."},
    {"peer_not_ready", LobbyErrorTarget::Status,
     "Cannot start yet: a player has not selected their copy of the game."},
    {"local_not_ready", LobbyErrorTarget::Status,
     "Cannot start yet: select your copy of the game first."},
    {"peer_needs_files", LobbyErrorTarget::Status,
     "Cannot start yet: a player has not selected the files this lobby's mods need (a ROM of "
     "another game)."},
    {"need_mods", LobbyErrorTarget::Status,
     "This lobby needs mods you do not have. Open Mods to see which, install them, then join "
     "again."},
    {"mod_offer_too_large", LobbyErrorTarget::Status,
     "Too many mods installed to announce to the lobby. Remove some and try again."},
};

// Has no row in the table, since its message is put together from the matchmaking text.
constexpr std::string_view kCooldownCode = "cooldown";
constexpr std::string_view kCooldownPrefix = "Matchmaking: ";
// Stands in when the matchmaking text is null or empty, giving "Matchmaking: Cooldown For
// Declining".
constexpr std::string_view kCooldownDefault = "Cooldown For Declining";
constexpr std::string_view kUnknownPrefix = "Lobby error: ";

LobbyErrorMessage status(std::string text) {
    // The limit counts bytes, not letters: the dash in the missing_endpoints text takes three of
    // the 159.
    if (text.size() > LOBBY_STATUS_MAX_CHARS) text.resize(LOBBY_STATUS_MAX_CHARS);
    return {LobbyErrorTarget::Status, std::move(text)};
}

} // namespace

LobbyErrorMessage lobby_error_message(std::string_view code, const char* matchmaking_message) {
    // Codes must match whole and in the same letter case, so "lobby_name_rejected" does not hit
    // the "name_rejected" row. The codes in the table are all different, so the order of the rows
    // does not change the answer.
    for (const Row& row : kRows)
        if (code == row.code)
            return row.target == LobbyErrorTarget::Status
                       ? status(std::string(row.text))
                       : LobbyErrorMessage{row.target, std::string(row.text)};
    if (code == kCooldownCode) {
        // The back end's text is read no further than the status line can show.
        const std::string_view reason =
            matchmaking_message && *matchmaking_message
                ? std::string_view(matchmaking_message,
                                   strnlen(matchmaking_message, LOBBY_STATUS_MAX_CHARS))
                : kCooldownDefault;
        // The prefix takes 13 characters, so of a reason read to its full 159 the first 146 remain
        // after the cut.
        return status(std::string(kCooldownPrefix) + std::string(reason));
    }
    // The code itself is shown, which lets a player report one that has no row; it too is cut
    // after 146 characters.
    return status(std::string(kUnknownPrefix) + std::string(code));
}

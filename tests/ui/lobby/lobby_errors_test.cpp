// The messages of the netplay back end's error codes.
#include "lobby/lobby_errors.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Compares the text and target chosen for an error code, first code by code and then for texts too
// long for the status line. Known codes with the Status or name targets give a readable text,
// while the Relay ones leave the text empty. The code "cooldown" takes its words from the second
// argument, and an unknown code is shown after a fixed prefix.
TEST(LobbyErrors, MessageOfEachKindOfCode) {
    struct Case {
        std::string code;
        // Null and an empty text both give the default cooldown wording; a non-empty one such as
        // "3 min" replaces it.
        const char* matchmaking;
        LobbyErrorTarget target;
        std::string text;
    };
    // Codes match by exact letter case, so "Need_Players" ends up as an unknown code. The dash is
    // spelled as its UTF-8 bytes; the space after \x94 ends that escape, since a hex escape takes
    // in all hex digits that follow it.
    const Case cases[] = {
        {"name_rejected", nullptr, LobbyErrorTarget::PlayerName,
         "That name can't be used. Please pick another one."},
        {"lobby_name_rejected", nullptr, LobbyErrorTarget::LobbyName,
         "That lobby name can't be used. Please rename the lobby."},
        {"need_players", nullptr, LobbyErrorTarget::Status, "Need two players before starting."},
        {"missing_endpoints", nullptr, LobbyErrorTarget::Status,
         "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play."},
        {"peer_needs_files", nullptr, LobbyErrorTarget::Status,
         "Cannot start yet: a player has not selected the files this lobby's mods need (a ROM of "
         "another game)."},
        {"mod_offer_too_large", nullptr, LobbyErrorTarget::Status,
         "Too many mods installed to announce to the lobby. Remove some and try again."},
        {"ice_not_connected", nullptr, LobbyErrorTarget::Relay, ""},
        {"host_relay_unproven", nullptr, LobbyErrorTarget::Relay, ""},
        {"host_relay_spectators", nullptr, LobbyErrorTarget::Relay, ""},
        {"relay_unavailable", nullptr, LobbyErrorTarget::Relay, ""},
        {"cooldown", nullptr, LobbyErrorTarget::Status, "Matchmaking: Cooldown For Declining"},
        {"cooldown", "", LobbyErrorTarget::Status, "Matchmaking: Cooldown For Declining"},
        {"cooldown", "3 min", LobbyErrorTarget::Status, "Matchmaking: 3 min"},
        {"zzz", nullptr, LobbyErrorTarget::Status, "Lobby error: zzz"},
        {"Need_Players", nullptr, LobbyErrorTarget::Status, "Lobby error: Need_Players"},
        // Peer texts are data, never a format.
        {"%s%n", nullptr, LobbyErrorTarget::Status, "Lobby error: %s%n"},
    };
    for (const Case& c : cases) {
        const LobbyErrorMessage m = lobby_error_message(c.code, c.matchmaking);
        EXPECT_EQ(m.target, c.target) << c.code;
        EXPECT_EQ(m.text, c.text) << c.code;
    }
}

TEST(LobbyErrors, StatusTextsStopAtTheStatusLine) {
    const std::string code(200, 'c');
    const LobbyErrorMessage unknown = lobby_error_message(code, nullptr);
    // Equality also shows that the 200-character code is long enough to reach the limit, without
    // which the cut would go untested.
    ASSERT_EQ(unknown.text.size(), LOBBY_STATUS_MAX_CHARS);
    // 13 is the length of "Lobby error: " with its space; "Matchmaking: " below is equally long,
    // so both prefixes leave the same room.
    EXPECT_EQ(unknown.text, "Lobby error: " + code.substr(0, LOBBY_STATUS_MAX_CHARS - 13));

    // An over-long matchmaking text is read only as far as it can be shown.
    const std::string reason(400, 'r');
    const LobbyErrorMessage cooldown = lobby_error_message("cooldown", reason.c_str());
    EXPECT_EQ(cooldown.text, "Matchmaking: " + reason.substr(0, LOBBY_STATUS_MAX_CHARS - 13));
}

} // namespace

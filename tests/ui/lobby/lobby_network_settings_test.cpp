// The netplay network settings file: what the reader takes and what the writer leaves.
#include "lobby/lobby_network_settings.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using fenwarp_test::read_file;
using fenwarp_test::TempDir;
using fenwarp_test::write_file;

// Writes the network settings file, reads it back and checks which lines the reader accepts. The
// reader fills a record the caller has already set up, so these tests preset recognisable values
// and see which ones survive. This type holds the three values expected after a read, and one
// helper compares them field by field. Both functions take a base folder and add the fixed
// relative path of the file themselves.
struct Expected {
    std::string lobby_url, preferred_ip, preferred_port;
};

// Expectations instead of assertions, so one bad field does not hide the others; the name tells
// which case failed.
void expect_settings(const LobbyNetworkSettings& s, const Expected& e, const char* name) {
    EXPECT_EQ(s.lobby_url, e.lobby_url) << name;
    EXPECT_EQ(s.preferred_ip, e.preferred_ip) << name;
    EXPECT_EQ(s.preferred_port, e.preferred_port) << name;
}

TEST(LobbyNetworkSettings, WritesThreeLinesAndReadsThemBack) {
    TempDir dir("netsettings");
    const LobbyNetworkSettings written{"lobby.example", "192.168.1.20", "65535"};
    ASSERT_TRUE(lobby_network_settings_write(dir.path(), written)); // creates saves/netplay
    EXPECT_EQ(read_file(dir / LOBBY_NETWORK_SETTINGS_PATH),
              "lobby_url=lobby.example\npreferred_ip=192.168.1.20\npreferred_port=65535\n");
    // Starts from an empty record, so the values compared can only have come from the file.
    LobbyNetworkSettings read{};
    ASSERT_TRUE(lobby_network_settings_read(dir.path(), read));
    expect_settings(read, {"lobby.example", "192.168.1.20", "65535"}, "round trip");

    // Empty fields are written as empty values, which the reader then ignores.
    ASSERT_TRUE(lobby_network_settings_write(dir.path(), {}));
    // The writer puts out all three keys even when they are empty, so the file keeps its shape.
    EXPECT_EQ(read_file(dir / LOBBY_NETWORK_SETTINGS_PATH),
              "lobby_url=\npreferred_ip=\npreferred_port=\n");
}

TEST(LobbyNetworkSettings, ReaderRules) {
    const std::string long_url(300, 'u');
    struct Case {
        const char* name;
        std::string text;
        Expected expected;
    };
    // Keys must match exactly from the first character: " preferred_port=2" is ignored for its
    // leading space. In the over-long case "lobby_url=" and 309 letters make the 319 characters
    // read, so "preferred_port=1" falls just past them and the port stays 7777, while the address
    // is cut to 255.
    const Case cases[] = {
        {"CRLF line ends",
         "lobby_url=a\r\npreferred_ip=b\r\npreferred_port=7000\r\n",
         {"a", "b", "7000"}},
        {"empty values, unknown keys, no '=', other letter case keep the defaults",
         "lobby_url=\nother=x\npreferred_ip\nPREFERRED_PORT=1\n preferred_port=2\n",
         {"old", "old-ip", "7777"}},
        {"split at the first '='",
         "lobby_url=http://h/?a=b\n",
         {"http://h/?a=b", "old-ip", "7777"}},
        {"values cut to their fields",
         "lobby_url=" + long_url + "\npreferred_ip=" + std::string(70, 'i') +
             "\npreferred_port=1234567890123456789\n",
         {std::string(255, 'u'), std::string(63, 'i'), "123456789012345"}},
        {"a later line wins", "preferred_port=1\npreferred_port=2\n", {"old", "old-ip", "2"}},
        {"no final line feed", "preferred_port=9", {"old", "old-ip", "9"}},
        // Only 319 characters of a line are read; a key in the tail of a longer line is no line.
        {"over-long line",
         "lobby_url=" + std::string(309, 'x') + "preferred_port=1\n",
         {std::string(255, 'x'), "old-ip", "7777"}},
    };
    for (const Case& c : cases) {
        TempDir dir("netsettings");
        write_file(dir / LOBBY_NETWORK_SETTINGS_PATH, c.text);
        // These values stand for the caller's defaults; a field still holding one shows that no
        // line was accepted for it.
        LobbyNetworkSettings s{"old", "old-ip", "7777"};
        // Success means the file could be read, not that a setting was found: the second case
        // returns true and changes nothing.
        EXPECT_TRUE(lobby_network_settings_read(dir.path(), s)) << c.name;
        expect_settings(s, c.expected, c.name);
    }
}

TEST(LobbyNetworkSettings, MissingOrUnwritableFile) {
    TempDir dir("netsettings");
    LobbyNetworkSettings s{"old", "old-ip", "7777"};
    // A missing file gives false and leaves the record as it was, so a caller can keep its
    // defaults.
    EXPECT_FALSE(lobby_network_settings_read(dir.path(), s));
    expect_settings(s, {"old", "old-ip", "7777"}, "missing");

    // A folder in the file's place: the write fails and the folder stays.
    std::filesystem::create_directories(dir / LOBBY_NETWORK_SETTINGS_PATH);
    // The result is the only sign of the failure, so a caller that drops it would take the
    // settings as saved.
    EXPECT_FALSE(lobby_network_settings_write(dir.path(), s));
    EXPECT_TRUE(std::filesystem::is_directory(dir / LOBBY_NETWORK_SETTINGS_PATH));
}

} // namespace

// The back end's last error as the lobby pages take it in: each kind of code lands in its own place
// (status line, name prompt, host dialog, relay text), the back end is asked to clear it, and an
// empty or missing code changes nothing.
#include "launcher/launcher_model.h"
#include "launcher/launcher_netplay_callbacks.h"
#include "screens/lobby_connection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// A back end whose answers the test sets.
struct FakeBackEnd {
    const char* error = nullptr;
    const char* matchmaking = nullptr;
    int32_t has_peer = 0;
    int cleared = 0;
};

const char* fake_last_error(void* data) {
    return static_cast<FakeBackEnd*>(data)->error;
}
const char* fake_matchmaking(void* data) {
    return static_cast<FakeBackEnd*>(data)->matchmaking;
}
int32_t fake_has_peer(void* data) {
    return static_cast<FakeBackEnd*>(data)->has_peer;
}
// Only counts the request and leaves the error set, so a second ingest without a new code would
// read the same one again.
void fake_clear(void* data) {
    ++static_cast<FakeBackEnd*>(data)->cleared;
}

class LobbyErrorIngest : public testing::Test {
  protected:
    // The callbacks get the address of the fixture's own fake. Tests may assign a new value to it,
    // as StatusCodes does, because its address stays the same.
    void SetUp() override {
        net.back_end_data = &back;
        net.last_error = fake_last_error;
        net.matchmaking_message = fake_matchmaking;
        net.relay_has_peer = fake_has_peer;
        net.clear_error = fake_clear;
        RecompLauncherCGameInfo g{};
        g.console_name = "PLAYSTATION";
        g.title = "Fenwarp Demo";
        g.player_count = 2;
        m = std::make_unique<LauncherModel>();
        launcher_model_init(m.get(), nullptr, &g, nullptr);
        // Both copies of the name are filled so that a rejected name can be seen to empty both,
        // and the other codes to leave the shown one alone.
        std::strcpy(m->nickname_display, "Ann");
        std::strcpy(m->settings.nickname, "Ann");
    }

    // Ingests `code` into the fixture's model.
    void ingest(const char* code) {
        back.error = code;
        np_ingest_last_error(m.get(), &net);
    }

    FakeBackEnd back;
    RecompLauncherCNetplayCallbacks net{};
    std::unique_ptr<LauncherModel> m;
};

// An unknown code is shown as it came, after "Lobby error: ". For a cooldown the back end's own
// message wins, and a null or empty message falls back to the fixed wording.
TEST_F(LobbyErrorIngest, StatusCodes) {
    // Named and declared before the table because a row keeps only a pointer to its characters.
    const std::string cooldown_reason = "Too many declines";
    const struct {
        const char* code;
        const char* matchmaking;
        int32_t has_peer;
        std::string status;
    } cases[] = {
        {"zzz", nullptr, 0, "Lobby error: zzz"},
        {"need_players", nullptr, 0, "Need two players before starting."},
        {"cooldown", nullptr, 0, "Matchmaking: Cooldown For Declining"},
        {"cooldown", "", 0, "Matchmaking: Cooldown For Declining"},
        {"cooldown", cooldown_reason.c_str(), 0, "Matchmaking: " + cooldown_reason},
        {"relay_unavailable", nullptr, 1,
         "Couldn't start through the host. A guest has no connection to you yet. Wait for each "
         "seat to show connected and remove any spectators."},
        {"%s%n%s", nullptr, 0, "Lobby error: %s%n%s"}, // a peer's code is data, never a format
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Starts the clear count at zero again, so that each row can expect exactly one clear.
        back = FakeBackEnd{};
        back.matchmaking = c.matchmaking;
        back.has_peer = c.has_peer;
        ingest(c.code);
        EXPECT_EQ(m->netplay_status, c.status);
        EXPECT_EQ(back.cleared, 1);
        // A code meant for the status line must not touch the name or open either dialog.
        EXPECT_STREQ(m->nickname_display, "Ann");
        EXPECT_EQ(m->player_name_open, 0);
        EXPECT_EQ(m->host_dialog_open, 0);
    }
}

TEST_F(LobbyErrorIngest, LongTextsAreCutToTheStatusLine) {
    // This message is longer than the status line. The cut leaves 159 characters and falls just
    // after "Spectators ", whose last 29 characters are compared.
    ingest("ice_not_connected");
    const std::string status = m->netplay_status;
    EXPECT_EQ(status.size(), 159u);
    EXPECT_EQ(status.substr(status.size() - 29), "press Play again. Spectators ");
    // An unterminated or runaway code is read bounded and still ends within the line.
    const std::string runaway(4096, 'x');
    // At 4,096 characters the code alone is far longer than the line, so the result must again
    // stop at 159.
    ingest(runaway.c_str());
    EXPECT_EQ(std::strlen(m->netplay_status), 159u);
    EXPECT_EQ(back.cleared, 2);
}

// The rejected name is dropped from both the display and the settings, and the reason goes to the
// prompt. The status line stays empty, so the player sees the error in one place.
TEST_F(LobbyErrorIngest, NameRejectionOpensThePrompt) {
    ingest("name_rejected");
    EXPECT_STREQ(m->player_name_error, "That name can't be used. Please pick another one.");
    EXPECT_STREQ(m->nickname_display, "");
    EXPECT_STREQ(m->settings.nickname, "");
    EXPECT_EQ(m->player_name_open, 1);
    EXPECT_STREQ(m->netplay_status, "");
    EXPECT_EQ(back.cleared, 1);
}

TEST_F(LobbyErrorIngest, LobbyNameRejectionOpensTheHostDialog) {
    ingest("lobby_name_rejected");
    EXPECT_STREQ(m->host_error, "That lobby name can't be used. Please rename the lobby.");
    EXPECT_EQ(m->host_dialog_open, 1);
    EXPECT_STREQ(m->netplay_status, "");
}

TEST_F(LobbyErrorIngest, NothingToIngest) {
    // A marker text: if an empty code wrote anything, even an empty string, it would be lost.
    std::strcpy(m->netplay_status, "kept");
    ingest(nullptr);
    ingest("");
    EXPECT_EQ(back.cleared, 0);
    EXPECT_STREQ(m->netplay_status, "kept");
    // Without the slots nothing is read or cleared.
    back.error = "need_players";
    // The fake still has an error waiting here, so only the null slot can be what keeps the status
    // unchanged.
    net.last_error = nullptr;
    np_ingest_last_error(m.get(), &net);
    EXPECT_STREQ(m->netplay_status, "kept");
    net.last_error = fake_last_error;
    // The relay text must still appear when the peer question and the clear request have no slot
    // to call. The count stays at zero because nothing could be asked to clear.
    net.clear_error = nullptr;
    net.relay_has_peer = nullptr;
    ingest("relay_unavailable");
    EXPECT_NE(std::string(m->netplay_status).find("Couldn't"), std::string::npos);
    EXPECT_EQ(back.cleared, 0);
    // A null model or null callback table must be accepted. There is no value to compare, so
    // getting through both calls is the check.
    np_ingest_last_error(nullptr, &net);
    np_ingest_last_error(m.get(), nullptr);
}

} // namespace

// The program's restart of itself (through relaunch-probe, which prints its arguments in
// command-line form, relaunches once and prints them again), the command-line quoting and join,
// and game-mode detection.
#include "host/host_game_mode.h"
#include "host_base/host_relaunch.h"
#include "platform/platform_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string quote(const char* arg) {
    std::string out(psx_win_cmdline_quote(arg, nullptr, 0) + 1, '\0');
    psx_win_cmdline_quote(arg, out.data(), out.size());
    out.pop_back();
    return out;
}

TEST(CommandLineQuote, Cases) {
    const struct {
        const char* arg;
        const char* quoted;
    } cases[] = {
        {"abc", "abc"},
        {"", "\"\""},
        {nullptr, "\"\""},
        {"a b", "\"a b\""},
        {"tab\there", "\"tab\there\""},
        {"c\"d", "\"c\\\"d\""},
        // Backslashes before a quote are doubled and the quote escaped.
        {"a \\\"b", "\"a \\\\\\\"b\""},
        // A spaced argument ending in a backslash doubles it before the closing quote.
        {"a b\\", "\"a b\\\\\""},
        // Backslashes followed by another character stay as they are.
        {"a\\\\b c", "\"a\\\\b c\""},
        // A path without blanks is copied unchanged, trailing backslash and all.
        {"C:\\dir\\", "C:\\dir\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quote(c.arg), c.quoted) << (c.arg ? c.arg : "(null)");
}

TEST(CommandLineQuote, MeasuresAndCutsWithTheFullLength) {
    const char* arg = "a \"b\" c\\";
    char large[64];
    const size_t measured = psx_win_cmdline_quote(arg, nullptr, 0);
    EXPECT_EQ(psx_win_cmdline_quote(arg, large, sizeof large), measured);
    EXPECT_EQ(std::strlen(large), measured);

    char small[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(psx_win_cmdline_quote(arg, small, sizeof small), measured);
    EXPECT_STREQ(small, std::string(large, 3).c_str());

    char untouched = 'x';
    EXPECT_EQ(psx_win_cmdline_quote(arg, &untouched, 0), measured);
    EXPECT_EQ(untouched, 'x');
}

TEST(CommandLineJoin, QuotesEveryArgumentWithOneSpace) {
    const char* argv[] = {"prog", "a b", "", "c\"d"};
    char* line = psx_win_cmdline_join(4, argv);
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line, "prog \"a b\" \"\" \"c\\\"d\"");
    std::free(line);
    line = psx_win_cmdline_join(0, argv);
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line, "");
    std::free(line);
}

TEST(GameMode, DecidingInputAndReason) {
    const struct {
        PsxGameModeInputs in;
        int result;
        const char* reason;
    } cases[] = {
        // The variable decides even on a gamescope desktop.
        {{"0", "gamescope", nullptr, nullptr, -1}, 0, "PSX_GAME_MODE"},
        {{"yes", nullptr, nullptr, nullptr, -1}, 1, "PSX_GAME_MODE"},
        // The command line beats the variable.
        {{"1", nullptr, nullptr, nullptr, 0}, 0, "--no-game-mode"},
        {{nullptr, nullptr, nullptr, nullptr, 1}, 1, "--game-mode"},
        {{"", "KDE:gamescope", nullptr, nullptr, -1}, 1, "gamescope session"},
        {{nullptr, "GNOME", "gamescope-0", nullptr, -1}, 1, "gamescope session"},
        {{nullptr, "GNOME", "", "1", -1}, 1, "Steam gamepad session"},
        {{nullptr, nullptr, nullptr, "true", -1}, 0, "desktop"},
    };
    for (const auto& c : cases) {
        const char* reason = nullptr;
        EXPECT_EQ(psx_game_mode_detect(&c.in, &reason), c.result) << c.reason;
        EXPECT_STREQ(reason, c.reason);
    }
    const char* reason = nullptr;
    EXPECT_EQ(psx_game_mode_detect(nullptr, &reason), 0);
    EXPECT_STREQ(reason, "no environment");
    EXPECT_EQ(psx_game_mode_detect(nullptr, nullptr), 0);
}

TEST(Relaunch, RefusesWithoutArguments) {
    errno = 0;
    EXPECT_EQ(psx_relaunch_self(0, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST(Relaunch, ProbeRunsAgainWithTheSameArguments) {
    unsetenv("RELAUNCH_PROBE_DONE");
    std::string output;
    int code = -1;
    ASSERT_EQ(
        platform_process_run({RELAUNCH_PROBE_PATH, "a b", "", "c\"d", "e\\"}, 30000, output, code),
        1);
    EXPECT_EQ(code, 0);
    const std::string line = "argv: \"a b\" \"\" \"c\\\"d\" e\\\n";
    EXPECT_EQ(output, line + line);
}

} // namespace

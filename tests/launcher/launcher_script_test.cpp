// The script driver without a window: loading and splitting, one command per step, waits, the
// commands that wait for a step with the model, and the numbers it reads.
#include "launcher/launcher_model.h"
#include "launcher/launcher_script.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// ZOV_SCRIPT for the object's life, loaded by the driver.
class Script {
  public:
    // The variable has to be set first: launcher_debug_init reads it and keeps the script in state
    // shared by the whole process, so two live objects would overwrite each other.
    explicit Script(const std::string& text) {
        ::setenv("ZOV_SCRIPT", text.c_str(), 1);
        launcher_debug_init();
    }
    // The second init, with the variable gone, drops the script; without it the next test would
    // start with this one's leftover commands.
    ~Script() {
        ::unsetenv("ZOV_SCRIPT");
        launcher_debug_init();
    }
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;
};

std::unique_ptr<LauncherModel> model() {
    RecompLauncherCGameInfo g{};
    g.console_name = "PLAYSTATION";
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &g, nullptr);
    return m;
}

// Steps until the script finishes; the number of steps taken.
int run_to_end(LauncherModel* m, int limit = 200) {
    // The limit turns a wait that does not end into -1 and a failed check instead of a hang.
    for (int step = 1; step <= limit; ++step)
        if (launcher_debug_step(nullptr, m)) return step;
    return -1;
}

TEST(LauncherScript, OneCommandPerStepAndWaits) {
    {
        // Blank pieces and the spaces before a command cost no step, so three commands take three
        // steps.
        Script s("view:settings; ;;  view:mods;quit");
        EXPECT_TRUE(launcher_debug_active());
        const auto m = model();
        EXPECT_FALSE(launcher_debug_step(nullptr, m.get()));
        EXPECT_EQ(m->view, kViewSettings);
        EXPECT_FALSE(launcher_debug_step(nullptr, m.get()));
        EXPECT_EQ(m->view, kViewMods);
        EXPECT_TRUE(launcher_debug_step(nullptr, m.get()));
        EXPECT_EQ(m->launch_result, 2);
        EXPECT_FALSE(launcher_debug_step(nullptr, m.get())) << "the launcher is ending";
    }
    {
        Script s("view:settings;wait:3;view:mods;quit");
        const auto m = model();
        // One step for each of the two views and for quit, plus four for wait:3, its own and three
        // more: 1 + 4 + 1 + 1 = 7.
        EXPECT_EQ(run_to_end(m.get()), 7);
        EXPECT_EQ(m->view, kViewMods);
    }
    std::string seventy;
    // Each wait:0 takes one step, so the 65th step finds the list at its end although the text
    // holds no quit.
    for (int i = 0; i < 70; ++i)
        seventy += "wait:0;";
    Script s(seventy);
    const auto m = model();
    EXPECT_EQ(run_to_end(m.get()), 65) << "64 commands, then the end";
}

TEST(LauncherScript, NumbersAndTabs) {
    struct Case {
        const char* command;
        int32_t want_tab;
    };
    // The number is held to 0..7: 9 gives 7 and -2 gives 0. A leading blank and sign are read,
    // text after the digits is dropped, no digits count as 0, and values too large for 32 bits end
    // at the nearer bound.
    const Case cases[] = {
        {"player:9", 7},   {"player:-2", 0},          {"player: +3x", 3},        {"player:", 0},
        {"player:abc", 0}, {"player:99999999999", 7}, {"player:-99999999999", 0}};
    for (const Case& c : cases) {
        Script s(std::string(c.command) + ";quit");
        const auto m = model();
        // No case expects 4, so a 0 afterwards was written by the command.
        m->settings_tab = 4;
        EXPECT_EQ(run_to_end(m.get()), 2) << c.command;
        EXPECT_EQ(m->settings_tab, c.want_tab) << c.command;
    }
}

TEST(LauncherScript, WhileAJobOwnsTheScreen) {
    Script s("view:settings;wait-ready;mod-select:5;quit");
    const auto m = model();
    EXPECT_FALSE(launcher_debug_step_pending(nullptr));
    EXPECT_FALSE(launcher_debug_step_pending(nullptr));
    EXPECT_EQ(m->view, kViewDashboard) << "a view command waits for a step with the model";
    EXPECT_FALSE(launcher_debug_step(nullptr, m.get()));
    EXPECT_EQ(m->view, kViewSettings);
    m->job_running = 1;
    EXPECT_FALSE(launcher_debug_step(nullptr, m.get()));
    EXPECT_FALSE(launcher_debug_step(nullptr, m.get()));
    EXPECT_EQ(m->selected_feature, 0) << "wait-ready holds while the job runs";
    m->job_running = 0;
    EXPECT_FALSE(launcher_debug_step(nullptr, m.get()));
    EXPECT_FALSE(launcher_debug_step(nullptr, m.get()));
    EXPECT_EQ(m->selected_feature, 5);
    EXPECT_TRUE(launcher_debug_step_pending(nullptr)) << "quit runs without the model";
}

TEST(LauncherScript, NoScriptDoesNothing) {
    ::unsetenv("ZOV_SCRIPT");
    launcher_debug_init();
    EXPECT_FALSE(launcher_debug_active());
    const auto m = model();
    // No script is not the same as a finished one: the step answers false and asks for no quit.
    EXPECT_FALSE(launcher_debug_step(nullptr, m.get()));
    EXPECT_EQ(m->launch_result, 0);
    EXPECT_FALSE(launcher_capture_png("unused.png", 0, 10));
}

} // namespace

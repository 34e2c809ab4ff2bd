// The in-game menu host with a fake provider attached (the test entry skips the renderer
// conditions): provider registration, the callbacks' answers, and what the pause service does
// with the posts (feature changes land in the mod runtime's selections and state.toml).
#include "config/config_launcher_records.h"
#include "host/host_disc_tray.h"
#include "host_base/host_menu_host.h"
#include "host_base/host_services.h"
#include "host_base/host_video.h"
#include "mod_runtime/mod_runtime.h"
#include "mod_runtime/mod_runtime_state.h"
#include "mods/api/mod_launcher_provider.h"
#include "psx/cdrom/cdrom.h"
#include "psx/trace/debug_crash.h"
#include "psx_mod_plugin.h"
#include "startup/startup_exit.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

struct FakeMenu {
    int open = 0;
    int attaches = 0;
    int detaches = 0;
};
FakeMenu g_menu;

const PsxMenuProvider kFake{
    kPsxMenuProviderVersion,
    "fake",
    &g_menu,
    [](void* user, SDL_Window*, void*, const PsxMenuHost* host) {
        ++static_cast<FakeMenu*>(user)->attaches;
        return host != nullptr && host->version == kPsxMenuHostVersion ? 1 : 0;
    },
    [](void*, const SDL_Event*) { return 0; },
    [](void* user) { return static_cast<FakeMenu*>(user)->open; },
    [](void* user, int open) { static_cast<FakeMenu*>(user)->open = open; },
    [](void*, int, int) {},
    [](void* user) { ++static_cast<FakeMenu*>(user)->detaches; },
};

class MenuHost : public ::testing::Test {
  protected:
    void SetUp() override {
        g_menu = FakeMenu{};
        psx_video_state_reset();
        fenwarp_test::write_file(
            dir / "mods" / "installed" / "pkg" / "1.0.0" / "manifest.toml",
            "format_version = 13\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"P\"\n"
            "[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"feat\"\nname = \"F\"\n"
            "[[option]]\nfeature = \"feat\"\nid = \"opt\"\nlabel = \"O\"\n"
            "type = \"integer\"\nmin = 0\nmax = 9\ndefault = 1\n");
        std::string error;
        ASSERT_TRUE(FenwarpV4::mod_runtime_initialize(dir / "mods", "TEST", 0, {}, &error))
            << error;
        for (const char* name : {"disc1.chd", "disc2.chd"}) {
            const std::string path = (dir / name).string();
            std::filesystem::copy_file(DEMO_DISC_PATH, path);
            paths.push_back(path);
        }
        cdrom_init(paths[0].c_str());
        ASSERT_TRUE(
            menu_host_attach_for_test(&kFake, (dir / "psxcore").string().c_str(), "Test Game"));
    }
    void TearDown() override {
        recomp_overlay_detach();
        cdrom_disc_roster_set(nullptr, 0, 0);
        cdrom_init(nullptr);
    }
    fenwarp_test::TempDir dir{"menu"};
    std::vector<std::string> paths;
};

TEST(MenuProvider, OnlyVersionTwoRegisters) {
    const PsxMenuProvider old{1,       "old",   nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr};
    ASSERT_EQ(psx_menu_set_provider(&kFake), 1);
    EXPECT_EQ(psx_menu_set_provider(&old), 0);
    EXPECT_EQ(psx_menu_provider(), &kFake);
    EXPECT_EQ(psx_menu_set_provider(nullptr), 1);
    EXPECT_EQ(psx_menu_provider(), nullptr);
}

TEST(MenuHostAnswers, Refusals) {
    EXPECT_EQ(mh_disc_insert(0), -1);
    EXPECT_EQ(mh_disc_insert(1), -1); // one disc: no roster
    EXPECT_EQ(mh_mod_set("pkg", "feat", "opt", nullptr), 0);
    EXPECT_EQ(mh_video_apply(nullptr), 0u);
}

// The description of the launcher-style pages: the session's name, the input files beside the
// program, the two renderers a session switches between and the mod runtime's provider.
TEST_F(MenuHost, TheGameDescriptionNamesTheSessionAndTheModProvider) {
    PsxMenuHost table{};
    const PsxMenuProvider capture{
        kPsxMenuProviderVersion,
        "capture",
        &table,
        [](void* user, SDL_Window*, void*, const PsxMenuHost* host) {
            *static_cast<PsxMenuHost*>(user) = *host;
            return 1;
        },
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    recomp_overlay_detach();
    ASSERT_TRUE(
        menu_host_attach_for_test(&capture, (dir / "psxcore").string().c_str(), "Test Game"));
    ASSERT_EQ(table.launcher_game_info, &mh_launcher_game_info);
    RecompLauncherCGameInfo info{};
    info.player_count = 3; // a field the host does not own stays as it was
    table.launcher_game_info(&info);
    EXPECT_STREQ(info.title, "Test Game");
    EXPECT_STREQ(info.game_id, "marrowline");
    EXPECT_STREQ(info.console_name, "PLAYSTATION");
    EXPECT_STREQ(info.media_word, "Disc");
    EXPECT_EQ(std::filesystem::path(info.config_ini_path), dir / "config.ini");
    EXPECT_EQ(std::filesystem::path(info.keybinds_path), dir / "keybinds.ini");
    ASSERT_EQ(info.renderer_count, 2);
    EXPECT_STREQ(info.renderer_labels[0], "Software");
    EXPECT_STREQ(info.renderer_labels[1], "OpenGL");
    EXPECT_EQ(info.mod_provider, FenwarpV4::mod_runtime_launcher_provider());
    EXPECT_NE(info.mod_provider, nullptr);
    for (const int32_t flag :
         {info.pad_mode_per_player, info.offer_window_size, info.offer_renderer, info.offer_vsync,
          info.hide_linear_filter, info.offer_vrr, info.offer_smooth_motion})
        EXPECT_EQ(flag, 1);
    EXPECT_EQ(info.player_count, 3);
    mh_launcher_game_info(nullptr); // nothing to fill
}

TEST_F(MenuHost, ANullValuePostsNothingAndPostsApplyInOrder) {
    EXPECT_EQ(mh_mod_set("pkg", "feat", "opt", nullptr), 0);
    EXPECT_EQ(mh_mod_set("pkg", "feat", "opt", "2"), 0); // not live-capable here
    EXPECT_EQ(mh_mod_set("pkg", "feat", nullptr, "true"), 0);
    const FenwarpV4::ModPackageManager& mods = FenwarpV4::runtime_mods().manager;
    host_pause_service();
    // The option change is also offered live to the runtime, which without a plan applies
    // nothing and stores no live value; both changes land in the selections and state.toml.
    EXPECT_EQ(mods.feature_option_value("pkg", "feat", "opt"), "2");
    EXPECT_TRUE(mods.feature_enabled("pkg", "feat"));
    const std::string state = fenwarp_test::read_file(dir / "mods" / "state.toml");
    EXPECT_NE(state.find("\"opt\" = \"2\""), std::string::npos) << state;
    char value[8] = "x";
    EXPECT_EQ(psx_mod_option_value("pkg", "feat", "opt", value, sizeof value), 0);
    EXPECT_STREQ(value, "");
    std::filesystem::remove(dir / "mods" / "state.toml");
    host_pause_service(); // the mailbox was emptied: nothing is saved again
    EXPECT_FALSE(std::filesystem::exists(dir / "mods" / "state.toml"));
}

TEST_F(MenuHost, ADiscRequestChangesTheDiscOnTheNextService) {
    const char* roster[] = {paths[0].c_str(), paths[1].c_str()};
    cdrom_disc_roster_set(roster, 2, 1);
    EXPECT_EQ(mh_disc_count(), 2);
    EXPECT_EQ(mh_disc_insert(2), 0);
    EXPECT_EQ(mh_disc_mounted(), 1);
    CaptureStdout();
    host_pause_service();
    EXPECT_NE(GetCapturedStdout().find("fenwarp: in-game menu disc 2 -> 0\n"), std::string::npos);
    EXPECT_EQ(mh_disc_mounted(), 2);
}

TEST_F(MenuHost, TheMenuHoldsAPauseWhileOpenWhenAskedTo) {
    ASSERT_EQ(mh_set_paused(1), 1);
    g_menu.open = 1;
    host_pause_service();
    EXPECT_EQ(psx_host_pause_depth(), 1);
    EXPECT_STREQ(psx_host_pause_reason(), "overlay");
    g_menu.open = 0;
    host_pause_service();
    EXPECT_EQ(psx_host_pause_depth(), 0);
    mh_set_paused(0);
}

TEST_F(MenuHost, AVideoPostIsAppliedByTheService) {
    PsxHostVideoSettings r{};
    mh_video_get(&r);
    r.vsync = -1;
    EXPECT_EQ(mh_video_apply(&r), 0u);
    host_pause_service();
    PsxHostVideoSettings now{};
    mh_video_get(&now);
    EXPECT_EQ(now.vsync, -1);
    r.vsync = 1;
    mh_video_apply(&r);
    host_pause_service();
}

// The launcher-style settings: vsync codes both ways, the switches as 0 or 1, player 1's device,
// and the window mode kept or chosen; the post is applied by the next service.
TEST_F(MenuHost, LauncherSettingsMirrorTheLiveVideoSettings) {
    ASSERT_EQ(mh_launcher_settings_apply(nullptr), 0u);
    mh_launcher_settings_get(nullptr);
    const std::pair<int32_t, int32_t> vsync_codes[] = {{1, 1}, {0, 2}, {-1, 3}, {2, 4}};
    for (const auto& [vsync, code] : vsync_codes) {
        PsxHostVideoSettings r{};
        mh_video_get(&r);
        r.vsync = vsync;
        mh_video_apply(&r);
        host_pause_service();
        RecompLauncherCSettings ls{};
        mh_launcher_settings_get(&ls);
        EXPECT_EQ(ls.vsync, code) << vsync;
        EXPECT_EQ(ls.enable_audio, 1);
        // Posting back what was read changes nothing and needs no restart.
        EXPECT_EQ(mh_launcher_settings_apply(&ls), 0u) << vsync;
        host_pause_service();
        PsxHostVideoSettings now{};
        mh_video_get(&now);
        EXPECT_EQ(now.vsync, vsync);
    }
    RecompLauncherCSettings ls{};
    mh_launcher_settings_get(&ls);
    ls.vsync = 9; // an unknown code means on
    ls.render_thread = 5;
    mh_launcher_settings_apply(&ls);
    host_pause_service();
    PsxHostVideoSettings now{};
    mh_video_get(&now);
    EXPECT_EQ(now.vsync, 1);
    RecompLauncherCSettings back{};
    mh_launcher_settings_get(&back);
    EXPECT_EQ(back.vsync, 1);
    EXPECT_EQ(back.fullscreen, now.fullscreen);
    EXPECT_EQ(back.renderer, now.renderer);
    EXPECT_EQ(back.input_source[0], 0); // no player device in this test
}

void print_exit_origin() {
    std::fprintf(stderr, "exit origin: %s\n", psx_crash_trace_exit_origin());
}

// Kinds outside 0..2 store a quit; the answer is kind + 1, wrapping instead of overflowing. A
// stored exit ends the process at the next service, so each runs in a child.
TEST_F(MenuHost, OtherExitKindsQuitAsAMenuQuit) {
    constexpr int kWrongAnswer = 3;
    for (const auto& [kind, answer] : {std::pair{7, 8}, std::pair{INT_MAX, INT_MIN}})
        EXPECT_EXIT(
            {
                session_exit_register();
                std::atexit(print_exit_origin);
                if (mh_request_exit(kind) != answer) std::_Exit(kWrongAnswer);
                host_pause_service();
            },
            ::testing::ExitedWithCode(0), "exit origin: menu_quit")
            << kind;
}

} // namespace

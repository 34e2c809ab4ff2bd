// The game's menu provider against a fake host that records its calls and a fake mod provider:
// attach rules, the sections and rows it builds, the item callbacks, pausing, exits, discs, the
// mod rows and the SDL events that open, drive and close it.
#include "config/config_launcher_records.h"
#include "host_base/host_volume.h"
#include "launcher/launcher_mod_provider.h"
#include "menu/runtime_ui_psx.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---- The fake host ----

struct HostLog {
    // The plain fields down to `video` are the answers the fake host gives, and a test sets them
    // before the call that asks. The vectors record what the provider asked for, in call order.
    int discs = 0;
    int mounted = 1;
    int pause_answer = 1;
    int netplay = 0;
    int insert_answer = 0;
    // Nonzero bits report that a setting needs a restart; a word that is negative when read as
    // signed reports a failed apply.
    uint32_t apply_answer = 0;
    int renderer_count = 0;
    const char* const* renderer_labels = nullptr;
    int offer_vrr = 0;
    // Null means that the game offers no mod system. Otherwise it points at the fixture's mods_.
    const RecompLauncherCModProvider* mods = nullptr;
    PsxHostVideoSettings video{};
    std::vector<int> paused;
    std::vector<int> exits;
    std::vector<int> inserts;
    std::vector<PsxHostVideoSettings> applied;
    std::vector<std::string> mod_sets;
};

// Global because the host callbacks have no user pointer to carry it. SetUp replaces it for each
// test.
HostLog g_log;

// The request is logged before it is answered, so a refused pause shows up in `paused` as well.
int fake_set_paused(int paused) {
    g_log.paused.push_back(paused);
    return g_log.pause_answer;
}
int fake_netplay_active() {
    return g_log.netplay;
}
void fake_video_get(PsxHostVideoSettings* out) {
    *out = g_log.video;
}
// Only records the request. g_log.video is left alone, so the next fake_video_get still reports
// the settings the test chose, not the ones applied.
uint32_t fake_video_apply(const PsxHostVideoSettings* requested) {
    g_log.applied.push_back(*requested);
    return g_log.apply_answer;
}
// Logged as "mod/feature/option=value". The fake feature keeps its old value, which lets a test
// tell a row's own value from one read again.
int fake_mod_set(const char* mod, const char* feature, const char* option, const char* value) {
    g_log.mod_sets.push_back(std::string(mod) + "/" + feature + "/" + option + "=" + value);
    return 1;
}
// The tests expect kind 0 for quitting, 1 for returning to the launcher and 2 for a restart.
int fake_request_exit(int kind) {
    g_log.exits.push_back(kind);
    return 1;
}
int fake_disc_count() {
    return g_log.discs;
}
int fake_disc_mounted() {
    return g_log.mounted;
}
int fake_disc_insert(int disc) {
    g_log.inserts.push_back(disc);
    return g_log.insert_answer;
}
// Fills only the fields these tests vary and leaves the rest of `info` as the provider prepared
// it.
void fake_game_info(RecompLauncherCGameInfo* info) {
    info->renderer_count = g_log.renderer_count;
    info->renderer_labels = g_log.renderer_labels;
    info->offer_vrr = g_log.offer_vrr;
    info->mod_provider = g_log.mods;
}

// A complete host of the current version, so a test that wants a bad one changes a single field. A
// default_selection of 1 means the menu was picked by default and not by the player.
PsxMenuHost make_host(int32_t default_selection = 0) {
    PsxMenuHost h{};
    h.version = kPsxMenuHostVersion;
    h.set_paused = fake_set_paused;
    h.netplay_active = fake_netplay_active;
    h.video_get = fake_video_get;
    h.video_apply = fake_video_apply;
    h.mod_set = fake_mod_set;
    h.request_exit = fake_request_exit;
    h.disc_count = fake_disc_count;
    h.disc_mounted = fake_disc_mounted;
    h.disc_insert = fake_disc_insert;
    h.launcher_game_info = fake_game_info;
    h.default_selection = default_selection;
    return h;
}

// ---- The fake mod provider: features with options and choices ----

struct FakeOption {
    // The record is what the provider hands out. Its choice_count must equal choices.size(), which
    // add_choice takes care of.
    RecompLauncherCModOption record{};
    std::vector<RecompLauncherCModChoice> choices;
};

struct FakeFeature {
    RecompLauncherCModFeature record{};
    std::vector<FakeOption> options;
};

// add_feature and add_option return references into vectors, so a reference is good only until the
// next element is added to the same vector. The tests finish with one feature or option before
// adding the next.
std::vector<FakeFeature> g_features;

// Package and id must both match, since one id can occur in two packages: "fps60" does in the mod
// row test.
const FakeFeature* find_feature(const char* package, const char* feature) {
    for (const FakeFeature& f : g_features)
        if (std::strcmp(f.record.package_id, package) == 0 &&
            std::strcmp(f.record.id, feature) == 0)
            return &f;
    return nullptr;
}

int mods_feature_count(void*) {
    return static_cast<int>(g_features.size());
}
int mods_feature_get(void*, int index, RecompLauncherCModFeature* out) {
    // Returning 0 reports an index out of range and leaves `out` untouched.
    if (index < 0 || static_cast<size_t>(index) >= g_features.size()) return 0;
    *out = g_features[static_cast<size_t>(index)].record;
    return 1;
}
int mods_option_get(void*, const char* package, const char* feature, int index,
                    RecompLauncherCModOption* out) {
    const FakeFeature* f = find_feature(package, feature);
    if (f == nullptr || index < 0 || static_cast<size_t>(index) >= f->options.size()) return 0;
    *out = f->options[static_cast<size_t>(index)].record;
    return 1;
}
// Looks up feature, then option, then choice. A miss at any of the three levels gives 0.
int mods_choice_get(void*, const char* package, const char* feature, const char* option, int index,
                    RecompLauncherCModChoice* out) {
    const FakeFeature* f = find_feature(package, feature);
    if (f == nullptr) return 0;
    for (const FakeOption& o : f->options) {
        if (std::strcmp(o.record.id, option) != 0) continue;
        if (index < 0 || static_cast<size_t>(index) >= o.choices.size()) return 0;
        *out = o.choices[static_cast<size_t>(index)];
        return 1;
    }
    return 0;
}

// The table stores its functions under one generic pointer type. Each has to be cast back to its
// exact signature before it is called, so the parameter lists above must agree with the ones the
// provider's reader uses. Slots not set here stay null.
RecompLauncherCModProvider make_mods() {
    RecompLauncherCModProvider p{};
    p.feature_count = reinterpret_cast<LauncherModProviderSlot>(mods_feature_count);
    p.feature_get = reinterpret_cast<LauncherModProviderSlot>(mods_feature_get);
    p.feature_option_get = reinterpret_cast<LauncherModProviderSlot>(mods_option_get);
    p.feature_choice_get = reinterpret_cast<LauncherModProviderSlot>(mods_choice_get);
    return p;
}

// Starts switched off, visible and without a group, because the record is zeroed. Names too long
// for their fixed arrays are cut off and stay terminated.
FakeFeature& add_feature(const char* package, const char* id, const char* name) {
    FakeFeature& f = g_features.emplace_back();
    std::snprintf(f.record.package_id, sizeof(f.record.package_id), "%s", package);
    std::snprintf(f.record.id, sizeof(f.record.id), "%s", id);
    std::snprintf(f.record.name, sizeof(f.record.name), "%s", name);
    return f;
}

// The value is text whatever the type, as the mod system stores it. Also keeps the feature's
// option_count in step with the vector.
FakeOption& add_option(FakeFeature& f, const char* id, const char* label, uint32_t type,
                       const char* value) {
    FakeOption& o = f.options.emplace_back();
    std::snprintf(o.record.id, sizeof(o.record.id), "%s", id);
    std::snprintf(o.record.label, sizeof(o.record.label), "%s", label);
    std::snprintf(o.record.value, sizeof(o.record.value), "%s", value);
    o.record.type = type;
    o.record.step = 1;
    f.record.option_count = static_cast<int32_t>(f.options.size());
    return o;
}

// Choices keep the order in which they are added, and that order gives the row its value: the
// second choice is 1.
void add_choice(FakeOption& o, const char* value, const char* label) {
    RecompLauncherCModChoice& c = o.choices.emplace_back();
    std::snprintf(c.value, sizeof(c.value), "%s", value);
    std::snprintf(c.label, sizeof(c.label), "%s", label);
    o.record.choice_count = static_cast<int32_t>(o.choices.size());
}

// ---- SDL events ----

SDL_Event key_down(SDL_Keycode key, Uint16 mod = KMOD_NONE, Uint8 repeat = 0) {
    // Zeroing the whole union first means that fields a test does not set, such as the window id,
    // read as 0.
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = key;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat;
    return e;
}

SDL_Event pad(Uint32 type, Uint8 button) {
    SDL_Event e{};
    e.type = type;
    e.cbutton.button = button;
    return e;
}

// Enough for events that the provider judges by type alone; the payload is all zeros.
SDL_Event of_type(Uint32 type) {
    SDL_Event e{};
    e.type = type;
    return e;
}

// The volume belongs to the process and not to the fixture, so TearDown puts it back to this
// value.
constexpr int kHostVolume = 100;
// SDL's game controller button numbers for A, Back, the left stick click and D-pad down.
constexpr Uint8 kSouth = 0, kBack = 4, kLeftStick = 7, kDpadDown = 12;

class MenuProvider : public ::testing::Test {
  protected:
    // Clears what the previous test left in the globals. The mod table is built here but stays out
    // of sight until a test points g_log.mods at it.
    void SetUp() override {
        g_log = HostLog{};
        g_features.clear();
        mods_ = make_mods();
    }
    // Runs even when the test has already detached or its attach was refused, so detaching twice
    // has to be harmless.
    void TearDown() override {
        p_->detach(p_->user);
        host_volume_set(kHostVolume);
    }

    // Builds a new host from the current g_log answers. Tests call it repeatedly without
    // detaching, and the menu is then rebuilt, so pointers from ui() and item() must be fetched
    // again.
    bool attach(int32_t default_selection = 0) {
        host_ = make_host(default_selection);
        return p_->attach(p_->user, nullptr, nullptr, &host_) == 1;
    }
    // Null while no menu is attached, so sections() and item() need a successful attach first.
    RecompRuntimeUi* ui() { return rui_psx::model(); }
    int event(SDL_Event e) { return p_->event(p_->user, &e); }
    int open() const { return p_->is_open(p_->user); }
    std::vector<std::string> sections() {
        std::vector<std::string> out;
        for (size_t i = 0; i < ui()->section_count; ++i)
            out.emplace_back(ui()->sections[i]);
        return out;
    }
    const RecompRuntimeUiItem* item(const char* key) {
        for (size_t i = 0; i < ui()->desc.item_count; ++i)
            if (std::strcmp(ui()->desc.items[i].key, key) == 0) return &ui()->desc.items[i];
        return nullptr;
    }
    // Opens the menu and selects the row of `key` in its section.
    void select(const char* key) {
        const RecompRuntimeUiItem* it = item(key);
        ASSERT_NE(it, nullptr) << key;
        // An open menu is left open, so values changed earlier in the same visit are not read
        // again from the host.
        if (!open()) p_->set_open(p_->user, 1);
        // Held only for the direct work on the model below. It is released on return, before
        // press() goes back in through the provider.
        std::lock_guard<std::mutex> guard(rui_psx::lock());
        ASSERT_EQ(recomp_runtime_ui_open_section(ui(), it->path), 1) << it->path;
        // Rows are compared by item pointer, so the display name is not needed and a tiny buffer
        // will do.
        for (size_t r = 0; r < recomp_runtime_ui_page_entry_count(ui()); ++r) {
            char name[8];
            if (recomp_runtime_ui_page_entry(ui(), r, name, sizeof(name)) == it) {
                ui()->row = r;
                return;
            }
        }
        FAIL() << key << " not on its page";
    }
    // No test expects -999, so a read that fails shows up as a mismatch instead of passing for 0.
    int32_t value(const char* key) {
        int32_t v = -999;
        recomp_runtime_ui_current_value(ui(), item(key), &v);
        return v;
    }
    int enabled(const char* key) { return recomp_runtime_ui_item_enabled(ui(), item(key)); }
    // One press of right (+1) or accept on the selected row.
    void press(int code) { recomp_ui_psx_menu_input(code); }

    const PsxMenuProvider* p_ = recomp_ui_psx_menu_provider();
    PsxMenuHost host_{};
    // Lives in the fixture because g_log.mods keeps its address while the menu is in use.
    RecompLauncherCModProvider mods_{};
};

TEST_F(MenuProvider, TableAndAttachRules) {
    EXPECT_EQ(p_->version, kPsxMenuProviderVersion);
    EXPECT_STREQ(p_->name, "zevire-ve");
    EXPECT_EQ(p_->attach(p_->user, nullptr, nullptr, nullptr), 0);
    // Complete apart from its version, so the version alone causes the refusal.
    PsxMenuHost wrong = make_host();
    wrong.version = 1;
    EXPECT_EQ(p_->attach(p_->user, nullptr, nullptr, &wrong), 0);
    // Chosen by default, the menu exists only for a multi-disc game.
    g_log.discs = 1;
    EXPECT_FALSE(attach(1));
    EXPECT_EQ(ui(), nullptr);
    g_log.discs = 2;
    EXPECT_TRUE(attach(1));
    // With selection 0 the player chose the menu, so the disc count does not matter and even 0 is
    // accepted.
    g_log.discs = 0;
    EXPECT_TRUE(attach(0));
    // Without a menu every entry is inert.
    p_->detach(p_->user);
    EXPECT_EQ(event(key_down(SDLK_F10)), 0);
    EXPECT_EQ(open(), 0);
    // Nothing to check afterwards: the call only has to return with no menu attached.
    p_->draw(p_->user, 640, 480);
}

TEST_F(MenuProvider, SectionsForOneAndTwoDiscs) {
    g_log.discs = 0;
    ASSERT_TRUE(attach());
    // "Picture" is there without any mods, while the disc section and its rows need more than this
    // game offers.
    EXPECT_EQ(sections(), (std::vector<std::string>{"Display", "Audio", "System", "Picture"}));
    EXPECT_EQ(item("media.disc"), nullptr);
    EXPECT_EQ(item("media.insert"), nullptr);
    EXPECT_STREQ(ui()->desc.title, "Game menu");
    EXPECT_STREQ(ui()->desc.theme, "marrowline");
    g_log.discs = 2;
    // A second attach over the first one, which must replace the whole item list.
    ASSERT_TRUE(attach());
    EXPECT_EQ(sections(),
              (std::vector<std::string>{"Display", "Audio", "System", "Picture", "Disc"}));
    EXPECT_EQ(item("media.disc")->max, 2);
}

TEST_F(MenuProvider, RendererChoicesFromTheGameDescription) {
    static const char* const kLabels[] = {"Soft", "GL", "VK", "X", "Y"};
    // A count of 0 or 5 falls back to two renderers, but labels are still taken from the game when
    // it supplies them: 5 with kLabels gives two choices starting with "Soft". Without labels the
    // built-in names are used.
    struct Case {
        int count;
        const char* const* labels;
        size_t want_count;
        const char* first;
    } cases[] = {
        {1, nullptr, 1, "Software"}, {2, nullptr, 2, "Software"}, {3, kLabels, 3, "Soft"},
        {5, kLabels, 2, "Soft"},     {0, nullptr, 2, "Software"},
    };
    for (const Case& c : cases) {
        g_log.renderer_count = c.count;
        g_log.renderer_labels = c.labels;
        ASSERT_TRUE(attach());
        const RecompRuntimeUiItem* r = item("graphics.renderer");
        EXPECT_EQ(r->choice_count, c.want_count) << c.count;
        // Values are zero-based choice indexes, so three renderers give a maximum of 2.
        EXPECT_EQ(r->max, static_cast<int32_t>(c.want_count) - 1) << c.count;
        EXPECT_STREQ(r->choices[0], c.first) << c.count;
    }
}

TEST_F(MenuProvider, VsyncCyclesThroughVrrWhenOffered) {
    g_log.offer_vrr = 1;
    ASSERT_TRUE(attach());
    EXPECT_EQ(item("graphics.vsync")->choice_count, 4u);
    select("graphics.vsync");
    std::vector<int32_t> seen;
    // The settings hold 0, 1, -1 and 2, which are not the choice indexes 0 to 3. From 0, four
    // presses to the right give 1, -1 and 2 and then wrap round to 0, and each press is applied at
    // once.
    for (int i = 0; i < 4; ++i) {
        press(kRecompRuntimeUiInputRight);
        seen.push_back(g_log.applied.back().vsync);
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{1, -1, 2, 0}));
    g_log.offer_vrr = 0;
    ASSERT_TRUE(attach());
    EXPECT_EQ(item("graphics.vsync")->choice_count, 3u);
}

TEST_F(MenuProvider, ThreadRowsFollowTheRenderer) {
    ASSERT_TRUE(attach());
    // Set before opening, because the menu reads the host's video settings when it opens.
    g_log.video.renderer = 1;
    g_log.video.render_thread = 1;
    p_->set_open(p_->user, 1);
    EXPECT_EQ(enabled("graphics.render_thread"), 1);
    EXPECT_EQ(enabled("graphics.present_thread"), 1);
    select("graphics.render_thread");
    press(kRecompRuntimeUiInputAccept);
    EXPECT_EQ(g_log.applied.back().render_thread, 0);
    // The present thread depends on the render thread, so its row is greyed out as soon as the
    // other is switched off.
    EXPECT_EQ(enabled("graphics.present_thread"), 0);
    p_->set_open(p_->user, 0);
    // The fake never stored the earlier change, so render_thread is 1 again on reopening. Renderer
    // 0 alone is what greys out both rows.
    g_log.video.renderer = 0;
    p_->set_open(p_->user, 1);
    EXPECT_EQ(enabled("graphics.render_thread"), 0);
    EXPECT_EQ(enabled("graphics.present_thread"), 0);
}

TEST_F(MenuProvider, RestartOnlyWhenTheApplyReportedBits) {
    g_log.video.renderer = 1;
    ASSERT_TRUE(attach());
    select("graphics.renderer");
    press(kRecompRuntimeUiInputLeft);
    EXPECT_EQ(g_log.applied.back().renderer, 0);
    // The setting was applied but the host reported no bits, so closing asks for no restart.
    p_->set_open(p_->user, 0);
    EXPECT_TRUE(g_log.exits.empty());
    g_log.apply_answer = 0x1;
    // Reopening reads renderer 1 from the host again, so this press is another real change.
    select("graphics.renderer");
    press(kRecompRuntimeUiInputRight);
    p_->set_open(p_->user, 0);
    // The restart is requested on closing and not on the key press, which lets the player change
    // several settings first.
    EXPECT_EQ(g_log.exits, std::vector<int>{2});
    // A failed apply (negative as a signed word) leaves no restart behind.
    g_log.exits.clear();
    // All bits are set in this value, so the sign has to be checked before the restart bits.
    // Otherwise the failure would look like a restart request.
    g_log.apply_answer = 0xFFFFFFFFu;
    select("graphics.renderer");
    press(kRecompRuntimeUiInputRight);
    p_->set_open(p_->user, 0);
    EXPECT_TRUE(g_log.exits.empty());
}

TEST_F(MenuProvider, PauseInMenuAndARefusedPause) {
    ASSERT_TRUE(attach());
    p_->set_open(p_->user, 1);
    EXPECT_EQ(g_log.paused, std::vector<int>{1});
    select("system.pause_in_menu");
    press(kRecompRuntimeUiInputAccept);
    // Turning the option off while the menu is open lets the game run at once, and turning it on
    // again pauses it without reopening.
    EXPECT_EQ(g_log.paused, (std::vector<int>{1, 0}));
    press(kRecompRuntimeUiInputAccept);
    EXPECT_EQ(g_log.paused, (std::vector<int>{1, 0, 1}));
    p_->set_open(p_->user, 0);
    EXPECT_EQ(g_log.paused, (std::vector<int>{1, 0, 1, 0}));

    g_log.paused.clear();
    g_log.pause_answer = 0;
    p_->set_open(p_->user, 1);
    EXPECT_STREQ(ui()->status, "Online: the game keeps running");
    p_->set_open(p_->user, 0);
    // A refused pause is not undone on closing: sending 0 would release a pause the menu does not
    // hold.
    EXPECT_EQ(g_log.paused, std::vector<int>{1});
}

TEST_F(MenuProvider, ActionsResumeQuitAndReturn) {
    ASSERT_TRUE(attach());
    select("system.resume");
    press(kRecompRuntimeUiInputAccept);
    EXPECT_EQ(open(), 0);
    select("system.quit");
    press(kRecompRuntimeUiInputAccept);
    // Quitting takes two presses. The first only asks for confirmation, so the menu stays open and
    // no exit is requested; the second closes the menu and sends the request.
    EXPECT_TRUE(g_log.exits.empty());
    EXPECT_EQ(open(), 1);
    press(kRecompRuntimeUiInputAccept);
    EXPECT_EQ(open(), 0);
    EXPECT_EQ(g_log.exits, std::vector<int>{0});
    select("system.return_to_launcher");
    press(kRecompRuntimeUiInputAccept);
    press(kRecompRuntimeUiInputAccept);
    EXPECT_EQ(g_log.exits, (std::vector<int>{0, 1}));
}

TEST_F(MenuProvider, DiscSelectionAndInsertion) {
    g_log.discs = 2;
    g_log.mounted = 2;
    ASSERT_TRUE(attach());
    p_->set_open(p_->user, 1);
    EXPECT_STREQ(ui()->desc.subtitle, "Mounted: Disc 2");
    // The row starts on the mounted disc, counted from 1.
    EXPECT_EQ(value("media.disc"), 2);
    select("media.disc");
    // A range stops at its end, unlike the choice rows, which wrap round.
    press(kRecompRuntimeUiInputRight); // already the last disc
    EXPECT_EQ(value("media.disc"), 2);
    press(kRecompRuntimeUiInputLeft);
    EXPECT_EQ(value("media.disc"), 1);
    // Any answer shown here other than 0 is a failure that keeps the menu open with a message, so
    // the player can try again. Success closes the menu without one.
    struct Case {
        int answer;
        const char* status;
        int open_after;
    } cases[] = {
        {3, "Disc changes are unavailable in this game mode.", 1},
        {-1, "That disc could not be inserted.", 1},
        {0, "", 0},
    };
    for (const Case& c : cases) {
        g_log.insert_answer = c.answer;
        // Cleared so that a message from the previous case cannot satisfy this one, which matters
        // for the last case with its empty text.
        ui()->status[0] = '\0';
        select("media.insert");
        press(kRecompRuntimeUiInputAccept);
        EXPECT_STREQ(ui()->status, c.status) << c.answer;
        EXPECT_EQ(open(), c.open_after) << c.answer;
    }
    // Disc 1 was chosen once and stays chosen over all three tries, even though disc 2 is the
    // mounted one.
    EXPECT_EQ(g_log.inserts, (std::vector<int>{1, 1, 1}));
    // Under netplay the disc rows are greyed out.
    g_log.netplay = 1;
    EXPECT_EQ(enabled("media.disc"), 0);
}

TEST_F(MenuProvider, VolumeGoesToTheHostVolume) {
    ASSERT_TRUE(attach());
    // Set before opening, so the row has to show the host's own value.
    host_volume_set(50);
    p_->set_open(p_->user, 1);
    EXPECT_EQ(value("audio.volume"), 50);
    select("audio.volume");
    press(kRecompRuntimeUiInputRight);
    // Only the direction is checked, so the row's step can change without breaking the test.
    EXPECT_GT(host_volume_get(), 50);
}

TEST_F(MenuProvider, ModRowsFromWhitelistedFeatures) {
    FakeFeature& fps = add_feature("marrowline.enhancement.fps60", "fps60", "60 FPS");
    fps.record.enabled = 1;
    add_option(fps, "on", "Enabled", kLauncherModOptionBoolean, "1");
    add_option(fps, "alt", "Alt", kLauncherModOptionBoolean, "yes");
    // Value and limits lie outside 32 bits and the step is 0. The row holds 32-bit numbers, so the
    // limits become INT32_MIN and INT32_MAX, the value becomes INT32_MAX and the step becomes 1.
    FakeOption& limit = add_option(fps, "limit", "Limit", kLauncherModOptionInteger, "99999999999");
    limit.record.minimum = -(int64_t{1} << 40);
    limit.record.maximum = int64_t{1} << 32;
    limit.record.step = 0;
    // Type 3 is not boolean, integer or choice, so it gets no row.
    add_option(fps, "decimal", "Decimal", 3, "1.5");
    FakeFeature& crt = add_feature("psx.enhancement.crt-filter", "crt-filter", "CRT");
    crt.record.enabled = 1;
    FakeOption& mask = add_option(crt, "mask", "Mask", kLauncherModOptionChoice, "b");
    add_choice(mask, "a", "Aperture");
    add_choice(mask, "b", "");
    // A choice option with no choices has nothing to select and is left out as well.
    add_option(crt, "empty", "Empty", kLauncherModOptionChoice, "");
    // Hidden, developer-channel, "Advanced" and unlisted features add nothing.
    add_feature("psx.enhancement.image-filtering", "image-filtering", "Hidden").record.hidden = 1;
    add_option(g_features.back(), "x", "X", kLauncherModOptionBoolean, "true");
    add_feature("psx.enhancement.post-processing", "post-processing", "Dev").record.channel = 2;
    add_option(g_features.back(), "x", "X", kLauncherModOptionBoolean, "true");
    FakeFeature& adv =
        add_feature("psx.enhancement.internal-resolution", "internal-resolution", "IR");
    std::snprintf(adv.record.group, sizeof(adv.record.group), "Advanced");
    add_option(adv, "x", "X", kLauncherModOptionBoolean, "true");
    // The feature id is a listed one but the package is not, which shows that the id alone does
    // not qualify.
    add_option(add_feature("other.pkg", "fps60", "Other"), "x", "X", kLauncherModOptionBoolean,
               "true");
    // All are switched on, so the missing rows cannot be put down to a feature being off.
    for (FakeFeature& f : g_features)
        f.record.enabled = 1;
    g_log.mods = &mods_;
    g_log.discs = 2;
    ASSERT_TRUE(attach());

    EXPECT_EQ(sections(), (std::vector<std::string>{"Display", "Audio", "System", "Picture",
                                                    "Motion", "Filters and Effects", "Disc"}));
    std::vector<std::string> labels;
    for (size_t i = 0; i < ui()->desc.item_count; ++i)
        if (std::strncmp(ui()->desc.items[i].key, "mod.", 4) == 0)
            labels.emplace_back(ui()->desc.items[i].label);
    // The "mod.N" keys count through this list across features, so "CRT - Mask" is mod.3 and the
    // options left out use up no number.
    EXPECT_EQ(labels, (std::vector<std::string>{"60 FPS - Enabled", "60 FPS - Alt",
                                                "60 FPS - Limit", "CRT - Mask"}));
    EXPECT_EQ(value("mod.0"), 1); // "1" reads as on
    EXPECT_EQ(value("mod.1"), 0); // "yes" does not
    const RecompRuntimeUiItem* lim = item("mod.2");
    EXPECT_EQ(lim->kind, kRecompRuntimeUiRange);
    EXPECT_EQ(lim->min, INT32_MIN);
    EXPECT_EQ(lim->max, INT32_MAX);
    EXPECT_EQ(lim->step, 1);
    EXPECT_EQ(value("mod.2"), INT32_MAX);
    const RecompRuntimeUiItem* m = item("mod.3");
    ASSERT_EQ(m->choice_count, 2u);
    EXPECT_STREQ(m->choices[1], "b"); // an empty label shows the value
    EXPECT_EQ(value("mod.3"), 1);

    select("mod.3");
    press(kRecompRuntimeUiInputRight);
    select("mod.0");
    press(kRecompRuntimeUiInputAccept);
    select("mod.2");
    press(kRecompRuntimeUiInputLeft);
    // Mask wraps from "b" to "a". The toggle was read from "1" but is written back as "false", and
    // the limit drops by one step from 2147483647 to 2147483646.
    EXPECT_EQ(g_log.mod_sets,
              (std::vector<std::string>{"psx.enhancement.crt-filter/crt-filter/mask=a",
                                        "marrowline.enhancement.fps60/fps60/on=false",
                                        "marrowline.enhancement.fps60/fps60/limit=2147483646"}));
    // The row keeps the new value while the menu is open, although the fake provider still holds
    // "b".
    EXPECT_EQ(value("mod.3"), 0);
    // Values are re-read from the mod system each time the menu opens.
    p_->set_open(p_->user, 0);
    p_->set_open(p_->user, 1);
    EXPECT_EQ(value("mod.3"), 1);
    // Keys of rows that do not exist fail.
    for (const char* key : {"mod.4", "mod.99", "mod.", "mod.1x", "unknown"}) {
        // "mod.4" is one past the last row, and "mod." and "mod.1x" are not whole numbers, so the
        // text after the dot must be read completely and then range-checked. Both callbacks are
        // called directly, since no such row can be selected.
        const RecompRuntimeUiItem missing = {
            key, "Motion", key, "", kRecompRuntimeUiToggle, 0, 1, 1, nullptr, 0, nullptr};
        int32_t v = 0;
        EXPECT_EQ(ui()->desc.get(ui()->desc.user, &missing, &v), 0) << key;
        EXPECT_EQ(ui()->desc.set(ui()->desc.user, &missing, 1), 0) << key;
    }
}

// A whitelisted feature offers its option rows whether it is switched on or off, so a player can
// set an effect up before switching it on.
TEST_F(MenuProvider, FeaturesSwitchedOffStillOfferTheirRows) {
    FakeFeature& crt = add_feature("psx.enhancement.crt-filter", "crt-filter", "CRT");
    add_option(crt, "scanlines", "Scanlines", kLauncherModOptionBoolean, "true");
    FakeFeature& filter = add_feature("psx.enhancement.image-filtering", "image-filtering", "IF");
    filter.record.enabled = 1;
    add_option(filter, "smooth", "Smooth", kLauncherModOptionBoolean, "true");
    // Added last and left switched off, yet its row comes first in the list below.
    add_option(add_feature("marrowline.enhancement.fps60", "fps60", "60 FPS"), "unlock", "Unlock",
               kLauncherModOptionBoolean, "true");
    g_log.mods = &mods_;
    ASSERT_TRUE(attach());
    std::vector<std::string> labels;
    for (size_t i = 0; i < ui()->desc.item_count; ++i)
        if (std::strncmp(ui()->desc.items[i].key, "mod.", 4) == 0)
            labels.emplace_back(ui()->desc.items[i].label);
    // Motion ranks before Filters and Effects; within a section the features keep their order.
    EXPECT_EQ(labels,
              (std::vector<std::string>{"60 FPS - Unlock", "CRT - Scanlines", "IF - Smooth"}));
}

TEST_F(MenuProvider, VsyncGreyedOutByAnEnabledVsyncOffFeature) {
    FakeFeature& f = add_feature("some.pkg", "frame-pacer", "Pacer");
    f.record.enabled = 1;
    // The feature has no options and so no rows of its own. The flag by itself has to reach the
    // vsync row.
    f.record.vsync_off = 1;
    g_log.mods = &mods_;
    ASSERT_TRUE(attach());
    EXPECT_EQ(enabled("graphics.vsync"), 0);
    // vsync_off stays set, so the row becomes usable only because the feature is off. Attaching
    // again rebuilds the menu from the changed record.
    g_features.back().record.enabled = 0;
    ASSERT_TRUE(attach());
    EXPECT_EQ(enabled("graphics.vsync"), 1);
}

TEST_F(MenuProvider, KeyboardEvents) {
    ASSERT_TRUE(attach());
    // event() returns 1 when the menu consumes an event and 0 when it is left to the game.
    EXPECT_EQ(event(key_down(SDLK_F10, KMOD_NONE, 1)), 0); // a repeat reaches the game
    EXPECT_EQ(open(), 0);
    EXPECT_EQ(event(key_down(SDLK_l)), 0); // plain L too
    EXPECT_EQ(event(of_type(SDL_KEYUP)), 0);
    EXPECT_EQ(event(key_down(SDLK_F10)), 1);
    EXPECT_EQ(open(), 1);
    EXPECT_EQ(event(key_down(SDLK_F10, KMOD_NONE, 1)), 1); // consumed, no toggle
    EXPECT_EQ(open(), 1);
    EXPECT_EQ(event(key_down(SDLK_DOWN)), 1);
    EXPECT_EQ(ui()->section, 1u);
    EXPECT_EQ(event(key_down(SDLK_RETURN)), 1);
    EXPECT_EQ(ui()->in_section, 1);
    // Escape goes back one level, from the rows to the section list, and leaves the menu open.
    EXPECT_EQ(event(key_down(SDLK_ESCAPE)), 1);
    EXPECT_EQ(ui()->in_section, 0);
    EXPECT_EQ(event(key_down(SDLK_l)), 1); // consumed while open, does nothing
    // An open menu keeps these from the game even though it does nothing with most of them, so a
    // key released or a stick moved in the menu has no effect behind it.
    for (Uint32 type : {SDL_KEYUP, SDL_TEXTINPUT, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP,
                        SDL_MOUSEWHEEL, SDL_CONTROLLERAXISMOTION})
        EXPECT_EQ(event(of_type(type)), 1) << type;
    EXPECT_EQ(event(of_type(SDL_JOYAXISMOTION)), 0);
    EXPECT_EQ(event(of_type(SDL_MOUSEMOTION)), 0); // the pointer moves for the host too
    // Either Ctrl key works with L, the right one closing the menu here and the left one opening
    // it again.
    EXPECT_EQ(event(key_down(SDLK_l, KMOD_RCTRL)), 1);
    EXPECT_EQ(open(), 0);
    EXPECT_EQ(event(key_down(SDLK_l, KMOD_LCTRL)), 1);
    EXPECT_EQ(open(), 1);
}

TEST_F(MenuProvider, GamepadBackAndLeftStickToggle) {
    ASSERT_TRUE(attach());
    EXPECT_EQ(event(pad(SDL_CONTROLLERBUTTONDOWN, kSouth)), 0);
    EXPECT_EQ(event(pad(SDL_CONTROLLERBUTTONUP, kSouth)), 0);
    // Back alone is left to the game but is remembered as held, so the stick press that follows
    // completes the pair and is consumed.
    EXPECT_EQ(event(pad(SDL_CONTROLLERBUTTONDOWN, kBack)), 0);
    EXPECT_EQ(event(pad(SDL_CONTROLLERBUTTONDOWN, kLeftStick)), 1);
    EXPECT_EQ(open(), 1);
    // Releases are consumed while the menu is open, so the game does not see the end of a press it
    // was not given.
    EXPECT_EQ(event(pad(SDL_CONTROLLERBUTTONUP, kLeftStick)), 1);
    EXPECT_EQ(event(pad(SDL_CONTROLLERBUTTONDOWN, kDpadDown)), 1);
    EXPECT_EQ(ui()->section, 1u);
    EXPECT_EQ(event(pad(SDL_CONTROLLERBUTTONUP, kDpadDown)), 1);
    EXPECT_EQ(event(pad(SDL_CONTROLLERBUTTONDOWN, kSouth)), 1);
    EXPECT_EQ(ui()->in_section, 1);
    // Back still held: pressing the stick again completes the pair and closes the menu.
    EXPECT_EQ(event(pad(SDL_CONTROLLERBUTTONDOWN, kLeftStick)), 1);
    EXPECT_EQ(open(), 0);
    // The menu is closed by now, so this release goes to the game, which also received the press.
    EXPECT_EQ(event(pad(SDL_CONTROLLERBUTTONUP, kBack)), 0);
}

TEST_F(MenuProvider, InputCodesForHostsThatFeedThem) {
    recomp_ui_psx_menu_input(0); // no menu: nothing
    ASSERT_TRUE(attach());
    // Code 0 toggles the menu. The other codes act on a menu that is open.
    recomp_ui_psx_menu_input(0);
    EXPECT_EQ(open(), 1);
    recomp_ui_psx_menu_input(kRecompRuntimeUiInputDown);
    EXPECT_EQ(ui()->section, 1u);
    recomp_ui_psx_menu_input(0);
    EXPECT_EQ(open(), 0);
}

TEST_F(MenuProvider, DrawWithoutAnOpenMenuOrSizeDoesNothing) {
    ASSERT_TRUE(attach());
    // This test sets up no graphics context, so each of the three calls has to return before it
    // draws anything.
    p_->draw(p_->user, 640, 480); // closed
    p_->set_open(p_->user, 1);
    p_->draw(p_->user, 0, 480);
    p_->draw(p_->user, 640, -1);
    // Skipping a frame for its size leaves the menu open, ready for the next valid one.
    EXPECT_EQ(open(), 1);
}

} // namespace

/*
 * Connects an in-game menu provider to the running session. The provider gets the s_host table of
 * callbacks; those that change something leave a request in a mailbox, guarded by a mutex or held
 * in an atomic word, and return at once. host_pause_service, on the main thread, empties the
 * mailboxes, carries the requests out and publishes fresh settings for the getters to copy.
 * Nothing is served until attach has succeeded, and recomp_overlay_detach withdraws the hooks
 * again. A change therefore shows in the getters only after a later service pass.
 */
#include "host_base/host_menu_host.h"

#include "config/config_launcher_fixed.h"
#include "config/config_launcher_records.h"
#include "host/host_disc_tray.h"
#include "host/host_input_map.h"
#include "host/host_keybinds.h"
#include "host/host_keymap.h"
#include "host/host_netplay_hooks.h"
#include "host/host_osd.h"
#include "host/host_runtime_menu.h"
#include "host_base/host_player.h"
#include "host_base/host_services.h"
#include "host_base/host_session.h"
#include "host_base/host_video.h"
#include "host_base/host_volume.h"
#include "menu/runtime_ui_psx.h"
#include "mods/api/mod_launcher_provider.h"
#include "mods/api/mod_option_query.h"
#include "platform/platform_switch_read.h"
#include "psx/core/psx_scheduler.h"
#include "psx/ports/host_exit.h"
#include "psx/ports/psx_netplay.h"
#include "psx_mod_plugin.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kDiscUnavailableMs = 5000;
constexpr const char* kPauseReason = "overlay";
// The in-game menu offers only the renderers a running session can switch between.
constexpr const char* kRendererLabelTexts[] = {"Software", "OpenGL"};
// Has to equal the number of entries in kRendererLabelTexts, since the two are handed out together
// as an array and its length.
constexpr int32_t kRendererLabels = 2;

// One queued change to a mod. An empty option means the feature itself is switched, with the value
// "true" for on; otherwise value is the option's new setting.
struct OvlModSet {
    std::string mod;
    std::string feature;
    std::string option;
    std::string value;
};

// Guarded by ovl_mu: the published settings and the structured mailboxes.
struct HostMenuShared {
    // Not recursive: code that holds it must not call an mh_ function that locks it again.
    // restart_bits_locked expects it to be held already.
    std::mutex ovl_mu;
    PsxHostVideoSettings ovl_video_current{};
    PsxHostVideoSettings ovl_video_boot{};
    int32_t ovl_input_source = 0; // player 1's device choice as the launcher codes it
    // A single slot: a second post before the next service pass replaces the first. The pending
    // flag, not the content, tells whether there is something to apply. The video slot below works
    // the same way.
    RecompLauncherCSettings ovl_ls_post{};
    bool ovl_ls_pending = false;
    bool ovl_netplay = false;
    PsxHostVideoSettings ovl_video_post{};
    bool ovl_video_pending = false;
    // A queue, unlike the two slots: every accepted change is kept and applied in the order of
    // arrival.
    std::vector<OvlModSet> ovl_mod_posts;
};
HostMenuShared g_host_menu_shared{};
// Single words, exchanged atomically.
std::atomic<int32_t> g_ovl_pause_wanted{0};
// Zero means no request in these words. Disc numbers start at 1 and exit kinds are stored one
// higher than the caller's, so neither collides with it.
std::atomic<int32_t> g_ovl_reload_binds{0};
std::atomic<int32_t> g_ovl_exit{0};
std::atomic<int32_t> g_ovl_disc_req{0};
// Main thread.
struct HostMenuState {
    bool ovl_on = false;
    // The attached provider, null until attach succeeds. It is separate from registered below,
    // which is only the candidate for the next setup.
    const PsxMenuProvider* ovl = nullptr;
    bool ovl_pause_held = false;
    std::string ovl_argv0;
    std::string ovl_game_name;
    std::string config_ini_path;
    std::string keybinds_path;
    std::string assets_dir;

    const PsxMenuProvider* registered = nullptr;
    const void* disc_ops = nullptr;
    // The volume when the menu opened, to persist a change made while it was open.
    bool menu_was_open = false;
    int volume_at_open = 0;
};
HostMenuState g_host_menu{};

// Filled by position, so the order has to follow the fields of PsxMenuHost. The last two, the
// assets folder and the default selection, are set later by attach and recomp_overlay_setup.
PsxMenuHost s_host{kPsxMenuHostVersion,
                   mh_set_paused,
                   mh_netplay_active,
                   mh_video_get,
                   mh_video_apply,
                   mh_mod_set,
                   mh_reload_bindings,
                   mh_request_exit,
                   mh_disc_count,
                   mh_disc_mounted,
                   mh_disc_path,
                   mh_disc_insert,
                   mh_launcher_game_info,
                   mh_launcher_settings_get,
                   mh_launcher_settings_apply,
                   "",
                   0};

int ovl_sink(const void* event, void*) {
    if (g_host_menu.ovl == nullptr || g_host_menu.ovl->event == nullptr) return 0;
    return g_host_menu.ovl->event(g_host_menu.ovl->user, static_cast<const SDL_Event*>(event));
}

void ovl_draw(int width, int height, void*) {
    if (g_host_menu.ovl != nullptr && g_host_menu.ovl->draw != nullptr)
        g_host_menu.ovl->draw(g_host_menu.ovl->user, width, height);
}

// A provider without an is_open entry counts as closed, which also keeps it from capturing input
// or holding a pause.
bool menu_open() {
    return g_host_menu.ovl != nullptr && g_host_menu.ovl->is_open != nullptr &&
           g_host_menu.ovl->is_open(g_host_menu.ovl->user) != 0;
}

void set_menu_open(int open) {
    if (g_host_menu.ovl != nullptr && g_host_menu.ovl->set_open != nullptr)
        g_host_menu.ovl->set_open(g_host_menu.ovl->user, open);
}

// Refreshes the copies that the callbacks read. The session is queried before the lock is taken,
// so the lock covers plain copying and no outside call.
void publish() {
    PsxHostVideoSettings current{};
    psx_video_current(&current);
    const bool netplay = psx_netplay_active() != 0;
    std::lock_guard<std::mutex> lock(g_host_menu_shared.ovl_mu);
    g_host_menu_shared.ovl_video_current = current;
    g_host_menu_shared.ovl_video_boot = g_host_video.video_boot;
    g_host_menu_shared.ovl_netplay = netplay;
    g_host_menu_shared.ovl_input_source = g_players[0].source;
}

// The launcher codes vsync 1 on, 2 off, 3 adaptive, 4 variable refresh.
constexpr int32_t kLauncherVsyncOn = 1;
constexpr int32_t kLauncherVsyncOff = 2;
constexpr int32_t kLauncherVsyncAdaptive = 3;
constexpr int32_t kLauncherVsyncVariable = 4;
// The host's own vsync values, which differ from the launcher's: 0 off, 1 on, -1 adaptive, 2
// variable.
constexpr int32_t kVsyncOff = 0;
constexpr int32_t kVsyncOn = 1;
constexpr int32_t kVsyncAdaptive = -1;
constexpr int32_t kVsyncVariable = 2;
constexpr int32_t kWindowed = 0;
constexpr int32_t kBorderless = 1;

// Host -1 becomes launcher 3 and host 2 becomes 4. An unknown host value is shown as on.
int32_t launcher_vsync_code(int32_t vsync) {
    switch (vsync) {
    case kVsyncOff:
        return kLauncherVsyncOff;
    case kVsyncAdaptive:
        return kLauncherVsyncAdaptive;
    case kVsyncVariable:
        return kLauncherVsyncVariable;
    default:
        return kLauncherVsyncOn;
    }
}

// The inverse of launcher_vsync_code for the four known codes: 3 gives -1 and 4 gives 2. An unset
// 0 or an unknown code gives on.
int32_t vsync_from_launcher(int32_t code) {
    switch (code) {
    case kLauncherVsyncVariable:
        return kVsyncVariable;
    case kLauncherVsyncOff:
        return kVsyncOff;
    case kLauncherVsyncAdaptive:
        return kVsyncAdaptive;
    default:
        return kVsyncOn;
    }
}

int32_t as_switch(int32_t value) {
    return value != 0 ? 1 : 0;
}

// The video request a launcher-style settings record stands for, over the current settings.
PsxHostVideoSettings request_from_launcher(const RecompLauncherCSettings& ls,
                                           const PsxHostVideoSettings& current) {
    // Starting from the current settings keeps what is not overwritten below, such as the internal
    // resolution. The fullscreen field is read only as zero or nonzero: nonzero turns a windowed
    // session borderless, but a session in another fullscreen mode stays in it. With current 2 and
    // a record of 1 the request keeps 2.
    PsxHostVideoSettings req = current;
    if (ls.fullscreen == 0)
        req.fullscreen = kWindowed;
    else if (current.fullscreen == kWindowed)
        req.fullscreen = kBorderless;
    // Any nonzero value becomes 1, so the renderer is limited to the two entries of the label
    // table.
    req.frame_generation = as_switch(ls.frame_generation);
    req.renderer = as_switch(ls.renderer);
    req.render_thread = as_switch(ls.render_thread);
    req.present_thread = as_switch(ls.present_thread);
    req.vsync = vsync_from_launcher(ls.vsync);
    return req;
}

void release_pause() {
    // Pops only the pause that this file pushed. Without the flag a repeated call would remove a
    // pause held by someone else, as the depth is shared.
    if (!g_host_menu.ovl_pause_held) return;
    psx_host_pause_pop();
    g_host_menu.ovl_pause_held = false;
}

// Restart bits as the menu shows them, under g_host_menu_shared.ovl_mu.
uint32_t restart_bits_locked(const PsxHostVideoSettings& req) {
    // A copy, so that working out the applied resolution leaves the published boot settings
    // unchanged.
    PsxHostVideoSettings reference = g_host_menu_shared.ovl_video_boot;
    psx_video_resolution_applied(&reference.internal_resolution, &reference.supersample, nullptr,
                                 nullptr);
    const uint32_t boot = psx_host_video_restart_bits_backend(&reference, &req, 0);
    // A bit has to come out of both comparisons, against the start-up settings and against the
    // current ones. If the first gives binary 110 and the second 011, only 010 is reported.
    uint32_t bits = boot & psx_host_video_restart_bits(&g_host_menu_shared.ovl_video_current, &req);
    // A change of resolution or supersampling from the current values brings the scale bit back if
    // the mask above dropped it, but only when the comparison with start-up has it as well.
    if (req.internal_resolution != g_host_menu_shared.ovl_video_current.internal_resolution ||
        req.supersample != g_host_menu_shared.ovl_video_current.supersample)
        bits |= boot & kVideoRestartScale;
    // In netplay a request that counts as two or more live changes gets its own bit; a single one
    // does not.
    if (g_host_menu_shared.ovl_netplay &&
        psx_host_video_live_changes(&g_host_menu_shared.ovl_video_current, &req) >= 2)
        bits |= kVideoRestartNetplayMenu;
    return bits;
}

bool attach(const PsxMenuProvider* provider, const char* argv0, const char* game_name) {
    namespace fs = std::filesystem;
    // The files are looked for beside the program: "games/run" gives "games/config.ini". A null
    // argv0 or a bare name leaves the folder empty, so the paths become relative to the working
    // directory.
    const fs::path program = argv0 != nullptr ? fs::path(argv0) : fs::path();
    const fs::path folder = program.parent_path();
    g_host_menu.ovl_argv0 = program.string();
    g_host_menu.ovl_game_name = game_name != nullptr ? game_name : "";
    g_host_menu.config_ini_path = (folder / "config.ini").string();
    g_host_menu.keybinds_path = (folder / "keybinds.ini").string();
    g_host_menu.assets_dir = (folder / "assets").string();
    // Borrows the string's buffer. Assigning g_host_menu.assets_dir again would leave this pointer
    // stale until it is set anew.
    s_host.assets_dir = g_host_menu.assets_dir.c_str();
    // Before the provider's attach, so a getter called from inside it finds real settings instead
    // of the zeroed start values.
    publish();
    // Any answer other than 1 counts as refusal. The return comes before the sink and draw
    // callback are installed, so the fallback menu stays as it was.
    if (provider->attach == nullptr ||
        provider->attach(provider->user, g_host_session.sdl_window, nullptr, &s_host) != 1)
        return false;
    // Set before the callbacks are installed, because both of them reach the provider through this
    // pointer.
    g_host_menu.ovl = provider;
    psx_host_set_input_sink(ovl_sink, nullptr);
    psx_host_overlay_set_draw_cb(ovl_draw, nullptr);
    g_host_menu.ovl_on = true;
    psx_runtime_menu_set_fallback_enabled(0);
    std::printf("fenwarp: in-game menu ready (%s)\n", provider->name ? provider->name : "provider");
    return true;
}

void apply_mod_posts(const std::vector<OvlModSet>& posts) {
    for (const OvlModSet& p : posts) {
        if (!p.option.empty()) {
            // An option is stored in the mod's selection and also handed to the running mod, so it
            // can act now and still be there after the save below.
            psx_mod_feature_set_option(p.mod.c_str(), p.feature.c_str(), p.option.c_str(),
                                       p.value.c_str());
            psx_mod_set_option_live(p.mod.c_str(), p.feature.c_str(), p.option.c_str(),
                                    p.value.c_str());
        } else {
            // Compared exactly: "1" or "True" switches the feature off.
            psx_mod_feature_enable(p.mod.c_str(), p.feature.c_str(), p.value == "true");
        }
    }
    // Saved once after the whole batch, and not at all when nothing was posted.
    if (!posts.empty()) psx_mod_save_selection();
}

// The volume the menu changed is kept in settings.toml once the menu closes.
void keep_menu_volume() {
    // Works on the edges between calls. Opening at 80 and closing at 60 writes 60; going from 80
    // to 60 and back to 80 before closing writes nothing. Values passed through while the menu is
    // open are not written.
    const bool open = menu_open();
    if (open && !g_host_menu.menu_was_open) g_host_menu.volume_at_open = host_volume_get();
    if (!open && g_host_menu.menu_was_open && host_volume_get() != g_host_menu.volume_at_open)
        psx_settings_persist_volume(host_volume_get());
    g_host_menu.menu_was_open = open;
}

// Takes the stored kind, which mh_request_exit has already raised by one. For the front end and
// for quitting, a netplay session goes through the soft exit hook instead of the plain exit.
void serve_exit(int kind) {
    const bool netplay = psx_netplay_active() != 0;
    if (kind == kMenuExitFrontend) {
        // The wish is cleared along with the pause itself, otherwise a later service pass could
        // push the pause again. The menu is closed before either way out, so a soft exit that
        // returns does not leave it open.
        g_ovl_pause_wanted.store(0);
        release_pause();
        set_menu_open(0);
        if (netplay) {
            host_netplay_hooks().soft_exit("menu_to_frontend");
            return;
        }
        // The player was promised the launcher: this process runs one session, so the program
        // starts again into it.
        host_exit_menu_to_launcher();
    } else if (kind == kMenuExitRelaunch) {
        host_exit_menu_relaunch();
    } else if (netplay) {
        host_netplay_hooks().soft_exit("menu_quit");
    } else {
        host_exit_menu_quit();
    }
}

} // namespace

// Null withdraws the registration. A provider of another version is refused with 0 and the earlier
// one stays. An already attached provider is not touched; the registration counts at the next
// setup.
int psx_menu_set_provider(const PsxMenuProvider* provider) {
    if (provider != nullptr && provider->version != kPsxMenuProviderVersion) return 0;
    g_host_menu.registered = provider;
    return 1;
}

const PsxMenuProvider* psx_menu_provider() {
    return g_host_menu.registered;
}

void psx_menu_set_disc_ops(const void* ops) {
    g_host_menu.disc_ops = ops;
}

const void* psx_menu_disc_ops() {
    return g_host_menu.disc_ops;
}

void recomp_overlay_setup(const char* argv0, const char* game_name) {
    const bool overlay_allowed = fenwarp_switch::PSX_OVERLAY();
    const PsxMenuProvider* provider = g_host_menu.registered;
    // Decided before the fallback on the next line, after which provider no longer tells whether
    // anything was registered.
    s_host.default_selection = provider == nullptr ? 1 : 0;
    // The built-in provider steps in when none is registered. A registered one is attached only in
    // an OpenGL session; the built-in one also serves a software session. Headless sessions get
    // neither.
    if (provider == nullptr) provider = recomp_ui_psx_menu_provider();
    // A software session gets the menu too: the built-in provider draws it in software there.
    if (provider == nullptr || g_host_menu.ovl_on || g_host_session.headless ||
        (!g_host_session.gl_active && provider != recomp_ui_psx_menu_provider()) ||
        !overlay_allowed)
        return;
    // The result can be ignored: a refused attach leaves ovl_on false, and the service then
    // returns at once.
    attach(provider, argv0, game_name);
}

bool menu_host_attach_for_test(const PsxMenuProvider* provider, const char* argv0,
                               const char* game_name) {
    // Skips the switch, headless and renderer checks of the normal setup, but still refuses a null
    // provider or a second attach.
    return provider != nullptr && !g_host_menu.ovl_on && attach(provider, argv0, game_name);
}

void recomp_overlay_detach() {
    if (!g_host_menu.ovl_on) return;
    // The draw and input hooks go first, so no event or drawing call reaches the provider once its
    // detach has run. The pointer is cleared only after that call, which still needs it.
    psx_host_overlay_set_draw_cb(nullptr, nullptr);
    psx_host_set_input_sink(nullptr, nullptr);
    psx_host_set_ui_capture(0);
    // Drops a pause the menu still holds; with the provider gone, no later service pass would
    // release it.
    release_pause();
    g_ovl_pause_wanted.store(0);
    if (g_host_menu.ovl->detach != nullptr) g_host_menu.ovl->detach(g_host_menu.ovl->user);
    g_host_menu.ovl = nullptr;
    g_host_menu.ovl_on = false;
    psx_runtime_menu_set_fallback_enabled(1);
}

// One service pass, which needs the main thread. It runs from host_pause_loop as well, so requests
// are carried out even while the menu itself keeps the guest stopped.
void host_pause_service() {
    if (!g_host_menu.ovl_on) return;
    publish();
    // exchange reads the request and clears it in one step, so each is served once and one stored
    // right afterwards waits for the next pass.
    if (const int disc = g_ovl_disc_req.exchange(0); disc != 0) {
        const int r = psx_disc_tray_cycle(disc, kDiscTrayMenu);
        if (r != 0) {
            host_osd_push("Disc unavailable. Check files and choose again.", kDiscUnavailableMs);
            // The player is brought back to the menu to choose again, since the swap did not take
            // place.
            set_menu_open(1);
        }
        std::printf("fenwarp: in-game menu disc %d -> %d\n", disc, r);
    }
    // After the disc request, so a menu reopened by a failed swap captures input in this same
    // pass.
    psx_host_set_ui_capture(menu_open() ? 1 : 0);
    keep_menu_volume();
    // A pause needs both the provider's wish and an open menu. A menu that closes without
    // withdrawing its wish therefore still lets the guest go on.
    if (g_ovl_pause_wanted.load() && g_host_menu.ovl->is_open != nullptr) {
        const bool open = menu_open();
        // The flag allows one push per opening, though this runs on every pass. If the push is
        // refused, the flag stays false, no pop follows and the next pass tries again.
        if (open && !g_host_menu.ovl_pause_held)
            g_host_menu.ovl_pause_held = psx_host_pause_push(kPauseReason) != 0;
        else if (!open)
            release_pause();
    } else {
        release_pause();
    }
    PsxHostVideoSettings video{};
    bool video_pending = false;
    std::vector<OvlModSet> mod_posts;
    {
        // The lock is held only to take the requests out. They are applied after its release, so a
        // callback that needs the lock neither waits for a video change nor deadlocks inside one.
        std::lock_guard<std::mutex> lock(g_host_menu_shared.ovl_mu);
        video = g_host_menu_shared.ovl_video_post;
        video_pending = std::exchange(g_host_menu_shared.ovl_video_pending, false);
        // The swap leaves the shared queue empty; changes posted from here on wait for the next
        // pass.
        mod_posts.swap(g_host_menu_shared.ovl_mod_posts);
    }
    if (video_pending) psx_video_apply_live(&video);
    RecompLauncherCSettings launcher_post{};
    bool launcher_pending = false;
    {
        // Taken after the video post has been applied. When both are pending, the launcher record
        // is laid over the result and its fields win.
        std::lock_guard<std::mutex> lock(g_host_menu_shared.ovl_mu);
        launcher_pending = std::exchange(g_host_menu_shared.ovl_ls_pending, false);
        if (launcher_pending) launcher_post = g_host_menu_shared.ovl_ls_post;
    }
    if (launcher_pending) {
        PsxHostVideoSettings current{};
        // Read afresh instead of from the published copy, which dates from the start of this pass
        // and would undo the video change just applied.
        psx_video_current(&current);
        const PsxHostVideoSettings req = request_from_launcher(launcher_post, current);
        psx_video_apply_live(&req);
    }
    apply_mod_posts(mod_posts);
    if (g_ovl_reload_binds.exchange(0) != 0) {
        // Keybinds, pad mapping and host keys are all loaded again from beside the program,
        // whichever of them the menu changed.
        psx_keybinds_init(g_host_menu.ovl_argv0.c_str());
        load_input_config(g_host_menu.ovl_argv0.c_str());
        load_host_keymap(g_host_menu.ovl_argv0.c_str());
    }
    // Publishes a second time so the getters show the changes of this pass without waiting for the
    // next.
    publish();
    // Last, so that settings and mod changes posted together with an exit are applied and saved
    // before the session goes.
    if (const int kind = g_ovl_exit.exchange(0); kind != 0) serve_exit(kind);
}

// Records a wish only; host_pause_service pushes the real pause once the menu is open. During
// netplay it answers 0 and stores nothing.
int mh_set_paused(int paused) {
    {
        std::lock_guard<std::mutex> lock(g_host_menu_shared.ovl_mu);
        if (g_host_menu_shared.ovl_netplay) return 0;
    }
    g_ovl_pause_wanted.store(paused != 0 ? 1 : 0);
    return 1;
}

int mh_netplay_active() {
    std::lock_guard<std::mutex> lock(g_host_menu_shared.ovl_mu);
    return g_host_menu_shared.ovl_netplay ? 1 : 0;
}

void mh_video_get(PsxHostVideoSettings* out) {
    if (out == nullptr) return;
    std::lock_guard<std::mutex> lock(g_host_menu_shared.ovl_mu);
    *out = g_host_menu_shared.ovl_video_current;
}

// Answers right away with the restart bits, judged against the last published settings, while the
// change itself waits for the next service pass. Null posts nothing and answers 0.
uint32_t mh_video_apply(const PsxHostVideoSettings* requested) {
    if (requested == nullptr) return 0;
    std::lock_guard<std::mutex> lock(g_host_menu_shared.ovl_mu);
    g_host_menu_shared.ovl_video_post = *requested;
    g_host_menu_shared.ovl_video_pending = true;
    return restart_bits_locked(*requested);
}

int mh_mod_set(const char* mod, const char* feature, const char* option, const char* value) {
    if (mod == nullptr || feature == nullptr || value == nullptr) return 0;
    const bool is_option = option != nullptr && *option != '\0';
    std::lock_guard<std::mutex> lock(g_host_menu_shared.ovl_mu);
    // In netplay a feature cannot be switched, and an option passes only if it is live and
    // concerns the host alone.
    if (g_host_menu_shared.ovl_netplay &&
        (!is_option || !psx_mod_option_live_host_only(mod, feature)))
        return 0;
    // The texts are copied into strings, so the caller's buffers need not outlive the call.
    g_host_menu_shared.ovl_mod_posts.push_back(
        OvlModSet{mod, feature, option ? option : "", value});
    // A 0 here does not mean the change was dropped: switching a feature is queued and still
    // answers 0, as does an option that cannot change live.
    return is_option ? psx_mod_option_live_capable(mod, feature) : 0;
}

// Answers what was there before: 1 when a reload was already waiting, so several calls before a
// service pass lead to one reload.
int mh_reload_bindings() {
    return g_ovl_reload_binds.exchange(1);
}

// Kinds 0 to 2 are stored as 1 to 3, leaving 0 free for no request; anything else is stored as
// quit. The answer is the kind plus one even then: 7 stores quit and answers 8. A later request
// replaces one not yet served.
int mh_request_exit(int kind) {
    // In unsigned arithmetic: kind + 1 would overflow for the largest int.
    const auto answer = static_cast<int>(static_cast<unsigned>(kind) + 1u);
    g_ovl_exit.store(kind >= 0 && kind <= 2 ? kind + 1 : kMenuExitQuit);
    return answer;
}

int mh_disc_count() {
    return psx_disc_tray_disc_count();
}

int mh_disc_mounted() {
    return psx_disc_tray_mounted_disc();
}

const char* mh_disc_path(int disc) {
    return psx_disc_tray_disc_path(disc);
}

// Discs count from 1, so with no discs every number is refused with -1. An answer of 0 means the
// request was queued, not that the disc is in; a failure shows up later as an on-screen message
// and a reopened menu.
int mh_disc_insert(int disc) {
    if (disc < 1 || disc > psx_disc_tray_disc_count()) return -1;
    if (psx_netplay_active()) return kDiscTrayNetplay;
    g_ovl_disc_req.store(disc);
    return 0;
}

void mh_launcher_game_info(RecompLauncherCGameInfo* info) {
    if (info == nullptr) return;
    // Comes first, as the lines below set their fields over whatever the fixed part filled in.
    launcher_game_info_fixed_fill(*info);
    // This pointer and the two paths borrow strings in g_host_menu. They hold until a later attach
    // assigns those strings again, so a caller that keeps them longer needs copies.
    info->title = g_host_menu.ovl_game_name.c_str();
    info->config_ini_path = g_host_menu.config_ini_path.c_str();
    info->keybinds_path = g_host_menu.keybinds_path.c_str();
    info->renderer_labels = kRendererLabelTexts;
    info->renderer_count = kRendererLabels;
    info->mod_provider = FenwarpV4::mod_runtime_launcher_provider();
}

void mh_launcher_settings_get(RecompLauncherCSettings* settings) {
    if (settings == nullptr) return;
    std::lock_guard<std::mutex> lock(g_host_menu_shared.ovl_mu);
    // Only the fields assigned below are written; the rest of the caller's record keeps its
    // content, so it should come in initialised.
    const PsxHostVideoSettings& v = g_host_menu_shared.ovl_video_current;
    settings->fullscreen = v.fullscreen;
    settings->frame_generation = v.frame_generation;
    settings->renderer = v.renderer;
    settings->render_thread = v.render_thread;
    settings->present_thread = v.present_thread;
    settings->vsync = launcher_vsync_code(v.vsync);
    settings->input_source[0] = g_host_menu_shared.ovl_input_source;
    // A running game always has its sound on; the menu's audio page reads it so.
    settings->enable_audio = 1;
}

uint32_t mh_launcher_settings_apply(const RecompLauncherCSettings* settings) {
    if (settings == nullptr) return 0;
    std::lock_guard<std::mutex> lock(g_host_menu_shared.ovl_mu);
    // This request serves only for the answer. The record itself is posted, and host_pause_service
    // translates it again over the settings in force by then.
    const PsxHostVideoSettings req =
        request_from_launcher(*settings, g_host_menu_shared.ovl_video_current);
    g_host_menu_shared.ovl_ls_post = *settings;
    g_host_menu_shared.ovl_ls_pending = true;
    return restart_bits_locked(req);
}

int psx_debug_menu_host_json(char* buffer, size_t size) {
    // Names the attached provider, or else the registered one, so a name can appear together with
    // "attached":0.
    const PsxMenuProvider* named =
        g_host_menu.ovl != nullptr ? g_host_menu.ovl : g_host_menu.registered;
    const char* provider = named != nullptr && named->name != nullptr ? named->name : "";
    PsxHostVideoSettings video{};
    bool netplay = false;
    {
        std::lock_guard<std::mutex> lock(g_host_menu_shared.ovl_mu);
        video = g_host_menu_shared.ovl_video_current;
        netplay = g_host_menu_shared.ovl_netplay;
    }
    // Writes the members without enclosing braces, for the caller to wrap. As with snprintf, the
    // result is the full length needed: a value of size or more means the text was cut short. A
    // formatting error becomes 0.
    const int n = std::snprintf(
        buffer, size,
        "\"provider\":\"%s\",\"attached\":%d,\"default_selection\":%d,\"open\":%d,\"paused\":%d,"
        "\"pause_depth\":%d,\"ui_capture\":%d,\"netplay\":%d,\"internal_resolution\":%d,"
        "\"fullscreen\":%d,\"render_thread\":%d,\"frame_generation\":%d,\"disc_count\":%d,"
        "\"disc_mounted\":%d",
        provider, g_host_menu.ovl_on ? 1 : 0, s_host.default_selection, menu_open() ? 1 : 0,
        g_host_menu.ovl_pause_held ? 1 : 0, psx_host_pause_depth(), psx_host_ui_capture_active(),
        netplay ? 1 : 0, video.internal_resolution, video.fullscreen, video.render_thread,
        video.frame_generation, psx_disc_tray_disc_count(), psx_disc_tray_mounted_disc());
    return n < 0 ? 0 : n;
}

// Draws the built-in menu into a 640 by 480 picture for a session without OpenGL. The result is 1
// with the picture, or 0 with a null pointer and zero sizes; each output pointer may be null.
int psx_menu_host_software_image(uint32_t** pixels, int* w, int* h) {
    constexpr int kWidth = 640;
    constexpr int kHeight = 480;
    constexpr uint32_t kBackground = 0xFF10151C;
    // Static because 307200 pixels of 4 bytes, about 1.2 MB, are too much for the stack. The
    // caller gets this very buffer, so its content lasts only until the next call.
    static uint32_t s_pixels[kWidth * kHeight];
    bool drawn = false;
    if (!g_host_session.gl_active && g_host_menu.ovl == recomp_ui_psx_menu_provider() &&
        menu_open()) {
        // Held from fetching the model until the drawing is done, so code that takes the same lock
        // cannot change the model in between.
        std::lock_guard<std::mutex> guard(rui_psx::lock());
        if (RecompRuntimeUi* ui = rui_psx::model()) {
            // The whole buffer is refilled each time, otherwise the previous picture would remain
            // wherever the menu does not draw.
            for (uint32_t& px : s_pixels)
                px = kBackground;
            recomp_runtime_ui_render_argb8888(ui, s_pixels, kWidth, kHeight, kWidth * 4);
            drawn = true;
        }
    }
    if (pixels != nullptr) *pixels = drawn ? s_pixels : nullptr;
    if (w != nullptr) *w = drawn ? kWidth : 0;
    if (h != nullptr) *h = drawn ? kHeight : 0;
    return drawn ? 1 : 0;
}

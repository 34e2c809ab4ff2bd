// The in-game menu host: the table of plain callbacks through which a menu provider reads and
// changes the host. The callbacks never act on the session: they post into mailboxes (under
// g_ovl_mu, or single words by atomic exchange) that the host pause service takes once per frame
// on the main thread.
#pragma once

#include "host_base/host_menu_provider.h"
#include "host_base/host_video.h"

#include <cstdint>

// The launcher's records (game description and settings), filled for the menu's launcher-style
// pages; their layouts belong to the launcher.
struct RecompLauncherCGameInfo;
struct RecompLauncherCSettings;

inline constexpr uint32_t kPsxMenuHostVersion = 2;

// Slot order is an interface with the provider.
struct PsxMenuHost {
    uint32_t version;
    int (*set_paused)(int paused);
    int (*netplay_active)();
    void (*video_get)(PsxHostVideoSettings* out);
    uint32_t (*video_apply)(const PsxHostVideoSettings* requested);
    int (*mod_set)(const char* mod, const char* feature, const char* option, const char* value);
    int (*reload_bindings)();
    int (*request_exit)(int kind);
    int (*disc_count)();
    int (*disc_mounted)();
    const char* (*disc_path)(int disc);
    int (*disc_insert)(int disc);
    void (*launcher_game_info)(RecompLauncherCGameInfo* info);
    void (*launcher_settings_get)(RecompLauncherCSettings* settings);
    uint32_t (*launcher_settings_apply)(const RecompLauncherCSettings* settings);
    const char* assets_dir;
    int32_t default_selection;
};

// Exit kinds of the menu.
enum MenuExitKind : int {
    kMenuExitNone = 0,
    kMenuExitQuit = 1,
    kMenuExitFrontend = 2,
    kMenuExitRelaunch = 3,
};

// Registers the provider to attach: null or a version-2 table (1); else 0, the old one kept.
int psx_menu_set_provider(const PsxMenuProvider* provider);
const PsxMenuProvider* psx_menu_provider();
void psx_menu_set_disc_ops(const void* ops);
const void* psx_menu_disc_ops();
// Attaches the registered provider (the built-in one when none is) once the renderer exists:
// not headless, OpenGL active, PSX_OVERLAY not beginning with "0".
void recomp_overlay_setup(const char* argv0, const char* game_name);
// A session without an OpenGL context draws the built-in provider's open menu with the menu's
// software renderer: its image (1), else 0 with null and zeros.
int psx_menu_host_software_image(uint32_t** pixels, int* w, int* h);
// The same without the renderer conditions, for tests of the mailboxes.
bool menu_host_attach_for_test(const PsxMenuProvider* provider, const char* argv0,
                               const char* game_name);
// The session tear-down that keeps the lobby: everything attach installed is removed.
void recomp_overlay_detach();
// Carries out what the attached provider posted; nothing without one.
void host_pause_service();
int psx_debug_menu_host_json(char* buffer, size_t size);

// The table's callbacks.
int mh_set_paused(int paused);
int mh_netplay_active();
void mh_video_get(PsxHostVideoSettings* out);
uint32_t mh_video_apply(const PsxHostVideoSettings* requested);
int mh_mod_set(const char* mod, const char* feature, const char* option, const char* value);
int mh_reload_bindings();
int mh_request_exit(int kind);
int mh_disc_count();
int mh_disc_mounted();
const char* mh_disc_path(int disc);
int mh_disc_insert(int disc);
// The game description of the menu's launcher-style pages: the session's game name, the input
// files beside the program, the renderers and the mod runtime's provider, with the fixed fields
// every description carries. Fills only those fields.
void mh_launcher_game_info(RecompLauncherCGameInfo* info);
// The launcher-style view of the live video settings and player 1's device choice (null ignored).
void mh_launcher_settings_get(RecompLauncherCSettings* settings);
// Posts a launcher-style settings record; the pause service applies it live. Answers the restart
// bits of the video request it stands for (null: 0).
uint32_t mh_launcher_settings_apply(const RecompLauncherCSettings* settings);

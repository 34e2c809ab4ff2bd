// Stand-ins for the launcher pages that later work builds: the setup wizard, the file pickers
// and browser, the dashboard, settings and controller panels, and the bodies and footers of the
// pages behind the tabs. Each draws nothing; the setup wizard still applies a running job's result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct LauncherModel;
struct LauncherTheme;

// While a model job runs: polls it, so that its result is applied (draws nothing).
void draw_setup_wizard_modal(LauncherModel* model, const LauncherTheme* theme);
void draw_builtin_rom_picker_contents(LauncherModel* model, const LauncherTheme* theme, bool modal);

// The cover-art gallery of the game panel: nothing cached.
struct ArtworkGallery {
    static void clear();
};

void panel_game_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_save_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_solar_draw(LauncherModel* model, const LauncherTheme* theme);

// The bodies of the Mods, Assist Tools, Credits, Enhancements and Help views.
void draw_mods(LauncherModel* model, const LauncherTheme* theme);
void draw_enhancements(LauncherModel* model, const LauncherTheme* theme);
// The netplay views: the lobby browser with its footer, the mode choice, the sign-in, the lobby's
// footer and the netplay dialogs.
void draw_netplay_browser(LauncherModel* model, const LauncherTheme* theme);
void draw_netplay_browser_footer(LauncherModel* model, const LauncherTheme* theme);
void draw_netplay_mode(LauncherModel* model, const LauncherTheme* theme);
void draw_netplay_signin(LauncherModel* model, const LauncherTheme* theme);
void draw_lobby_footer(LauncherModel* model, const LauncherTheme* theme);
void draw_netplay_dialogs(LauncherModel* model, const LauncherTheme* theme);

// ---- File and folder pickers (stand-ins: every pick is answered as cancelled) ----

// The completion of a pick: the chosen path, or null when the player cancelled.
using PickCompletion = std::function<void(const char* path)>;

// One request for a file or a folder.
struct PickRequest {
    int32_t kind = 0; // 0 open a file, 1 name a file to save, 2 choose a folder
    std::string title;
    std::vector<std::string> filters;
    std::string filter_desc;
    std::string start_path;
    bool embedded = false; // the built-in browser draws inside the setup wizard
    PickCompletion on_pick;
};

inline constexpr size_t kPickerTitleBytes = 96;
inline constexpr size_t kPickerPathBytes = 1024;
inline constexpr size_t kPickerMessageBytes = 256;

// The built-in file browser's state.
struct BuiltinPickerState {
    bool open = false;
    bool embedded = false;
    bool focus_name = false;
    int32_t kind = 0;
    char title[kPickerTitleBytes] = "Select file";
    char folder[kPickerPathBytes] = {};
    char name[kPickerPathBytes] = {};
    char message[kPickerMessageBytes] = {};
    bool overwrite_armed = false;
    std::vector<std::string> filters;
    std::string filter_desc;
    PickCompletion on_pick;
};

// The built-in browser (closed) and whether a desktop dialog failed to run (never).
extern BuiltinPickerState g_picker;
extern bool g_native_picker_failed;

// Each answers the request once with null, as a cancelled pick.
void ui_pick(LauncherModel* model, PickRequest request);
void ui_pick_file(LauncherModel* model, const char* title, std::vector<std::string> filters,
                  const char* description, PickCompletion on_pick);
void ui_pick_folder(LauncherModel* model, const char* title, PickCompletion on_pick);
void open_builtin_picker(LauncherModel* model, PickRequest request);


#include "stubs/stub_launcher_screens.h"

#include "launcher/launcher_jobs.h"
#include "launcher/launcher_model.h"

void draw_setup_wizard_modal(LauncherModel* model, const LauncherTheme*) {
    if (model->job_running) launcher_model_poll_prepare_disc(model);
}

void draw_builtin_rom_picker_contents(LauncherModel*, const LauncherTheme*, bool) {}

void ArtworkGallery::clear() {}

void panel_game_draw(LauncherModel*, const LauncherTheme*) {}
void panel_save_draw(LauncherModel*, const LauncherTheme*) {}
void panel_solar_draw(LauncherModel*, const LauncherTheme*) {}

void draw_mods(LauncherModel*, const LauncherTheme*) {}
void draw_enhancements(LauncherModel*, const LauncherTheme*) {}
void draw_netplay_browser(LauncherModel*, const LauncherTheme*) {}
void draw_netplay_browser_footer(LauncherModel*, const LauncherTheme*) {}
void draw_netplay_mode(LauncherModel*, const LauncherTheme*) {}
void draw_netplay_signin(LauncherModel*, const LauncherTheme*) {}
void draw_lobby_footer(LauncherModel*, const LauncherTheme*) {}
void draw_netplay_dialogs(LauncherModel*, const LauncherTheme*) {}

BuiltinPickerState g_picker;
bool g_native_picker_failed = false;

void ui_pick(LauncherModel*, PickRequest request) {
    if (request.on_pick) request.on_pick(nullptr);
}

void ui_pick_file(LauncherModel*, const char*, std::vector<std::string>, const char*,
                  PickCompletion on_pick) {
    if (on_pick) on_pick(nullptr);
}

void ui_pick_folder(LauncherModel*, const char*, PickCompletion on_pick) {
    if (on_pick) on_pick(nullptr);
}

void open_builtin_picker(LauncherModel*, PickRequest request) {
    if (request.on_pick) request.on_pick(nullptr);
}

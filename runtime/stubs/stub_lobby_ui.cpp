#include "stubs/stub_lobby_ui.h"

#include "launcher/launcher_model.h"

#include <cstdio>

void emoji_display(const char* text, char* out, size_t size) {
    if (!out || size == 0) return;
    std::snprintf(out, size, "%s", text ? text : "");
}

void draw_lobby(LauncherModel*, const LauncherTheme*) {}

namespace card_manager_ui {

void shutdown() {
    open = false;
    details = false;
    exit_ready = false;
    notice.clear();
    api = nullptr;
    service = nullptr;
}

bool has_unsaved_draft() {
    return false;
}

void guard_launcher_close() {}

bool file_request_pending() {
    return false;
}

void run_file_request() {}

void draw_window(LauncherModel*, const LauncherTheme*) {}

bool load(int, const std::filesystem::path&) {
    notice = "No card service";
    return false;
}

bool open_manager(LauncherModel* model) {
    shutdown();
    api = model->card_api;
    open = load(0, model->settings.memcard_path[0]) && load(1, model->settings.memcard_path[1]);
    return open;
}

} // namespace card_manager_ui

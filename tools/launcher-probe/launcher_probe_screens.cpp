/*
 * Gathers the command-line options for the launcher's screens in one shared record, g_screens, and
 * applies them at later points of the run. Parsing has to be finished before the run starts,
 * because the step before it reads the record to set the language, the text recorder and the
 * late-frame hook. The first frame then sets the view and the model fields, with the screens'
 * names translated to the model's. From there the hook counts frames, writes the recordings and
 * can request a close.
 */
#include "launcher_probe_screens.h"

#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_texts.h"
#include "launcher_probe_model.h"
#include "platform/platform_sdl3.h"
#include "screens/launcher_imgui.h"
#include "screens/launcher_widgets.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

namespace {

struct ScreensOptions {
    std::optional<int> view;
    // Kept in command-line order and applied in that order, so a field given twice ends with its
    // later value.
    std::vector<std::pair<std::string, std::string>> fields;
    std::string dump_windows;
    std::string log_text;
    std::optional<int> close_at;
    std::optional<std::string> language;
    int frame = 0;
};

ScreensOptions g_screens;

// The screens' names of model fields and the model's own, where they differ.
constexpr std::pair<const char*, const char*> kFieldNames[] = {
    {"result", "launch_result"},
    {"image_set", "rom_set"},
    {"image_path", "rom_path"},
    {"image_digest", "rom_size_text"},
    {"image_detail", "rom_message"},
    {"status_text", "mod_notice"},
    {"job_message", "job_error"},
    {"config_player", "settings_tab"},
    {"capture_target", "capture_button"},
    {"capture_mouse", "capture_accepts_mouse"},
    {"camera_capture_row", "camera_capture_index"},
    {"player_source", "input_source"},
    {"player_pad_guid", "gamepad_name"},
    {"player_pad_id", "gamepad_instance"},
    {"skip_launcher", "skip_launcher"},
    {"bios_path", "bios_path"},
    {"bios_used", "bios_selectable"},
    {"bios_detail", "bios_status_text"},
    {"bios_blocked", "bios_not_needed"},
    {"host_bindings", "bindings_file_owner"},
    {"selected_mod_feature", "selected_feature"},
    {"player_name", "nickname_display"},
    {"host_ip", "lobby_status"},
    {"direct_ip", "default_host"},
    {"host_port", "host_port_text"},
    {"direct_port", "join_port_text"},
    {"rollback", "lobby_public"},
    {"input_delay", "lobby_min_counter"},
    {"rollback_window", "lobby_max_counter"},
    {"lobby_player_limit", "room_players"},
    {"lobby_list_requested", "lobby_list_fetched"},
};

} // namespace

// Only the part before the first bracket is looked up, and the index is put back behind the
// translated name: "config_player[1]" becomes "settings_tab[1]". A name missing from the table
// comes back whole, brackets included.
std::string screens_model_field(const std::string& field) {
    const size_t bracket = field.find('[');
    const std::string base = field.substr(0, bracket);
    const std::string rest = bracket == std::string::npos ? "" : field.substr(bracket);
    for (const auto& [screens, model] : kFieldNames)
        if (base == screens) return model + rest;
    return field;
}

namespace {

int end_of_frame(LauncherPlatform* p, LauncherModel*, const LauncherTheme*) {
    ++g_screens.frame;
    if (!g_screens.dump_windows.empty())
        rui::text_recorder_write_windows(g_screens.dump_windows.c_str());
    if (!g_screens.log_text.empty()) rui::text_recorder_write_texts(g_screens.log_text.c_str());
    // The count is raised before this test and starts from 0, so --close-at 1 means the first
    // call. Testing for equality pushes the event once, however many frames follow.
    if (g_screens.close_at && g_screens.frame == *g_screens.close_at) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = SDL_WINDOWEVENT_CLOSE;
        e.window.windowID = SDL_GetWindowID(p->window);
        SDL_PushEvent(&e);
    }
    // The hook never ends the loop itself; the close request travels through SDL's event queue.
    return kLauncherLoopContinue;
}

} // namespace

int screens_probe_option(const std::string& arg, const std::string& value) {
    if (arg == "--view") {
        char* end = nullptr;
        const long n = std::strtol(value.c_str(), &end, 10);
        // strtol stops at the end of an empty text without complaint, so emptiness needs its own
        // test.
        if (value.empty() || *end) return -1;
        g_screens.view = static_cast<int>(n);
    } else if (arg == "--model") {
        const size_t eq = value.find('=');
        // The split is at the first "=", so "bios_path=a=b" gives the value "a=b". An empty value
        // is accepted, an empty field name is not.
        if (eq == std::string::npos || eq == 0) return -1;
        g_screens.fields.emplace_back(value.substr(0, eq), value.substr(eq + 1));
    } else if (arg == "--dump-windows") {
        g_screens.dump_windows = value;
    } else if (arg == "--log-text") {
        g_screens.log_text = value;
    } else if (arg == "--language") {
        g_screens.language = value;
    } else if (arg == "--close-at") {
        char* end = nullptr;
        const long n = std::strtol(value.c_str(), &end, 10);
        if (value.empty() || *end || n < 1) return -1;
        g_screens.close_at = static_cast<int>(n);
    } else {
        return 0;
    }
    return 1;
}

void screens_probe_before_run() {
    if (g_screens.language) launcher_i18n_set_language(g_screens.language->c_str());
    const bool record = !g_screens.dump_windows.empty() || !g_screens.log_text.empty();
    rui::text_recorder_enable(record);
    if (record || g_screens.close_at) launcher_backend_set_late_frame_hook(end_of_frame);
}

void screens_probe_first_frame(LauncherModel* m) {
    if (g_screens.view) launcher_model_set_view(m, *g_screens.view);
    for (const auto& [field, value] : g_screens.fields) {
        const std::string name = screens_model_field(field);
        const std::string settings = "settings." + name;
        // The plain name is tried first and the "settings." one only when that is refused. A field
        // unknown under both names is reported as it was typed, and the rest are still applied.
        if (!model_probe_set(m, name, value) && !model_probe_set(m, settings, value))
            std::fprintf(stderr, "launcher-probe: unknown model field %s\n", field.c_str());
    }
}

/*
 * Ties each panel id to its page, column, availability test and draw function in one constant
 * table. A caller finds a row by id, or walks the table, passes the row to the availability check
 * and calls its draw function itself. The tests only read the model, so they can be asked again
 * whenever it changes.
 */
#include "launcher_panels.h"

#include "launcher_audio_panel.h"
#include "launcher_controller_panel.h"
#include "launcher_mapping_editor.h"
#include "launcher_system_panels.h"
#include "launcher_video_panel.h"

#include "launcher/launcher_bios.h"
#include "launcher/launcher_inputs.h"
#include "launcher/launcher_media.h"
#include "launcher/launcher_model.h"
#include "screens/launcher_game_panel.h"
#include "screens/launcher_pak_cards.h"
#include "screens/launcher_save_panel.h"

#include <cstring>

namespace rui {
namespace {

// Lookup stops at the row with the null id, so new rows go before it. The first match wins, so a
// repeated id would hide the later row. A null test makes a panel unconditional.
constexpr LauncherPanel kPanelRegistry[] = {
    {"game", kPageDashboard, kColumnLeft, nullptr, panel_game_draw},
    {"controller", kPageDashboard, kColumnRight, nullptr, panel_controller_draw},
    {"identity", kPageDashboard, kColumnRight, avail_identity, panel_identity_draw},
    {"save", kPageDashboard, kColumnFull, avail_save, panel_save_draw},
    {"tpak", kPageDashboard, kColumnRight, avail_tpak, panel_tpak_draw},
    {"video", kPageSettings, kColumnLeft, nullptr, panel_video_draw},
    {"audio", kPageSettings, kColumnRight, nullptr, panel_audio_draw},
    {"input", kPageSettings, kColumnRight, avail_input, panel_input_draw},
    {"system", kPageSettings, kColumnRight, avail_system, panel_system_draw},
    {"solar", kPageSettings, kColumnRight, avail_solar, panel_solar_draw},
    {"hotkeys", kPageSettings, kColumnFull, nullptr, panel_hotkeys_draw},
    {"controller_config", kPageController, kColumnFull, nullptr, panel_controller_config_draw},
    {nullptr, 0, 0, nullptr, nullptr},
};

} // namespace

const LauncherPanel* launcher_panels_all() {
    return kPanelRegistry;
}

const LauncherPanel* launcher_panel_find(const char* id) {
    if (!id) return nullptr;
    for (const LauncherPanel* p = kPanelRegistry; p->id; ++p)
        if (std::strcmp(p->id, id) == 0) return p;
    return nullptr;
}

bool launcher_panel_available(const LauncherPanel* panel, const LauncherModel* model) {
    // Lets the result of a failed lookup be passed straight in.
    if (!panel) return false;
    return !panel->available || panel->available(model);
}

bool avail_identity(const LauncherModel* m) {
    return m->offer_nickname != 0;
}

// Disc consoles keep their saves on memory cards; the others show the panel when the game keeps
// a battery save.
bool avail_save(const LauncherModel* m) {
    // Without a profile the kind of media is unknown, so no save panel is offered.
    if (!m->profile) return false;
    return m->profile->media_kind == kMediaDisc || offers_sram(m);
}

bool avail_tpak(const LauncherModel* m) {
    if (!m->offer_transfer_pak) return false;
    const int32_t ports = launcher_model_pak_ports(m);
    // Asks the same question as the tpak panel does when it collects its ports, so the panel is
    // not offered when it would have no card to draw.
    for (int32_t port = 0; port < ports; ++port)
        if (launcher_model_tpak_enabled(m, port)) return true;
    return false;
}

bool avail_input(const LauncherModel* m) {
    // One applicable option is enough to show the panel.
    return launcher_model_multitap_available(m) || launcher_model_multitap_analog_available(m) ||
           launcher_model_virtual_stylus_available(m);
}

bool avail_system(const LauncherModel* m) {
    return launcher_model_bios_applies(m);
}

bool avail_solar(const LauncherModel* m) {
    return m->offer_solar_sensor != 0;
}

} // namespace rui

/*
 * Keeps one small menu model whose callbacks link its items to the disc selection in s_menu and to
 * the disc tray. Initialisation must run first and creates the model only when there are enough
 * discs; without it, opening, selecting and inserting return 0 and input is ignored. Opening
 * preselects the mounted disc, input goes to the model, and the model calls back to select, insert
 * or close. While the menu is open, each image request redraws it into one static buffer.
 */
#include "host/host_runtime_menu.h"

#include "host/host_disc_tray.h"
#include "host_base/host_menu_host.h"
#include "menu/runtime_ui.h"
#include "psx/ports/psx_netplay.h"
#include "savestate/api/savestate_menu.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kMenuWidth = 640;
constexpr int kMenuHeight = 480;
constexpr int kMenuPitch = kMenuWidth * 4;
// ARGB with alpha FF, so the backdrop is opaque.
constexpr uint32_t kMenuBackground = 0xFF10151C;
constexpr int kMinDiscs = 2;
constexpr size_t kStatusChars = 64;
constexpr size_t kMessageChars = 128;

struct RuntimeMenuState {
    RecompRuntimeUi* ui;
    int selected;
    char status[kStatusChars];
    char message[kMessageChars];
    int fallback_enabled = 1;
};
RuntimeMenuState s_menu;
uint32_t s_image[kMenuWidth * kMenuHeight];

// Not constant, because initialisation writes the disc count into the first item's maximum. The
// keys carry behaviour: the "media." prefix decides what can be disabled, and "media.insert"
// selects the insert action.
RecompRuntimeUiItem s_items[] = {
    {"media.disc", "Disc", "Selected disc", "Choose a disc, then select Insert disc and resume.",
     kRecompRuntimeUiRange, 1, 1, 1, nullptr, 0, nullptr},
    {"media.insert", "Disc", "Insert disc and resume",
     "Change the disc while keeping your game running.", kRecompRuntimeUiAction, 0, 0, 0, nullptr,
     0, nullptr},
    {"system.resume", "Game", "Resume", "Return to your game without changing discs.",
     kRecompRuntimeUiAction, 0, 0, 0, nullptr, 0, nullptr},
};

bool starts_with(const char* text, const char* prefix) {
    return text != nullptr && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The item is ignored because the disc range is the only entry that holds a value.
int ui_get(void*, const RecompRuntimeUiItem*, int32_t* out) {
    *out = s_menu.selected;
    return 1;
}
int ui_set(void*, const RecompRuntimeUiItem*, int32_t value) {
    return psx_runtime_menu_select_disc(value);
}
// Any action other than the insert one closes the menu, which is how Resume works.
int ui_action(void*, const RecompRuntimeUiItem* item) {
    if (item->key != nullptr && std::strcmp(item->key, "media.insert") == 0)
        return psx_runtime_menu_insert();
    psx_runtime_menu_close();
    return 1;
}
// Resume stays enabled even under netplay, so the player can leave the menu; only the disc items
// depend on the tray and the session.
int ui_enabled(void*, const RecompRuntimeUiItem* item) {
    if (!starts_with(item->key, "media.")) return 1;
    return psx_disc_tray_disc_count() >= kMinDiscs && !psx_netplay_active();
}

void set_status(const char* text) {
    std::snprintf(s_menu.status, sizeof s_menu.status, "%s", text);
}

} // namespace

void psx_runtime_menu_init() {
    if (s_menu.ui != nullptr) recomp_runtime_ui_destroy(s_menu.ui);
    // Cleared before the early return below, so a session with too few discs does not keep a
    // pointer to the destroyed model.
    s_menu.ui = nullptr;
    s_menu.selected = 0;
    s_menu.fallback_enabled = 1;
    const int count = psx_disc_tray_disc_count();
    if (count < kMinDiscs) return;
    s_items[0].max = count;
    RecompRuntimeUiDesc desc{};
    desc.title = "Game menu";
    desc.subtitle = s_menu.status;
    desc.theme = "psx";
    desc.accept_hint = "Enter / Cross";
    desc.back_hint = "Esc / Circle";
    desc.items = s_items;
    desc.item_count = sizeof s_items / sizeof s_items[0];
    desc.get = ui_get;
    desc.set = ui_set;
    desc.action = ui_action;
    desc.enabled = ui_enabled;
    s_menu.ui = recomp_runtime_ui_create(&desc);
}

int psx_runtime_menu_open() {
    if (s_menu.ui == nullptr || !s_menu.fallback_enabled || psx_netplay_active()) return 0;
    const int mounted = psx_disc_tray_mounted_disc();
    // With an empty tray the selection falls back to disc 1, the lowest value the range accepts.
    if (mounted <= 0) {
        set_status("No disc inserted");
        s_menu.selected = 1;
    } else {
        char text[kStatusChars];
        std::snprintf(text, sizeof text, "Mounted: Disc %d", mounted);
        set_status(text);
        s_menu.selected = mounted;
    }
    recomp_runtime_ui_open(s_menu.ui);
    s_menu.message[0] = '\0';
    return 1;
}

void psx_runtime_menu_close() {
    if (s_menu.ui != nullptr) recomp_runtime_ui_close(s_menu.ui);
}

int psx_runtime_menu_is_open() {
    return s_menu.ui != nullptr && recomp_runtime_ui_is_open(s_menu.ui);
}

void psx_runtime_menu_input(unsigned code, int arg) {
    if (code > kRuntimeMenuAccept || s_menu.ui == nullptr) return;
    recomp_runtime_ui_handle_input(s_menu.ui, code, 1, arg);
}

// Discs count from 1. A refused value leaves the old selection in place, and choosing the disc
// already selected also returns 1.
int psx_runtime_menu_select_disc(int disc) {
    if (!psx_runtime_menu_is_open() || disc < 1 || disc > psx_disc_tray_disc_count() ||
        psx_netplay_active())
        return 0;
    s_menu.selected = disc;
    return 1;
}

int psx_runtime_menu_selected_disc() {
    return s_menu.selected;
}

int psx_runtime_menu_insert() {
    if (!psx_runtime_menu_is_open()) return 0;
    const int r = psx_disc_tray_cycle(s_menu.selected, kDiscTrayMenu);
    if (r == kDiscTrayOk) {
        psx_runtime_menu_close();
        return 1;
    }
    // The tray is asked again after a failed change, so the status does not go on naming a disc
    // that is no longer mounted.
    if (psx_disc_tray_mounted_disc() <= 0) set_status("No disc inserted");
    // Only a failed open gets its own text; every other refusal shares the second one. The menu
    // stays open so the player can choose again.
    std::snprintf(s_menu.message, sizeof s_menu.message, "%s",
                  r == kDiscTrayOpenFailed
                      ? "Could not open that disc. Check its image files and try again."
                      : "Disc changes are unavailable in this game mode.");
    recomp_runtime_ui_set_status(s_menu.ui, s_menu.message);
    return 0;
}

RecompRuntimeUi* psx_runtime_menu_model() {
    return s_menu.ui;
}

// Turning the fallback on again only permits opening; it does not reopen a menu closed here.
void psx_runtime_menu_set_fallback_enabled(int on) {
    s_menu.fallback_enabled = on ? 1 : 0;
    if (!on) psx_runtime_menu_close();
}

// Each output pointer may be null. The returned pixels belong to the static buffer, and the next
// call while the menu is open overwrites them.
int psx_runtime_menu_overlay_image(uint32_t** pixels, int* w, int* h) {
    const bool open = psx_runtime_menu_is_open();
    if (open) {
        for (uint32_t& px : s_image)
            px = kMenuBackground;
        recomp_runtime_ui_render_argb8888(s_menu.ui, s_image, kMenuWidth, kMenuHeight, kMenuPitch);
    }
    if (pixels != nullptr) *pixels = open ? s_image : nullptr;
    if (w != nullptr) *w = open ? kMenuWidth : 0;
    if (h != nullptr) *h = open ? kMenuHeight : 0;
    return open ? 1 : 0;
}

// The first source that has an image wins, so menus are never blended; the save-state menu's
// answer is returned unchanged.
int psx_host_menu_overlay_image(uint32_t** pixels, int* w, int* h) {
    if (psx_menu_host_software_image(pixels, w, h)) return 1;
    if (psx_runtime_menu_is_open()) return psx_runtime_menu_overlay_image(pixels, w, h);
    return psx_savestate_menu_overlay_image(pixels, w, h);
}

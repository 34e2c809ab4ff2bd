#include "host/host_savestate_menu.h"

#include "host/host_events.h"
#include "host/host_input_map.h"
#include "host/host_keymap.h"
#include "host/host_local_mouse.h"
#include "host/host_loops.h"
#include "host/host_osd.h"
#include "host/host_pad_sample.h"
#include "host_base/host_session.h"
#include "mods/api/mod_netplay_profile.h"
#include "platform/platform_sdl3.h"
#include "psx/ports/psx_netplay.h"
#include "savestate/api/psx_rewind.h"
#include "savestate/api/savestate_menu.h"
#include "savestate/api/savestate_requests.h"
#include "savestate/api/savestate_slots.h"

#include <cstdio>

HostSavestateMenu g_host_savestate_menu{};

namespace {

constexpr int kLastMenuSlot = kSaveStateMenuSlots - 1;
constexpr int kClosedMs = 800;
constexpr int kRefusedMs = 1800;
constexpr int kHostOnlyMs = 1500;
constexpr int kEmptySlotMs = 1200;
constexpr unsigned kRepeatMs = 160;
constexpr int kStickThreshold = 16000;
constexpr uint16_t kPadUp = 0x10;
constexpr uint16_t kPadRight = 0x20;
constexpr uint16_t kPadDown = 0x40;
constexpr uint16_t kPadLeft = 0x80;
constexpr uint16_t kPadCircle = 0x2000;
constexpr uint16_t kPadCross = 0x4000;
constexpr uint16_t kPadSquare = 0x8000;
constexpr SDL_Keycode kKeyBackspace = 8;
constexpr SDL_Keycode kKeyReturn = 13;
constexpr SDL_Keycode kKeyEscape = 27;
constexpr SDL_Keycode kKeySpace = 32;

struct SaveStateMenuNav {
    int32_t open_key;
    int32_t ignore_toggle_release;
    int32_t key_direction;
    int32_t prev_load;
    int32_t prev_save;
    int32_t prev_cancel;
    int32_t prev_toggle;
    int32_t held_dir;
    uint32_t last_step_ms;
};
SaveStateMenuNav s_nav{};

// Pad words are active low: a clear bit is a pressed button.
bool pressed(uint16_t word, uint16_t bits) {
    return (~word & bits) != 0;
}

const char* unavailable_text() {
    if (savestate_title_blocked() || !psx_mod_netplay_savestates_supported())
        return "SAVE STATES ARE UNAVAILABLE IN THIS GAME MODE";
    if (psx_netplay_active() && !psx_netplay_is_host())
        return "ONLY THE NETPLAY HOST CAN SAVE OR LOAD";
    return nullptr;
}

void publish() {
    psx_savestate_menu_set_unavailable(unavailable_text());
    psx_savestate_menu_set_state(g_host_savestate_menu.open, g_host_savestate_menu.slot);
}

void select_slot(int slot) {
    g_host_savestate_menu.slot = slot;
    publish();
}

// Digits choose slots 1 to 10, "-" and "=" slots 11 and 12; -1 for other keys.
int slot_for_key(SDL_Keycode key) {
    if (key >= SDLK_1 && key <= SDLK_9) return static_cast<int>(key - SDLK_1);
    if (key == SDLK_0) return 9;
    if (key == SDLK_MINUS) return 10;
    if (key == SDLK_EQUALS) return kLastMenuSlot;
    return -1;
}

void menu_key_down(const SDL_KeyboardEvent& key) {
    const SDL_Keycode code = key.keysym.sym;
    if (key.repeat != 0 || static_cast<int32_t>(code) == s_nav.open_key) return;
    const int slot = slot_for_key(code);
    if (slot >= 0) {
        select_slot(slot);
    } else if (host_keymap_match_event(kHostKeySaveStateMenu, code, key.keysym.scancode,
                                       key.keysym.mod) ||
               code == kKeyEscape || code == kKeyBackspace) {
        savestate_menu_close();
    } else if (code == SDLK_LEFT || code == SDLK_UP) {
        s_nav.key_direction = -1;
    } else if (code == SDLK_RIGHT || code == SDLK_DOWN) {
        s_nav.key_direction = 1;
    } else if (code == kKeyReturn || code == kKeySpace) {
        savestate_menu_submit((key.keysym.mod & KMOD_SHIFT) != 0 ? 1 : 0);
    } else if (code == SDLK_l) {
        savestate_menu_submit(0);
    } else if (code == SDLK_s) {
        savestate_menu_submit(1);
    }
}

void menu_event(const SDL_Event& e) {
    if (host_loop_common_event(e)) return;
    if (e.type == SDL_KEYUP && static_cast<int32_t>(e.key.keysym.sym) == s_nav.open_key)
        s_nav.open_key = 0;
    else if (e.type == SDL_KEYDOWN)
        menu_key_down(e.key);
}

bool key_held(const uint8_t* keys, SDL_Scancode a, SDL_Scancode b) {
    return keys != nullptr && (keys[a] != 0 || keys[b] != 0);
}

int poll_direction(uint16_t word, int axis) {
    const uint8_t* keys = pad_keyboard_state();
    int dir = 0;
    if (s_nav.key_direction == 1 || key_held(keys, SDL_SCANCODE_RIGHT, SDL_SCANCODE_DOWN) ||
        pressed(word, kPadRight) || pressed(word, kPadDown) || axis > kStickThreshold)
        dir = 1;
    else if (s_nav.key_direction == -1 || key_held(keys, SDL_SCANCODE_LEFT, SDL_SCANCODE_UP) ||
             pressed(word, kPadUp) || pressed(word, kPadLeft) || axis < -kStickThreshold)
        dir = -1;
    s_nav.key_direction = 0;
    return dir;
}

} // namespace

void savestate_menu_toggle(unsigned key_code) {
    psx_local_mouse_reset();
    if (psx_rewind_is_open()) return;
    if (g_host_savestate_menu.open) {
        savestate_menu_close();
        return;
    }
    g_host_savestate_menu.open = 1;
    s_nav.ignore_toggle_release = 1;
    s_nav.open_key = static_cast<int32_t>(key_code);
    publish();
}

void savestate_menu_close() {
    g_host_savestate_menu.open = 0;
    s_nav.key_direction = 0;
    publish();
    host_osd_push("Save states closed", kClosedMs);
}

int savestate_menu_submit(int save) {
    const int r = savestate_submit_slot(g_host_savestate_menu.slot, save);
    if (r != 0 && g_host_savestate_menu.open) {
        g_host_savestate_menu.open = 0;
        publish();
    }
    return r;
}

int savestate_submit_slot(int slot, int save) {
    if (savestate_title_blocked() || !psx_mod_netplay_savestates_supported()) {
        host_osd_push("Save states are unavailable in this game mode", kRefusedMs);
        return 0;
    }
    const bool netplay = psx_netplay_active() != 0;
    if (slot == kQuickSaveSlot && netplay) {
        host_osd_push("Use the Save states menu during netplay", kRefusedMs);
        return 0;
    }
    if (!save && !savestate_slot_exists(slot)) {
        char text[32];
        if (slot == kQuickSaveSlot)
            std::snprintf(text, sizeof text, "No quick save exists");
        else
            std::snprintf(text, sizeof text, "Slot %d is empty", slot + 1);
        host_osd_push(text, kEmptySlotMs);
        return 0;
    }
    if (!save) savestate_input_guard_arm();
    if (!netplay) return save ? savestate_request_save(slot) : savestate_request_load(slot);
    if (psx_netplay_is_host())
        return save ? psx_netplay_request_save(slot) : psx_netplay_request_load(slot);
    host_osd_push("Save states are host-only in netplay", kHostOnlyMs);
    return 0;
}

void savestate_menu_poll_nav(unsigned now_ms) {
    const uint16_t word = host_loop_pad_word();
    const int dir = poll_direction(word, host_loop_stick_x());
    const int load = pressed(word, kPadCross);
    const int save = pressed(word, kPadSquare);
    const int toggle =
        hotkey_shortcut_down(kShortcutSaveStateMenu, g_host_hotkey_pads.hotkey_pad_save_state_menu);
    int cancel = 0;
    if (s_nav.ignore_toggle_release) {
        if (!toggle) s_nav.ignore_toggle_release = 0;
        cancel = pressed(word, kPadCircle);
    } else {
        cancel = pressed(word, kPadCircle) || (toggle && !s_nav.prev_toggle);
    }
    if (load && !s_nav.prev_load) savestate_menu_submit(0);
    if (save && !s_nav.prev_save) savestate_menu_submit(1);
    if (cancel && !s_nav.prev_cancel) savestate_menu_close();
    s_nav.prev_load = load;
    s_nav.prev_save = save;
    s_nav.prev_cancel = cancel;
    s_nav.prev_toggle = toggle;
    if (!g_host_savestate_menu.open) return;
    if (dir == 0) {
        s_nav.held_dir = 0;
    } else if (dir != s_nav.held_dir || now_ms - s_nav.last_step_ms >= kRepeatMs) {
        select_slot((g_host_savestate_menu.slot + dir + kSaveStateMenuSlots) % kSaveStateMenuSlots);
        s_nav.held_dir = dir;
        s_nav.last_step_ms = now_ms;
    }
}

void savestate_menu_host_pause_loop() {
    host_loop_enter(false);
    while (g_host_savestate_menu.open) {
        SDL_Event e;
        if (SDL_PollEvent(&e)) {
            menu_event(e);
            continue;
        }
        savestate_menu_poll_nav(static_cast<unsigned>(SDL_GetTicks()));
        rewind_pause_present();
        host_loop_pass_end();
    }
    host_loop_leave_menu();
}

void savestate_menu_reset() {
    g_host_savestate_menu.open = 0;
    g_host_savestate_menu.slot = 0;
    s_nav = SaveStateMenuNav{};
}

/*
 * Routes SDL events between binding captures and the normal interface. An event has its pointer
 * coordinates scaled, then passes the close and busy checks, then goes to a mod option capture or
 * to the model's own captures; false is returned when a capture keeps it. A captured input is
 * written to the bindings or left in the model as a pending value, after which the capture ends or
 * a map-all run moves on. The remaining functions poll instead of waiting for events: they catch
 * held pad buttons, keep mouse buttons from ImGui and correct its display size.
 */
#include "launcher_routing.h"

#include "launcher/launcher_binds.h"
#include "launcher/launcher_gamepads.h"
#include "launcher/launcher_inputs.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "launcher_statics.h"

#include <imgui.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>

namespace rui {
namespace {

// The last index of SDL's scancode table, which has 512 entries.
constexpr int kMaxScancode = 511;
constexpr int kPadEastButton = SDL_CONTROLLER_BUTTON_B;
constexpr int kPadStartButton = SDL_CONTROLLER_BUTTON_START;
constexpr int kMouseButtons = 5;
// Mouse buttons share the key slots and are stored past the last scancode: button 1 is 513, button
// 5 is 517.
constexpr int32_t kMouseBindBase = 512;
// SDL's scancodes from left Ctrl to right GUI, the eight modifier keys.
constexpr int kFirstModifierScancode = 224;
constexpr int kLastModifierScancode = 231;
constexpr int kGamepadSource = 2;
constexpr int kPadKindNone = 0;
constexpr int kPadKindButton = 1;
constexpr int kPadKindAxis = 2;
// The axis and chord bases must equal those in launcher_pad_label.h, which turns the stored codes
// back into text.
constexpr int32_t kPadAxisBase = 100;
constexpr int32_t kPadChordBase = 1000;
constexpr int kMaskBits = 32;
// On the PS1 profile: the four direction targets and their D-pad buttons, and the stick targets.
constexpr int kDirectionTargets = 4;
// Direction target n belongs to the button n places after this one, which relies on SDL's order
// up, down, left, right.
constexpr int kDpadFirstButton = SDL_CONTROLLER_BUTTON_DPAD_UP;
constexpr int kDpadLastButton = SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
constexpr int kStickTargetFirst = 16;
constexpr int kStickTargetLast = 23;
constexpr int kStickAxes = 4;
constexpr int kPsxSlots = 2;
constexpr const char* kPsxKey = "psx";
constexpr const char* kN64Key = "n64";
constexpr const char* kDensityDrivers[] = {"windows", "cocoa", "x11", "DIVE", "VMAN"};

// The mouse buttons are kept from ImGui (a capture took them).
bool s_pointer_held = false;

const char* profile_key(const LauncherModel* m) {
    return m->profile ? m->profile->binding_key : nullptr;
}

bool profile_is(const LauncherModel* m, const char* key) {
    // A model without a profile, or a profile without a key, matches no console.
    const char* k = profile_key(m);
    return k && std::strcmp(k, key) == 0;
}

// The PS1 profile keeps a primary and an alternate key per button; the others keep one.
int profile_slots(const LauncherModel* m) {
    return profile_is(m, kPsxKey) ? kPsxSlots : 1;
}

// Another console's host owns the bindings: captures go back to the model as pending values.
bool pending_capture(const LauncherModel* m) {
    return m->bindings_file_owner == 1 && !profile_is(m, kPsxKey);
}

// Counted from 0, while the binding functions are given this number plus 1.
int player(const LauncherModel* m) {
    return m->settings_tab;
}

// Runs after a player's binding has been stored or removed. In a map-all run it goes on to the
// next target instead of closing the capture.
void end_capture(LauncherModel* m) {
    if (m->map_all_active)
        launcher_model_map_all_advance(m);
    else
        launcher_model_cancel_capture(m);
}

bool any_capture(const LauncherModel* m) {
    return m->capture_active || m->hotkey_capture_active || m->camera_capture_active;
}

void scale_pointer(SDL_Event* e, float density) {
    const auto scaled = [density](Sint32 v) {
        // Rounding down treats both signs alike: at density 2, 3 becomes 1 and -3 becomes -2,
        // where a plain cast would give -1.
        return static_cast<Sint32>(std::floor(static_cast<float>(v) / density));
    };
    switch (e->type) {
    case SDL_MOUSEMOTION:
        e->motion.x = scaled(e->motion.x);
        e->motion.y = scaled(e->motion.y);
        e->motion.xrel = scaled(e->motion.xrel);
        e->motion.yrel = scaled(e->motion.yrel);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        e->button.x = scaled(e->button.x);
        e->button.y = scaled(e->button.y);
        break;
    case SDL_MOUSEWHEEL:
        e->wheel.mouseX = scaled(e->wheel.mouseX);
        e->wheel.mouseY = scaled(e->wheel.mouseY);
        break;
    default:
        break;
    }
}

bool close_request(const SDL_Event& e) {
    return e.type == SDL_QUIT ||
           (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE);
}

void clear_mod_capture() {
    s_mod_binding_capture = ModBindingCapture{};
}

// The mod option capture; true when it consumed the event.
bool mod_capture(const SDL_Event& e) {
    // Only the captured text is set here, and the capture stays open until other code takes it;
    // Escape is the one input that clears it at once.
    ModBindingCapture& c = s_mod_binding_capture;
    switch (e.type) {
    case SDL_KEYDOWN:
        // A repeat is not consumed, so a key already held down cannot bind itself.
        if (e.key.repeat) return false;
        if (e.key.keysym.sym == SDLK_ESCAPE) {
            clear_mod_capture();
        } else if (e.key.keysym.scancode >= 1 && e.key.keysym.scancode <= kMaxScancode) {
            // The key's position is stored, not its letter: scancode 4 becomes "key:4".
            c.captured = "key:" + std::to_string(e.key.keysym.scancode);
        }
        return true;
    // Releases are swallowed so that letting go of a captured input has no effect on the
    // interface.
    case SDL_KEYUP:
    case SDL_MOUSEBUTTONUP:
        return true;
    case SDL_MOUSEBUTTONDOWN:
        if (e.button.button >= 1 && e.button.button <= kMouseButtons)
            c.captured = "mouse:" + std::to_string(e.button.button);
        return true;
    case SDL_MOUSEWHEEL: {
        int amount = e.wheel.y;
        // A flipped wheel reports the opposite sign; turning it back makes "wheel:up" mean the
        // same on both settings.
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) amount = -amount;
        if (c.allow_wheel && amount != 0) c.captured = amount > 0 ? "wheel:up" : "wheel:down";
        return true;
    }
    default:
        return false;
    }
}

// Clears the binding being captured and closes that capture. Camera comes first, then hotkey, then
// the player's binding, so one press clears one binding.
void unbind(LauncherModel* m) {
    if (m->camera_capture_active) {
        launcher_binds_set_camera(m, m->camera_capture_index, 0);
        launcher_model_cancel_camera_capture(m);
        return;
    }
    if (m->hotkey_capture_active) {
        launcher_binds_set_hotkey(m, m->hotkey_capture_index, 0, 0);
        launcher_model_cancel_hk_capture(m);
        return;
    }
    if (!m->capture_active) return;
    // Shortcuts and another host's bindings are handed to the model as 0, the unbound code,
    // instead of being written to the bindings directly.
    const bool to_model = pending_capture(m) || m->capture_shortcut;
    const int p = player(m) + 1;
    if (m->capture_pad) {
        if (to_model)
            launcher_model_set_captured_pad(m, 0);
        else
            launcher_binds_set_pad_button(m, p, m->capture_button, kPadKindNone, 0, 0);
    } else if (to_model) {
        launcher_model_set_captured_key(m, 0);
    } else if (profile_slots(m) >= 2) {
        if (profile_is(m, kPsxKey))
            launcher_binds_set_button_slot(m, p, m->capture_button, m->capture_slot, 0);
        else
            launcher_binds_set_field(m, p, m->capture_button, m->capture_slot, 0, -1);
    } else {
        launcher_binds_set_button(m, p, m->capture_button, 0);
    }
    end_capture(m);
}

// Captures a shortcut as an axis, a button or a chord. Events from any pad are accepted, unlike a
// player's capture.
void shortcut_pad_capture(LauncherModel* m, const SDL_Event& e) {
    if (e.type == SDL_CONTROLLERAXISMOTION) {
        const int value = e.caxis.value;
        if (std::abs(value) < kCaptureAxisThreshold) return;
        // Axis 1 pushed to its positive side gives 100 + 2 + 1 = 103.
        launcher_model_set_captured_pad(m, kPadAxisBase + 2 * e.caxis.axis + (value > 0 ? 1 : 0));
        launcher_model_cancel_capture(m);
        return;
    }
    if (e.type != SDL_CONTROLLERBUTTONDOWN) return;
    const int button = e.cbutton.button;
    uint32_t mask = launcher_input_gamepad_button_mask(static_cast<uint32_t>(e.cbutton.which));
    // The new button is added to the polled mask so that it counts whether or not the poll already
    // shows it. The bound keeps the shift within 32 bits.
    if (button < kMaskBits) mask |= 1u << button;
    int32_t value = 0;
    if (std::popcount(mask) >= 2) {
        // Buttons 0 and 4 held together have the mask 17 and are stored as 1017.
        value = kPadChordBase + static_cast<int32_t>(mask);
    } else if (std::strcmp(settings_pad_button_label(button), "select") == 0) {
        return;
    } else {
        value = launcher_model_assist_pad_button_capture_binding(m, m->capture_button, button);
    }
    launcher_model_set_captured_pad(m, value);
    launcher_model_cancel_capture(m);
}

// The pad a player's capture listens to, or -1 for none.
int64_t capture_target_pad(const LauncherModel* m) {
    const int p = player(m);
    // An opened pad wins. Otherwise a player set to a gamepad gets the first connected pad with
    // the stored GUID, which is what `gamepad_name` is compared with.
    if (m->gamepad_instance[p] != kLauncherNoGamepad) return m->gamepad_instance[p];
    const char* guid = m->settings.gamepad_name[p];
    if (m->settings.input_source[p] != kGamepadSource || !guid[0]) return -1;
    for (int i = 0; i < g_pad_count; ++i)
        if (std::strcmp(g_pads[i].guid, guid) == 0) return g_pads[i].id;
    return -1;
}

// A pending value uses the label codes, so button 3 is handed over as 4; the bindings themselves
// take kind, index and direction separately.
void apply_pad_binding(LauncherModel* m, int kind, int index, int value) {
    if (pending_capture(m))
        launcher_model_set_captured_pad(
            m, kind == kPadKindButton ? index + 1 : kPadAxisBase + 2 * index + (value > 0 ? 1 : 0));
    else
        launcher_binds_set_pad_button(m, player(m) + 1, m->capture_button, kind, index, value);
    end_capture(m);
}

void player_pad_capture(LauncherModel* m, const SDL_Event& e) {
    SDL_JoystickID which = 0;
    if (e.type == SDL_CONTROLLERAXISMOTION)
        which = e.caxis.which;
    else if (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONUP)
        which = e.cbutton.which;
    else
        return;
    const int64_t target = capture_target_pad(m);
    // Without a pad of the player's own, PS1 and N64 ignore the event and the other profiles
    // accept any pad. Once there is one, only its events count on every profile.
    const bool strict = profile_is(m, kPsxKey) || profile_is(m, kN64Key);
    if (target < 0 && strict) return;
    if (target >= 0 && which != target) return;
    // Inputs held when the capture starts must be let go first, or they would be bound at once.
    // The event that finds the pad at rest is dropped as well.
    if (m->capture_wait_release) {
        if (launcher_input_gamepad_at_rest(static_cast<uint32_t>(which)))
            m->capture_wait_release = 0;
        return;
    }
    const bool psx = profile_is(m, kPsxKey);
    const int target_button = m->capture_button;
    if (e.type == SDL_CONTROLLERAXISMOTION) {
        const int value = e.caxis.value;
        if (std::abs(value) < kCaptureAxisThreshold) return;
        const bool stick_target =
            target_button >= kStickTargetFirst && target_button <= kStickTargetLast;
        // On PS1 the four stick axes bind only to targets 16 to 23; higher axes, such as the
        // triggers, may go to any target.
        if (psx && e.caxis.axis < kStickAxes && !stick_target) return;
        apply_pad_binding(m, kPadKindAxis, e.caxis.axis, value >= 0 ? 1 : -1);
        return;
    }
    if (e.type != SDL_CONTROLLERBUTTONDOWN) return;
    const int button = e.cbutton.button;
    if (psx) {
        const bool dpad = button >= kDpadFirstButton && button <= kDpadLastButton;
        // Each direction accepts only its own D-pad button: target 2 needs the third one, left.
        // The other targets refuse the D-pad, so a direction cannot end up on a face button.
        if (target_button >= 0 && target_button < kDirectionTargets) {
            if (button != kDpadFirstButton + target_button) return;
        } else if (dpad) {
            return;
        }
    }
    apply_pad_binding(m, kPadKindButton, button, 0);
}

void key_capture(LauncherModel* m, const SDL_Event& e) {
    const int p = player(m) + 1;
    if (e.type == SDL_MOUSEBUTTONDOWN) {
        const int b = e.button.button;
        // A mouse button needs a profile with two slots and a capture that allows it; otherwise
        // the press is ignored and the capture goes on.
        if (profile_slots(m) < 2 || !m->capture_accepts_mouse || b < 1 || b > kMouseButtons) return;
        launcher_binds_set_button_slot(m, p, m->capture_button, m->capture_slot,
                                       kMouseBindBase + b);
        end_capture(m);
        return;
    }
    if (e.type != SDL_KEYDOWN) return;
    // In a map-all run the key just bound may still be held, and its repeats would fill the
    // targets that follow.
    if (e.key.repeat && m->map_all_active) return;
    const int32_t scancode = e.key.keysym.scancode;
    // Pending values are checked before the slots because the model then receives the key and the
    // bindings must stay untouched.
    if ((m->bindings_file_owner && m->capture_shortcut) || pending_capture(m))
        launcher_model_set_captured_key(m, scancode);
    else if (profile_slots(m) >= 2 && profile_is(m, kN64Key))
        launcher_binds_set_field(m, p, m->capture_button, m->capture_slot, 1, scancode);
    else if (profile_slots(m) >= 2)
        launcher_binds_set_button_slot(m, p, m->capture_button, m->capture_slot, scancode);
    else
        launcher_binds_set_button(m, p, m->capture_button, scancode);
    end_capture(m);
}

} // namespace

// The order matters: scaling comes first so that later steps see logical coordinates, and the busy
// check precedes the captures so that nothing is bound during preparation.
bool route_event(LauncherPlatform* platform, LauncherModel* model, SDL_Event* event,
                 PreparationGate* gate) {
    // A density of 0 or less would make the division meaningless, and 1 needs none. The caller's
    // event is changed in place.
    if (platform->window_scale != 1.0f && platform->window_scale > 0.0f)
        scale_pointer(event, platform->window_scale);
    if (close_request(*event)) {
        // While busy, a close is only noted in the gate for later; other events return before
        // reaching a capture.
        if (gate->busy) {
            gate->close_requested = true;
            return true;
        }
        platform->quit_requested = true;
    } else if (gate->busy) {
        return true;
    }
    // Events the mod capture does not consume fall through to the checks below.
    if (s_mod_binding_capture.id != 0 && mod_capture(*event)) return false;
    // False is returned even if the capture ignored the event, so a click or key cannot work the
    // interface in the middle of a capture.
    if (any_capture(model)) {
        try_capture(model, *event);
        return false;
    }
    // Pad navigation stays off until a first button press outside a capture; moving a stick does
    // not arm it.
    if (event->type == SDL_CONTROLLERBUTTONDOWN || event->type == SDL_JOYBUTTONDOWN)
        s_pad_nav_armed = true;
    if (event->type == SDL_CONTROLLERBUTTONDOWN &&
        (event->cbutton.button == kPadEastButton || event->cbutton.button == kPadStartButton))
        s_pad_nudge_pressed = true;
    return true;
}

void try_capture(LauncherModel* m, const SDL_Event& e) {
    // Cancels all three kinds without asking which is active. As it is tested first, Escape itself
    // cannot be bound here.
    if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE) {
        launcher_model_cancel_capture(m);
        launcher_model_cancel_hk_capture(m);
        launcher_model_cancel_camera_capture(m);
        return;
    }
    if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_BACKSPACE && !e.key.repeat) {
        unbind(m);
        return;
    }
    if (m->camera_capture_active) {
        if (e.type != SDL_KEYDOWN) return;
        launcher_binds_set_camera(m, m->camera_capture_index, e.key.keysym.scancode);
        launcher_model_cancel_camera_capture(m);
        return;
    }
    // A player's capture takes precedence when both flags are set.
    if (m->hotkey_capture_active && !m->capture_active) {
        if (e.type != SDL_KEYDOWN) return;
        const int scancode = e.key.keysym.scancode;
        // A modifier alone is skipped and the capture waits. With Ctrl+F5, the F5 press supplies
        // the scancode and its `mod` field carries Ctrl.
        if (scancode >= kFirstModifierScancode && scancode <= kLastModifierScancode) return;
        launcher_binds_set_hotkey(m, m->hotkey_capture_index, scancode, e.key.keysym.mod);
        launcher_model_cancel_hk_capture(m);
        return;
    }
    if (!m->capture_active) return;
    if (m->capture_pad && m->bindings_file_owner && m->capture_shortcut)
        shortcut_pad_capture(m, e);
    else if (m->capture_pad)
        player_pad_capture(m, e);
    else
        key_capture(m, e);
}

// Polls the pad for what events may not show: that it has come to rest, and that a D-pad button is
// already down. It uses the player's opened pad only, without the GUID search.
void capture_frame_checks(LauncherModel* m) {
    if (!m->capture_active || !m->capture_pad) return;
    const int32_t pad = m->gamepad_instance[player(m)];
    if (pad == kLauncherNoGamepad) return;
    const auto id = static_cast<uint32_t>(pad);
    // Returns even when the pad has just come to rest, so binding starts at the next call at the
    // earliest.
    if (m->capture_wait_release) {
        if (launcher_input_gamepad_at_rest(id)) m->capture_wait_release = 0;
        return;
    }
    const int target = m->capture_button;
    // Only the PS1 direction targets are bound by polling; the rest wait for an event.
    if (target < 0 || target >= kDirectionTargets || !profile_is(m, kPsxKey)) return;
    const int button = kDpadFirstButton + target;
    // Target 1 tests the bit of the second D-pad button, down, and ignores whatever else is held.
    if (!(launcher_input_gamepad_button_mask(id) & (1u << button))) return;
    launcher_binds_set_pad_button(m, player(m) + 1, target, kPadKindButton, button, 0);
    end_capture(m);
}

bool pad_navigation_allowed(const LauncherModel* m, bool preparing) {
    // A capture or a running automap needs the pad for itself, so navigation waits until neither
    // is active and a button has armed it.
    return !preparing && !any_capture(m) && s_mod_binding_capture.id == 0 && s_automap_i < 0 &&
           s_pad_nav_armed;
}

// The hold outlasts the capture until SDL reports no mouse button down; otherwise the click just
// bound would also press the widget under the pointer. It must run after ImGui's button states
// have been filled in for the frame.
void hold_back_pointer(const LauncherModel* m) {
    if (any_capture(m) || s_mod_binding_capture.id != 0)
        s_pointer_held = true;
    else if (SDL_GetMouseState(nullptr, nullptr) == 0)
        s_pointer_held = false;
    if (!s_pointer_held) return;
    for (bool& down : ImGui::GetIO().MouseDown)
        down = false;
}

// Replaces ImGui's window size with the logical one and passes the pixel scale separately, so
// layout uses logical units. At scale 1, or without a usable size, the existing values stay.
void high_density_correction(const LauncherPlatform* p) {
    if (!p->window || p->window_scale == 1.0f || p->logical_width <= 0 || p->logical_height <= 0)
        return;
    ImGuiIO& io = ImGui::GetIO();
    // A zero size tells ImGui that there is nothing to show while minimised.
    if (SDL_GetWindowFlags(p->window) & SDL_WINDOW_MINIMIZED) {
        io.DisplaySize = ImVec2(0.0f, 0.0f);
        return;
    }
    io.DisplaySize =
        ImVec2(static_cast<float>(p->logical_width), static_cast<float>(p->logical_height));
    io.DisplayFramebufferScale = ImVec2(p->ui_scale, p->ui_scale);
    const char* driver = SDL_GetCurrentVideoDriver();
    bool known = false;
    // Entries are compared as prefixes, so a driver name may continue after them.
    for (const char* prefix : kDensityDrivers)
        known = known || (driver && std::strncmp(driver, prefix, std::strlen(prefix)) == 0);
    // On other drivers, or without keyboard focus, the mouse position ImGui already has is kept.
    if (!known || SDL_GetKeyboardFocus() != p->window) return;
    int gx = 0, gy = 0, wx = 0, wy = 0;
    SDL_GetGlobalMouseState(&gx, &gy);
    SDL_GetWindowPosition(p->window, &wx, &wy);
    // The global position less the window's origin, in logical units: 500 with the window at 100
    // and scale 2 gives 200.
    io.MousePos = ImVec2(static_cast<float>(gx - wx) / p->window_scale,
                         static_cast<float>(gy - wy) / p->window_scale);
}

// Returns SDL's button name or the launcher's own word for it; the caller must not free it. The
// shortcut capture compares the result with "select", so that word must stay the same in both
// places.
const char* settings_pad_button_label(int button) {
    const char* name =
        SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(button));
    // Codes SDL has no name for still get a visible text, so a chord's label keeps a part for each
    // button.
    if (!name || !name[0]) return "button";
    static constexpr struct {
        const char* sdl;
        const char* shown;
    } kRenames[] = {{"back", "select"},
                    {"leftstick", "l3"},
                    {"rightstick", "r3"},
                    {"leftshoulder", "l1"},
                    {"rightshoulder", "r1"}};
    for (const auto& r : kRenames)
        if (std::strcmp(name, r.sdl) == 0) return r.shown;
    return name;
}

} // namespace rui

/*
 * Turns SDL mouse and key events into time-checked events for one registered policy, and that
 * policy's answer into right stick bytes. psx_local_mouse_event() and psx_local_mouse_pad()
 * refresh the host facts, call update() so that facts and clock are current, then hand over to
 * control(), motion(), wheel() or sample(). A left click starts a capture; release() ends it,
 * while suspend() only pauses it when both capture modes are on. Both move a time floor forward,
 * so input from before the break is not taken for new input.
 */
#include "host/host_local_mouse.h"

#include "host/host_keybinds.h"
#include "host/host_osd.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace psx {

namespace {

// 250 ms: the greatest age of an accepted event, and the longest gap between two updates before
// the state counts as stale.
constexpr uint64_t kStaleNs = 250'000'000;
constexpr uint64_t kNsPerMs = 1'000'000;
constexpr uint32_t kPolicySize = 32;
constexpr uint32_t kEventSize = 32;
constexpr uint32_t kSampleSize = 16;
constexpr uint32_t kHoldRightButton = 1;
constexpr uint32_t kHoldLeftAlt = 2;
constexpr double kMaxMotion = 1e9;
constexpr double kMaxWheel = 1e6;
constexpr uint32_t kStickByteLimit = 256;
constexpr uint8_t kStickCentre = 0x80;
// Pad bits are active low: with 0xFFF7 this bit is clear, so Start is held.
constexpr uint16_t kStartBit = 0x08;
constexpr int kNoticeMs = 2000;

bool finite_within(double v, double limit) {
    return std::isfinite(v) && std::fabs(v) <= limit;
}

} // namespace

// The registration is copied, and a second one is refused until clear() has removed the first.
// installed_ has to be set before release(), because dispatch() drops events without it and the
// new policy would miss its opening Reset.
bool LocalMousePolicy::install(const PSXModMousePolicy* r) {
    if (r == nullptr || r->struct_size != kPolicySize || r->allowed == nullptr ||
        r->event == nullptr || r->sample == nullptr || installed_) {
        std::fprintf(stderr,
                     "fenwarp: local mouse policy rejected (null/invalid, struct_size %u expected "
                     "%u, or one is already registered)\n",
                     r != nullptr ? r->struct_size : 0u, kPolicySize);
        return false;
    }
    registration_ = *r;
    installed_ = true;
    release();
    return true;
}

void LocalMousePolicy::dispatch(uint32_t kind, uint64_t time_ns, double dx, double dy) {
    if (!installed_ || registration_.event == nullptr) return;
    const LocalMouseEvent e{kEventSize, kind, time_ns, dx, dy};
    registration_.event(&e);
}

// Frees the mouse and forgets the capture, but keeps left_down_ and hold_down_, which follow the
// physical buttons, and the two capture modes. The Reset goes out even when nothing was captured,
// so the policy's event function must cope with several in a row.
void LocalMousePolicy::release() {
    if (captured_ && callbacks_.capture != nullptr) callbacks_.capture(callbacks_.context, false);
    captured_ = false;
    suspended_ = false;
    capture_by_press_ = false;
    floor_ = last_update_;
    last_event_valid_ = false;
    // A hold control that is down now stays latched, so it has to come up before it can start a
    // hold in the next capture.
    hold_latched_ = hold_down_;
    hold_active_ = false;
    dispatch(kMouseEventReset, 0, 0, 0);
}

void LocalMousePolicy::reset() {
    release();
}

// Releasing first lets the old registration still receive its Reset and turns relative mode off.
// The rebuilt object keeps nothing but the callbacks, so the capture modes and the notices already
// shown are forgotten too.
void LocalMousePolicy::clear() {
    release();
    const LocalMouseCallbacks callbacks = callbacks_;
    *this = LocalMousePolicy(callbacks);
}

// Needs an installed policy and exactly 0 or 1. A change of mode frees the mouse first, so no
// capture continues under rules it did not start with.
bool LocalMousePolicy::persistent_capture(int on) {
    if ((on != 0 && on != 1) || !installed_) return false;
    release();
    persistent_ = on != 0;
    return true;
}

bool LocalMousePolicy::capture_across_transitions(int on) {
    if ((on != 0 && on != 1) || !installed_) return false;
    release();
    across_ = on != 0;
    return true;
}

// Translates the registration's number into a MouseControl. Any unknown number gives 0, which
// control() treats as having no hold control.
int LocalMousePolicy::hold_control() const {
    if (registration_.hold_control == kHoldRightButton) return kMouseRight;
    if (registration_.hold_control == kHoldLeftAlt) return kMouseLeftAlt;
    return 0;
}

bool LocalMousePolicy::capture_allowed() const {
    return host_.live && host_.focused && host_.pad_live && host_.analog;
}

// The cheap checks come first: installed_ guards the call through registration_.allowed, which is
// null before install(), and the policy is asked only when the host's own conditions hold.
bool LocalMousePolicy::allowed() const {
    return installed_ && registration_.event != nullptr && capture_allowed() &&
           !host_.right_stick_in_use && !host_.start_held &&
           registration_.allowed(host_.buttons) != 0;
}

// Persistent capture across transitions keeps a suspended capture while the pad itself stays
// usable.
bool LocalMousePolicy::transition_hold() const {
    // Start being held and a refusal by the policy are left out on purpose: those two pause a
    // capture, whereas lost focus, a lost pad or a moved right stick end it.
    return persistent_ && across_ && capture_allowed() && !host_.right_stick_in_use;
}

void LocalMousePolicy::suspend_or_release() {
    if (transition_hold())
        suspend();
    else
        release();
}

// Leaves captured_ and relative mode on. Repeated calls keep moving the floor, but only the first
// one sends a Reset, until update() clears suspended_.
void LocalMousePolicy::suspend() {
    floor_ = last_update_;
    last_event_valid_ = false;
    // Latched whether or not the control is down, so a hold does not resume by itself after the
    // pause.
    hold_latched_ = true;
    hold_active_ = false;
    if (!suspended_) dispatch(kMouseEventReset, 0, 0, 0);
    suspended_ = true;
}

// Testing now >= t first keeps the unsigned subtraction from wrapping. With now at 1000 ms, an
// event from 750 ms still passes and one from 749 ms does not; it must also not precede the floor
// or the last accepted event.
bool LocalMousePolicy::in_time(uint64_t t, uint64_t now) const {
    return now >= t && now - t <= kStaleNs && t >= floor_ &&
           (!last_event_valid_ || t >= last_event_);
}

// Takes the later time, so the order check in in_time() cannot be loosened by an older stamp.
void LocalMousePolicy::note_event_time(uint64_t t) {
    last_event_ = last_event_valid_ ? std::max(last_event_, t) : t;
    last_event_valid_ = true;
}

// Not a plain test: a time that fails also ends the capture and sends a Reset.
bool LocalMousePolicy::valid_time(uint64_t t, uint64_t now) {
    if (in_time(t, now)) {
        last_event_ = t;
        last_event_valid_ = true;
        return true;
    }
    release();
    return false;
}

void LocalMousePolicy::update(uint64_t now, const LocalMouseHost& host) {
    // A clock that ran backwards counts as stale too. The first update has nothing to compare with
    // and is not stale.
    const bool stale = updated_once_ && (now < last_update_ || now - last_update_ > kStaleNs);
    // Must be stored before release() or suspend() runs, since both copy it into the floor.
    last_update_ = now;
    updated_once_ = true;
    host_ = host;
    // A capture exists only after allowed() has passed, so registration_.allowed can be called
    // here without another installed_ check.
    if (captured_ && persistent_ && across_ && capture_allowed() && !host_.right_stick_in_use) {
        if (stale || host_.start_held || registration_.allowed(host_.buttons) == 0) {
            suspend();
            floor_ = now;
        } else if (suspended_) {
            // Resuming puts the floor at the present, so movement made during the pause does not
            // reach the policy as a jump.
            floor_ = now;
            last_event_valid_ = false;
            suspended_ = false;
        }
    } else if (stale || !allowed()) {
        release();
    }
    if (!host_.hold_bound) {
        // Rearms the notice, which is then shown once for each time the hold control becomes
        // bound.
        bound_notice_shown_ = false;
        return;
    }
    if (!bound_notice_shown_ && callbacks_.notice != nullptr)
        callbacks_.notice(callbacks_.context, "Mouse hold disabled: control is bound to P1");
    bound_notice_shown_ = true;
    // While the control is bound to P1 the latch blocks new holds, and a running hold is ended
    // here without waiting for the button to come up.
    if (captured_ && !hold_latched_) {
        hold_latched_ = true;
        if (hold_active_) {
            hold_active_ = false;
            dispatch(kMouseEventHoldEnded, 0, 0, 0);
            note_event_time(now);
        }
    }
}

bool LocalMousePolicy::control(uint64_t t, uint64_t now, int control, bool down, bool repeat) {
    if (control == kMouseLeft) {
        if (!down) {
            left_down_ = false;
            const bool by_press = capture_by_press_;
            capture_by_press_ = false;
            // With persistent capture the button may come up and the mouse stays captured.
            // Otherwise the capture lasts only as long as the left button is held.
            if (captured_ && ((persistent_ && allowed()) || transition_hold())) {
                valid_time(t, now);
                return by_press;
            }
            const bool was_captured = captured_;
            // Read before release(), which raises the floor to the last update and would make an
            // event from just before it look late.
            const bool timely = in_time(t, now);
            if (captured_ || by_press) release();
            // Lowers the floor to the button's own time so that a quick second click is kept. If
            // the button came up at 995 ms and now is 1000 ms, a press at 997 ms is still
            // accepted.
            if (was_captured && timely) floor_ = t;
            return by_press;
        }
        // Only a fresh press can capture. A click during a capture is tracked but not consumed, so
        // it stays usable as a normal bind.
        if (repeat || left_down_) return false;
        left_down_ = true;
        if (captured_ || !installed_ || !capture_allowed() || !allowed()) return false;
        if (!in_time(t, now)) {
            release();
            return false;
        }
        last_event_ = t;
        last_event_valid_ = true;
        // Suppressed before the capture is tried, so the click stays away from the binds whether
        // or not relative mode can be turned on.
        if (callbacks_.suppress != nullptr) callbacks_.suppress(callbacks_.context, kMouseLeft);
        const bool ok =
            callbacks_.capture != nullptr && callbacks_.capture(callbacks_.context, true);
        if (ok) {
            captured_ = true;
            capture_by_press_ = true;
            hold_latched_ = hold_down_;
            dispatch(kMouseEventCaptureBegan, t, 0, 0);
            return true;
        }
        // release() turns relative mode off only when captured_ is set, which it is not after a
        // failed attempt, so it is switched off here.
        if (callbacks_.capture != nullptr) callbacks_.capture(callbacks_.context, false);
        release();
        if (!failure_notice_shown_ && callbacks_.notice != nullptr)
            callbacks_.notice(callbacks_.context,
                              "Mouse capture failed; native controls remain active");
        failure_notice_shown_ = true;
        return true;
    }
    if (control != 0 && control == hold_control()) {
        const bool was_down = hold_down_;
        // Followed even without a capture, so that release() and a new capture know whether the
        // control is already down.
        hold_down_ = down;
        if (!down) {
            hold_latched_ = false;
            if (captured_ && hold_active_) {
                hold_active_ = false;
                dispatch(kMouseEventHoldEnded, 0, 0, 0);
                // A late stamp is replaced by the last update time, so ending a hold does not cost
                // the player the capture.
                note_event_time(in_time(t, now) ? t : last_update_);
            }
            return false;
        }
        // A hold begins only on a real transition from up to down. The hold control is not
        // consumed either way and still reaches the other handlers.
        if (captured_ && allowed() && !repeat && !was_down && !hold_latched_ && !host_.hold_bound) {
            if (in_time(t, now)) {
                hold_active_ = true;
                note_event_time(t);
                dispatch(kMouseEventHoldBegan, t, 0, 0);
            } else {
                release();
            }
        }
        return false;
    }
    if (control == kMouseEscape && down && captured_) {
        if (callbacks_.suppress != nullptr) callbacks_.suppress(callbacks_.context, kMouseEscape);
        release();
        return true;
    }
    return false;
}

// Makes up for a button release that did not arrive as an event. It does not invent presses, so
// polling cannot start a capture.
void LocalMousePolicy::sync_left(uint64_t now, bool down) {
    if (!down && left_down_) control(now, now, kMouseLeft, false, false);
}

void LocalMousePolicy::motion(uint64_t t, uint64_t now, double dx, double dy) {
    if (!captured_) return;
    if (!allowed()) {
        suspend_or_release();
        return;
    }
    // Drops motion queued before a resume. With the floor at 500 ms, an event from 490 ms is
    // ignored here, whereas valid_time() would end the capture over it.
    if (across_ && t < floor_) return;
    if (!finite_within(dx, kMaxMotion) || !finite_within(dy, kMaxMotion)) {
        release();
        return;
    }
    // Checked before the time, so an empty motion neither advances the event order nor ends the
    // capture.
    if (dx == 0 && dy == 0) return;
    if (valid_time(t, now)) dispatch(kMouseEventMotion, t, dx, dy);
}

// Milder than motion(): a bad value or a condition that fails is refused and the capture stays.
// Only a bad time releases it.
bool LocalMousePolicy::wheel(uint64_t t, uint64_t now, double dx, double dy) {
    if (!captured_ || !allowed()) return false;
    if (!finite_within(dx, kMaxWheel) || !finite_within(dy, kMaxWheel) || (dx == 0 && dy == 0))
        return false;
    if (!valid_time(t, now)) return false;
    dispatch(kMouseEventWheel, t, dx, dy);
    return true;
}

void LocalMousePolicy::sample(uint64_t now, uint8_t* right_x, uint8_t* right_y) {
    if (!captured_) return;
    if (!allowed()) {
        suspend_or_release();
        return;
    }
    // Starts inactive and centred, so a policy that writes nothing leaves the pad's stick as it
    // was.
    LocalMouseSample s{kSampleSize, 0, kStickCentre, kStickCentre};
    registration_.sample(now, &s);
    // The limits make the later casts to a byte lossless: 255 passes, 256 ends the capture.
    if (s.size != kSampleSize || s.active > 1 || s.x >= kStickByteLimit || s.y >= kStickByteLimit) {
        release();
        return;
    }
    if (s.active) {
        *right_x = static_cast<uint8_t>(s.x);
        *right_y = static_cast<uint8_t>(s.y);
    }
}

// ---- The program's policy ----

namespace {

SDL_Window* s_window = nullptr;

bool host_capture(void*, bool on) {
    // Without a window, turning capture off counts as done and turning it on fails.
    if (s_window == nullptr) return !on;
    return SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE) == 0;
}

int32_t keybind_control(int control) {
    if (control == kMouseEscape) return SDL_SCANCODE_ESCAPE;
    if (control == kMouseLeftAlt) return SDL_SCANCODE_LALT;
    // Mouse buttons keep their order in the bind numbering: right is 3, so it becomes
    // kControlMouseLeft + 2.
    return kControlMouseLeft + (control - kMouseLeft);
}

void host_suppress(void*, int control) {
    psx_keybinds_suppress_control(1, keybind_control(control));
}

void host_notice(void*, const char* text) {
    host_osd_push(text, kNoticeMs);
}

// Whole milliseconds scaled up, on the same clock as SDL event timestamps, so the two can be
// compared directly.
uint64_t now_ns() {
    return SDL_GetTicks() * kNsPerMs;
}

bool window_focused(SDL_Window* window) {
    if (window == nullptr) return false;
    const Uint32 flags = SDL_GetWindowFlags(window);
    return (flags & SDL_WINDOW_INPUT_FOCUS) &&
           !(flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED));
}

bool hold_bound_to_p1(int hold) {
    if (hold == 0) return false;
    const int32_t control = keybind_control(hold);
    for (int i = 0; i < kKeybindInputs; ++i)
        if (psx_keybinds_get_button(1, i) == control ||
            psx_keybinds_get_button_alt(1, i) == control)
            return true;
    return false;
}

// The facts the host knows outside a pad fold: focus and the hold binding.
LocalMouseHost refreshed_host(LocalMousePolicy& policy) {
    // Starts from the stored facts, so events that arrive between two pad calls are judged by the
    // latest pad state.
    LocalMouseHost h = policy.host();
    h.focused = window_focused(s_window);
    h.hold_bound = hold_bound_to_p1(policy.hold_control());
    return h;
}

int event_control(const SDL_Event& e) {
    if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
        if (e.key.keysym.scancode == SDL_SCANCODE_ESCAPE) return kMouseEscape;
        if (e.key.keysym.scancode == SDL_SCANCODE_LALT) return kMouseLeftAlt;
    }
    return 0;
}

bool suppressed_event(const SDL_Event& e) {
    int32_t control = 0;
    bool up = false;
    if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
        control = e.key.keysym.scancode;
        up = e.type == SDL_KEYUP;
    } else if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
        if (e.button.button < kMouseLeft || e.button.button > kMouseX2) return false;
        control = kControlMouseLeft + (e.button.button - kMouseLeft);
        up = e.type == SDL_MOUSEBUTTONUP;
    } else {
        return false;
    }
    if (!psx_keybinds_control_suppressed(1, control)) return false;
    // The release event is still swallowed but lifts the suppression, so the next press works
    // again.
    if (up) psx_keybinds_release_control(1, control);
    return true;
}

bool on_window(Uint32 window_id) {
    return s_window != nullptr && window_id == SDL_GetWindowID(s_window);
}

} // namespace

LocalMousePolicy& local_mouse_policy() {
    static LocalMousePolicy policy(
        LocalMouseCallbacks{nullptr, host_capture, host_suppress, host_notice});
    return policy;
}

} // namespace psx

using psx::local_mouse_policy;

int psx_mod_set_local_mouse_policy(const PSXModMousePolicy* policy) {
    return local_mouse_policy().install(policy) ? 1 : 0;
}

int psx_mod_set_local_mouse_persistent_capture(int on) {
    return local_mouse_policy().persistent_capture(on) ? 1 : 0;
}

int psx_mod_set_local_mouse_capture_across_transitions(int on) {
    return local_mouse_policy().capture_across_transitions(on) ? 1 : 0;
}

void psx_local_mouse_begin(SDL_Window* window, int live) {
    psx::LocalMousePolicy& policy = local_mouse_policy();
    if (!policy.installed()) return;
    // Resets while the old window is still stored; with a null window in place, host_capture()
    // would skip the SDL call and relative mode would stay on.
    if (window != psx::s_window) policy.reset();
    psx::s_window = window;
    psx::LocalMouseHost host = psx::refreshed_host(policy);
    host.live = live != 0;
    const uint64_t now = psx::now_ns();
    policy.update(now, host);
    // Polls the real button state to catch releases that were not delivered as events, first for
    // the left button and then for the hold control.
    const Uint32 mouse = SDL_GetMouseState(nullptr, nullptr);
    policy.sync_left(now, (mouse & SDL_BUTTON_LMASK) != 0);
    const int hold = policy.hold_control();
    const bool hold_down = hold == psx::kMouseLeftAlt
                               ? SDL_GetKeyboardState(nullptr)[SDL_SCANCODE_LALT] != 0
                               : hold == psx::kMouseRight && (mouse & SDL_BUTTON_RMASK) != 0;
    if (hold != 0 && !hold_down) policy.control(now, now, hold, false, false);
}

bool psx_local_mouse_event(const SDL_Event* event) {
    if (event == nullptr) return false;
    psx::LocalMousePolicy& policy = local_mouse_policy();
    const SDL_Event& e = *event;
    // Suppressions can outlast the policy, so they are still honoured and lifted with none
    // installed.
    if (!policy.installed()) return psx::suppressed_event(e);
    const uint64_t now = psx::now_ns();
    const uint64_t t = static_cast<uint64_t>(e.common.timestamp) * psx::kNsPerMs;
    policy.update(now, psx::refreshed_host(policy));
    switch (e.type) {
    case SDL_WINDOWEVENT:
        if (psx::on_window(e.window.windowID) && (e.window.event == SDL_WINDOWEVENT_HIDDEN ||
                                                  e.window.event == SDL_WINDOWEVENT_MINIMIZED ||
                                                  e.window.event == SDL_WINDOWEVENT_FOCUS_LOST))
            policy.reset();
        return false;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const int control = psx::event_control(e);
        if (control == 0 || !psx::on_window(e.key.windowID)) return psx::suppressed_event(e);
        // Both results are computed before they are combined: a short-circuit would hide an
        // already suppressed release from control(), leaving its button state wrong.
        const bool suppressed = psx::suppressed_event(e);
        const bool consumed =
            policy.control(t, now, control, e.type == SDL_KEYDOWN, e.key.repeat != 0);
        return suppressed || consumed;
    }
    case SDL_MOUSEMOTION:
        if (psx::on_window(e.motion.windowID) && e.motion.which != SDL_TOUCH_MOUSEID)
            policy.motion(t, now, e.motion.xrel, e.motion.yrel);
        return false;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const bool down = e.type == SDL_MOUSEBUTTONDOWN;
        // Touch-made clicks are ignored, and a press must be on our window, but a release counts
        // anywhere so that a drag off the window still ends. SDL's button numbers 1 to 5 equal the
        // MouseControl values.
        if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button < psx::kMouseLeft ||
            e.button.button > psx::kMouseX2 || (down && !psx::on_window(e.button.windowID)))
            return psx::suppressed_event(e);
        const bool suppressed = psx::suppressed_event(e);
        const bool consumed = policy.control(t, now, e.button.button, down, false);
        return suppressed || consumed;
    }
    case SDL_MOUSEWHEEL: {
        if (!psx::on_window(e.wheel.windowID) || e.wheel.which == SDL_TOUCH_MOUSEID) return false;
        const double sign = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0 : 1.0;
        return policy.wheel(t, now, sign * e.wheel.preciseX, sign * e.wheel.preciseY);
    }
    default:
        return false;
    }
}

void psx_local_mouse_pad(int live, int analog, uint16_t buttons, uint8_t* right_x,
                         uint8_t* right_y) {
    psx::LocalMousePolicy& policy = local_mouse_policy();
    if (!policy.installed() || right_x == nullptr || right_y == nullptr) return;
    psx::LocalMouseHost host = psx::refreshed_host(policy);
    host.pad_live = live != 0;
    host.analog = analog != 0;
    // Read before sample() can overwrite the bytes. Both must be exactly 0x80; a single 0x81
    // counts as the player using the stick and ends a capture.
    host.right_stick_in_use = *right_x != psx::kStickCentre || *right_y != psx::kStickCentre;
    host.start_held = (buttons & psx::kStartBit) == 0;
    host.buttons = buttons;
    const uint64_t now = psx::now_ns();
    policy.update(now, host);
    policy.sample(now, right_x, right_y);
}

// Clears the pad facts even with no policy installed, so no capture can start until the next
// psx_local_mouse_pad() call reports a live analog pad.
void psx_local_mouse_reset() {
    psx::LocalMousePolicy& policy = local_mouse_policy();
    if (policy.installed()) policy.reset();
    policy.host().pad_live = 0;
    policy.host().analog = 0;
}

void psx_local_mouse_clear() {
    // Has to come before the window is forgotten, since releasing the mouse needs it.
    local_mouse_policy().clear();
    psx::s_window = nullptr;
}

int psx_local_mouse_installed() {
    return local_mouse_policy().installed() ? 1 : 0;
}

/*
 * Works out what an emulated pad slot delivers for a frame, with slot 0 open to a mod's controller
 * source and pad transform. pad_ext_resolve sets the path: guard check, source or plain capture,
 * transform, then the mouse, all reached through the PadExtHost callbacks. Registrations live in
 * s_source and s_transform, and removing one leaves a pending release that hands out a single
 * neutral frame. mod_controller_source_begin_frame has to run before a new frame's sampling, or
 * the cached answer is repeated. Apart from that path, digital_pad_reader_read turns press
 * counters into button words, with the history kept in the caller's reader.
 */
#include "host/host_pad_ext.h"

#include "debug/debug_input.h"
#include "host/host_frame.h"
#include "host/host_keybinds.h"
#include "host/host_local_mouse.h"
#include "host/host_pad_sample.h"
#include "host/host_players.h"
#include "host/host_savestate_menu.h"
#include "host_base/host_frame_count.h"
#include "host_base/host_services.h"
#include "host_base/host_session.h"
#include "platform/platform_sdl3.h"
#include "psx/core/psx_cycle_accounting.h"
#include "psx/ports/psx_netplay.h"
#include "savestate/api/psx_rewind.h"
#include "savestate/api/psx_selfcheck.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// While this is 0, psx_mod_read_digital_pad resets the caller's reader and delivers no word.
uint8_t g_local_digital_reader_enabled = 0;

namespace {

// The struct sizes are written out as numbers and compared with the struct_size a mod fills in, so
// a mod built against another layout is turned away before its fields are used.
constexpr uint32_t kStateSize = 28;
constexpr uint32_t kTransformSize = 24;
constexpr uint32_t kFrameSize = 44;
constexpr uint32_t kOutputSize = 40;
constexpr uint32_t kReaderSize = 152;
constexpr uint32_t kMaxButtons = 0xFFFF;
constexpr uint32_t kMaxByte = 255;
// allowed_types has one bit per pad type, bit n for type n, so 15 is the mask with bits 0 to 3
// set; 5 (binary 101) would permit types 0 and 2.
constexpr uint32_t kAllowedTypesMax = 15;
constexpr uint32_t kReportEvery = 600;
constexpr uint32_t kReaderButtons = 16;
// The most presses of one button a reader may owe; beyond this it restarts instead of replaying a
// long backlog.
constexpr uint32_t kReaderMaxPending = 4;
constexpr int kLeftTriggerAxis = 4;
constexpr int kRightTriggerAxis = 5;
constexpr int32_t kTriggerMax = 32767;
// Half of kTriggerMax, added before the division so that it rounds to the nearest byte rather than
// down.
constexpr int32_t kTriggerRound = 16383;

// Delivered when a source has nothing usable to say. Its analog flag is 1, so a source that falls
// silent for a frame is not turned into a digital pad by that alone.
constexpr PSXModControllerState kNeutralState = {
    kStateSize, kPadReleasedWord, kStickCentre, kStickCentre, kStickCentre, kStickCentre, 1};

// The controller source of slot 0 and its answer for the current frame.
struct SourceState {
    ModControllerSource callback = nullptr;
    // Kept apart from callback: a registered source can report itself unplugged and still own the
    // slot.
    bool connected = false;
    // Set when a source is removed; the next sample consumes it and reports `released` once, so
    // buttons the source was holding do not stay down.
    bool pending_release = false;
    // True once this frame's answer is in `cached`; further samples in the frame then repeat it
    // without calling the mod again.
    bool sampled = false;
    PSXModControllerState cached = kNeutralState;
    int cached_released = 0;
    // Invalid answers since registration, which paces the log through report_due.
    uint32_t invalid = 0;
} s_source;

// The pad transform of slot 0. `registration` is meaningful only while `active` is set;
// `pending_release` asks for one neutral frame after removal.
struct TransformState {
    PSXModPadTransform registration = {};
    bool active = false;
    bool pending_release = false;
    uint32_t invalid = 0;
} s_transform;

// The first and every 600th occurrence of a rate-limited report.
bool report_due(uint32_t count) {
    return count == 1 || count % kReportEvery == 0;
}

// The fields are wider than the pad values they carry, so the ranges are checked before the values
// are narrowed to 16-bit buttons and 8-bit sticks.
bool state_valid(const PSXModControllerState& s) {
    return s.struct_size == kStateSize && s.buttons <= kMaxButtons && s.left_x <= kMaxByte &&
           s.left_y <= kMaxByte && s.right_x <= kMaxByte && s.right_y <= kMaxByte && s.analog <= 1;
}

// The type is bounded before it is used as a shift count, and it must also be one the registration
// listed in allowed_types.
bool output_valid(const PSXModPadOutput& o) {
    return o.struct_size == kOutputSize && o.buttons <= kMaxButtons && o.type <= kPadTypeNegcon &&
           (s_transform.registration.allowed_types & (1u << o.type)) != 0 && o.left_x <= kMaxByte &&
           o.left_y <= kMaxByte && o.right_x <= kMaxByte && o.right_y <= kMaxByte &&
           o.negcon_i <= kMaxByte && o.negcon_ii <= kMaxByte && o.negcon_l <= kMaxByte;
}

// Keeps the given type, so that a neutral frame lets go of the buttons without making the game see
// a different kind of pad.
PSXModPadOutput neutral_output(uint32_t type) {
    return PSXModPadOutput{kOutputSize,
                           kPadReleasedWord,
                           type,
                           kStickCentre,
                           kStickCentre,
                           kStickCentre,
                           kStickCentre,
                           0,
                           0,
                           0};
}

void neutral_sticks(PsxNetPad* pad) {
    pad->lx = pad->ly = pad->rx = pad->ry = kStickCentre;
}

// True when the pads sit on a multitap that has analog switched off; a source is then held to
// digital whatever it reports.
bool multitap_digital_only() {
    return sio_pad_on_multitap() && !sio_get_multitap_analog();
}

// Clears `valid`, which forces a restart on the next read. struct_size is put back because
// psx_mod_read_digital_pad refuses a reader without it.
void reader_reset(PSXModDigitalPadReader* reader) {
    std::memset(reader, 0, sizeof *reader);
    reader->struct_size = kReaderSize;
}

// Takes the present counters as the baseline, so presses made before this moment are not replayed.
// The 0 it returns means no word this frame; `initial_word` becomes the previous state that the
// next frame's edges are judged against.
int reader_restart(PSXModDigitalPadReader* reader, const PSXResolvedDigitalPad* resolved,
                   uint64_t frame, uint32_t initial_word) {
    reader_reset(reader);
    reader->pad_identity = resolved->generation;
    reader->last_frame = frame;
    reader->current_word = initial_word;
    reader->valid = 1;
    std::memcpy(reader->last_counter, resolved->press_count, sizeof reader->last_counter);
    return 0;
}

// ---- The host's callbacks of the resolver ----

int host_guard_active(void*) {
    return savestate_input_guard_active();
}

int host_capture_local(void*, int slot, PsxNetPad* pad, int neutral) {
    return capture_pad_slot_view(slot, pad, neutral != 0, false);
}

int host_source_sample(void*, int slot, PSXModControllerState* state, int* released) {
    return mod_controller_source_sample(slot, state, released);
}

// The frame after a source goes away: everything released and centred, but still present, with the
// type taken from the slot's own profile so that the pad is not seen as unplugged.
void host_source_release(void*, int slot, PsxNetPad* pad) {
    const int profile = assert_sio_pad_profile(slot, slot == 0 && dev_any_input_enabled());
    *pad = PsxNetPad{kPadReleasedWord,
                     kStickCentre,
                     kStickCentre,
                     kStickCentre,
                     kStickCentre,
                     profile == kPadModeAnalog ? kPadTypeAnalog : kPadTypeDigital,
                     1};
}

// Turns a source's state into the slot's pad and tells the SIO side whether it is connected and
// config capable. pad->buttons must already hold the merged buttons, because the mode policy reads
// them.
void host_source_resolve(void*, int slot, const PSXModControllerState* state, int guard,
                         PsxNetPad* pad) {
    pad->lx = static_cast<uint8_t>(state->left_x);
    pad->ly = static_cast<uint8_t>(state->left_y);
    pad->rx = static_cast<uint8_t>(state->right_x);
    pad->ry = static_cast<uint8_t>(state->right_y);
    // A disconnected source still fills in the pad, but present is 0 and the mode policy is not
    // consulted.
    if (!mod_controller_source_connected(slot)) {
        pad->buttons = static_cast<uint16_t>(state->buttons);
        pad->type = state->analog ? kPadTypeAnalog : kPadTypeDigital;
        pad->present = 0;
        sio_set_pad_connected(slot, 0);
        return;
    }
    pad->present = 1;
    const PlayerInput& p = g_players[slot];
    int configured = multitap_digital_only() ? kPadModeDigital : p.pad_mode;
    // An override other than -1 wins over both the player's setting and the multitap's digital
    // choice at this step; the multitap check below still forces the final type.
    if (g_host_pad_mode.mod_controller_mode_override[slot] != -1)
        configured = g_host_pad_mode.mod_controller_mode_override[slot];
    const PadSources sources{static_cast<uint8_t>(p.source != kPlayerSourceNone), 1,
                             static_cast<uint8_t>(dev_any_input_enabled() && slot == 0)};
    // Copied before the sticks may be centred below, so that the policy judges the real positions.
    const uint8_t sticks[4] = {pad->lx, pad->ly, pad->rx, pad->ry};
    const int mode =
        controller_policy_resolve_mode(slot, slot + 1, state->analog ? configured : kPadModeDigital,
                                       sources, p, pad->buttons, sticks);
    // Sticks are centred whenever the result is digital, so later steps never find stale
    // deflection behind a digital type.
    if (!state->analog || multitap_digital_only()) {
        pad->type = kPadTypeDigital;
        neutral_sticks(pad);
    } else {
        pad->type = mode == kPadModeAnalog ? kPadTypeAnalog : kPadTypeDigital;
        if (mode != kPadModeAnalog) neutral_sticks(pad);
    }
    // The guard acts after the type is settled: input is silenced, yet the game keeps seeing the
    // same kind of pad.
    if (guard) {
        pad->buttons = kPadReleasedWord;
        neutral_sticks(pad);
    }
    sio_set_pad_connected(slot, 1);
    const ModControllerPolicy& policy = g_host_pad_mode.mod_controller_policy[slot];
    // A policy callback decides config capability by its own flag. Without one, the source must be
    // analog and the configured mode must not be digital.
    sio_set_pad_config_capable(slot, policy.callback != nullptr
                                         ? policy.config_capable != 0
                                         : state->analog && configured != kPadModeDigital);
}

void host_mouse_reset(void*) {
    psx_local_mouse_reset();
}

void host_mouse_fold(void*, int live, int analog, uint16_t buttons, uint8_t* right_x,
                     uint8_t* right_y) {
    psx_local_mouse_pad(live, analog, buttons, right_x, right_y);
}

// Scales a trigger axis of 0..32767 to 0..255, with negative values as 0. For 16384: 16384 * 255 +
// 16383 = 4194303, and divided by 32767 that gives 128. The largest intermediate stays well inside
// 32 bits.
uint32_t trigger_byte(int32_t v) {
    if (v <= 0) return 0;
    if (v >= kTriggerMax) return kMaxByte;
    return static_cast<uint32_t>((v * static_cast<int32_t>(kMaxByte) + kTriggerRound) /
                                 kTriggerMax);
}

// Reports trigger positions for player 1's own gamepad. The outputs are zeroed first, so the early
// return leaves defined values, and a flag per trigger tells a missing axis from one at rest.
void host_extras(void*, int slot, uint32_t* flags, uint32_t* left_trigger,
                 uint32_t* right_trigger) {
    *flags = *left_trigger = *right_trigger = 0;
    const PlayerInput& p = g_players[0];
    if (slot != 0 || p.source != kPlayerSourceGamepad || p.gamepad == nullptr) return;
    *flags = kPadFrameOwnGamepad;
    if (SDL_GameControllerHasAxis(p.gamepad,
                                  static_cast<SDL_GameControllerAxis>(kLeftTriggerAxis))) {
        *flags |= kPadFrameLeftTrigger;
        *left_trigger = trigger_byte(SDL_GetGamepadAxis(p.gamepad, kLeftTriggerAxis));
    }
    if (SDL_GameControllerHasAxis(p.gamepad,
                                  static_cast<SDL_GameControllerAxis>(kRightTriggerAxis))) {
        *flags |= kPadFrameRightTrigger;
        *right_trigger = trigger_byte(SDL_GetGamepadAxis(p.gamepad, kRightTriggerAxis));
    }
}

int host_pad_transform(void*, int slot, const PSXModPadFrame* frame,
                       const PSXModPadOutput* default_output, PSXModPadOutput* output) {
    return mod_pad_transform_run(slot, frame, default_output, output);
}

// On a 0 return neither `buttons` nor `sticks` has been written, so the caller keeps what it had.
int host_pad(void*, int slot, uint16_t* buttons, uint8_t sticks[4]) {
    if (slot != 0) return 0;
    PsxNetPad view{};
    if (!capture_pad_slot_view(0, &view, false, true)) return 0;
    *buttons = view.buttons;
    sticks[0] = view.lx;
    sticks[1] = view.ly;
    sticks[2] = view.rx;
    sticks[3] = view.ry;
    return 1;
}

// A transform's axis value as a pad byte: a callback that reports success is taken as it is, so
// its values are clamped rather than wrapped.
uint8_t stick_byte(uint32_t value) {
    return static_cast<uint8_t>(std::min<uint32_t>(value, kMaxByte));
}

} // namespace

// Builds the frame the transform sees and the output it starts from, runs it, and writes the
// result back into `pad`. host->pad_transform must be set; the host_pad and host_extras callbacks
// may be null.
void pad_ext_run_transform(const PadExtHost* host, int slot, int guard, bool from_source,
                           PsxNetPad* pad) {
    PSXModPadFrame frame{kFrameSize,
                         static_cast<uint32_t>(slot),
                         pad->buttons,
                         pad->lx,
                         pad->ly,
                         pad->rx,
                         pad->ry,
                         pad->type,
                         0,
                         0,
                         0};
    const PSXModPadOutput default_output{kOutputSize, pad->buttons, pad->type, pad->lx, pad->ly,
                                         pad->rx,     pad->ry,      0,         0,       0};
    // A digital pad has centred sticks, so the frame is refilled from host_pad to give the
    // transform the host's own view. default_output keeps the digital values, which means a
    // transform that changes nothing leaves the pad as it was.
    if (pad->type == kPadTypeDigital && !from_source && !guard && host->host_pad != nullptr) {
        uint16_t buttons = 0;
        uint8_t sticks[4] = {};
        if (host->host_pad(host->user, slot, &buttons, sticks)) {
            frame.buttons = buttons;
            frame.left_x = sticks[0];
            frame.left_y = sticks[1];
            frame.right_x = sticks[2];
            frame.right_y = sticks[3];
        }
    }
    if (host->host_extras != nullptr)
        host->host_extras(host->user, slot, &frame.host_flags, &frame.left_trigger,
                          &frame.right_trigger);
    // Comes after host_extras, which assigns the flags afresh and would wipe this bit.
    if (from_source) frame.host_flags |= kPadFrameFromSource;
    if (guard) frame.left_trigger = frame.right_trigger = 0;
    PSXModPadOutput out{};
    // Any answer but 1 leaves the pad untouched.
    if (host->pad_transform(host->user, slot, &frame, &default_output, &out) != 1) return;
    // Under the guard the transform still runs and may choose the type, but what it says about
    // buttons and axes is dropped.
    if (guard) {
        out.left_x = out.left_y = out.right_x = out.right_y = kStickCentre;
        out.negcon_i = out.negcon_ii = out.negcon_l = 0;
    }
    pad->buttons = guard ? kPadReleasedWord : static_cast<uint16_t>(out.buttons);
    pad->type = static_cast<uint8_t>(out.type);
    if (pad->type == kPadTypeDigital) {
        neutral_sticks(pad);
    } else if (pad->type == kPadTypeNegcon) {
        pad->lx = stick_byte(out.left_x);
        pad->ly = stick_byte(out.negcon_l);
        pad->rx = stick_byte(out.negcon_i);
        pad->ry = stick_byte(out.negcon_ii);
    } else {
        pad->lx = stick_byte(out.left_x);
        pad->ly = stick_byte(out.left_y);
        pad->rx = stick_byte(out.right_x);
        pad->ry = stick_byte(out.right_y);
    }
}

// The initialisers are positional, so their order must follow the members of PadExtHost. The user
// pointer is null because these callbacks ignore it.
const PadExtHost* pad_ext_host_table() {
    static const PadExtHost table{nullptr,
                                  host_guard_active,
                                  host_capture_local,
                                  host_source_sample,
                                  host_source_release,
                                  host_source_resolve,
                                  host_mouse_reset,
                                  host_mouse_fold,
                                  host_extras,
                                  host_pad_transform,
                                  host_pad};
    return &table;
}

// Resolves one slot; 0 means there is no pad to deliver. capture_local is required, and
// source_release and source_resolve are too once source_sample is set; the remaining callbacks may
// be null.
int pad_ext_resolve(const PadExtHost* host, int slot, PsxNetPad* pad) {
    if (host == nullptr || pad == nullptr) return 0;
    const int guard = host->guard_active != nullptr ? host->guard_active(host->user) : 0;
    const auto mouse_reset = [&] {
        if (slot == 0 && host->mouse_reset != nullptr) host->mouse_reset(host->user);
    };
    bool from_source = false;
    PSXModControllerState state{};
    int released = 0;
    if (host->source_sample != nullptr &&
        host->source_sample(host->user, slot, &state, &released)) {
        // A release frame skips the transform and the mouse, so nothing can press a button again
        // in the very frame meant to let go.
        if (released) {
            host->source_release(host->user, slot, pad);
            mouse_reset();
            return 1;
        }
        // Local buttons are merged into the source's. The pad word is active low, so AND keeps a
        // press from either side: 0xFFFE & 0xFFF7 = 0xFFF6 has both buttons down. Local sticks are
        // not merged.
        PsxNetPad local{};
        if (host->capture_local(host->user, slot, &local, guard)) state.buttons &= local.buttons;
        *pad = PsxNetPad{static_cast<uint16_t>(state.buttons),
                         kStickCentre,
                         kStickCentre,
                         kStickCentre,
                         kStickCentre,
                         kPadTypeDigital,
                         1};
        host->source_resolve(host->user, slot, &state, guard, pad);
        from_source = true;
    } else if (!host->capture_local(host->user, slot, pad, guard)) {
        mouse_reset();
        return 0;
    }
    // Runs after the source so that it sees the resolved pad, and before the mouse so that the
    // mouse is folded into the final type.
    if (host->pad_transform != nullptr) pad_ext_run_transform(host, slot, guard, from_source, pad);
    if (slot == 0) {
        if (guard || pad->type == kPadTypeNegcon)
            mouse_reset();
        else if (host->mouse_fold != nullptr)
            host->mouse_fold(host->user, pad->present, pad->type != kPadTypeDigital, pad->buttons,
                             &pad->rx, &pad->ry);
    }
    return 1;
}

// Live means that every flag in the context is zero; null is not live.
int pad_ext_live(const PadLiveContext* c) {
    if (c == nullptr) return 0;
    // Walks the struct as an array, so PadLiveContext must hold int32_t flags only, with
    // override_active first. A flag added in that form is covered without a change here.
    const int32_t* flags = &c->override_active;
    for (size_t i = 0; i < sizeof *c / sizeof *flags; ++i)
        if (flags[i] != 0) return 0;
    return 1;
}

// Gathers the conditions that take input away from the local player. A negative pad_override means
// there is none, hence the -1 some callers pass.
PadLiveContext pad_live_context(int pad_override) {
    return PadLiveContext{pad_override >= 0,
                          g_host_session.headless,
                          psx_netplay_active(),
                          psx_netplay_is_resimulating(),
                          psx_selfcheck_input_locked(),
                          psx_selfcheck_resim_active(),
                          g_cycle_accounting.g_psx_render_pass_active,
                          g_host_savestate_menu.open,
                          psx_rewind_is_open(),
                          savestate_input_guard_active(),
                          psx_host_ui_capture_active()};
}

int local_mouse_live(int pad_override) {
    const PadLiveContext context = pad_live_context(pad_override);
    return pad_ext_live(&context);
}

// Installs, replaces or, with null, removes the source of slot 0. A new source starts out
// connected, and clearing `sampled` makes it count at once even if the old one was already sampled
// this frame.
int psx_mod_set_controller_source(int slot, ModControllerSource source) {
    if (slot != 0) return 0;
    // Only removal of an actual source asks for a release. Repeating the removal neither adds a
    // second one nor cancels the first.
    if (source == nullptr && s_source.callback != nullptr) s_source.pending_release = true;
    // A replacement supplies its own state, so the release owed for the previous source is
    // dropped.
    if (source != nullptr) s_source.pending_release = false;
    s_source.callback = source;
    s_source.connected = source != nullptr;
    s_source.sampled = false;
    s_source.cached = kNeutralState;
    s_source.cached_released = 0;
    s_source.invalid = 0;
    return 1;
}

// Refused while no source is registered; a later registration sets the flag back to connected
// anyway.
int psx_mod_set_controller_source_connected(int slot, int connected) {
    if (slot != 0 || s_source.callback == nullptr || (connected != 0 && connected != 1)) return 0;
    s_source.connected = connected != 0;
    return 1;
}

int mod_controller_source_connected(int slot) {
    return slot == 0 && s_source.callback != nullptr && s_source.connected;
}

int mod_controller_source_present(int slot) {
    return slot == 0 && s_source.callback != nullptr;
}

// Goes through the normal removal, so an installed source still gets its release frame.
void mod_controller_source_reset() {
    psx_mod_set_controller_source(0, nullptr);
}

// Marks the answer as stale and leaves the calling to the first sample of the frame.
void mod_controller_source_begin_frame() {
    s_source.sampled = false;
}

// Returns 1 while a source owns the slot, even when it gave nothing usable and neutral is
// delivered. After a removal it returns 1 for the release frame only: the cached answer serves the
// rest of that frame, and the next begin_frame ends it.
int mod_controller_source_sample(int slot, PSXModControllerState* state, int* released) {
    if (released != nullptr) *released = 0;
    if (slot != 0 || state == nullptr ||
        (s_source.callback == nullptr && !s_source.sampled && !s_source.pending_release))
        return 0;
    if (!s_source.sampled) {
        PSXModControllerState s = kNeutralState;
        int rel = 0;
        if (s_source.pending_release) {
            s_source.pending_release = false;
            rel = 1;
        } else if (s_source.callback != nullptr) {
            PSXModControllerState answer = kNeutralState;
            // A zero return leaves `s` neutral without counting as invalid.
            if (s_source.callback(&answer)) {
                if (!state_valid(answer)) {
                    ++s_source.invalid;
                    if (report_due(s_source.invalid))
                        std::fprintf(stderr,
                                     "fenwarp: mod controller source (player %u) returned an "
                                     "invalid state (struct_size %u, expected %u; buttons 0x%x "
                                     "lx %u ly %u rx %u ry %u analog %u); delivering neutral (%u "
                                     "so far)\n",
                                     0u, answer.struct_size, kStateSize, answer.buttons,
                                     answer.left_x, answer.left_y, answer.right_x, answer.right_y,
                                     answer.analog, s_source.invalid);
                } else {
                    s = answer;
                    // A digital state may carry leftover stick values; centring them here keeps
                    // them out of the cache.
                    if (!s.analog) s.left_x = s.left_y = s.right_x = s.right_y = kStickCentre;
                }
            }
        }
        s_source.cached = s;
        s_source.cached_released = rel;
        s_source.sampled = true;
    }
    *state = s_source.cached;
    if (released != nullptr) *released = s_source.cached_released;
    return 1;
}

// Registers the transform of slot 0, or removes it when `r` is null. A rejected registration
// returns 0 and leaves the earlier one running.
int psx_mod_set_pad_transform(int slot, const PSXModPadTransform* r) {
    if (slot != 0) return 0;
    if (r == nullptr) {
        mod_pad_transform_reset();
        return 1;
    }
    // initial_type is bounded before it serves as a shift count, and it must be among the allowed
    // types.
    const bool ok = r->struct_size == kTransformSize && r->callback != nullptr &&
                    r->allowed_types >= 1 && r->allowed_types <= kAllowedTypesMax &&
                    r->initial_type <= kPadTypeNegcon &&
                    (r->allowed_types & (1u << r->initial_type)) != 0;
    if (!ok) {
        std::fprintf(stderr,
                     "fenwarp: mod pad transform (player %u) rejected: struct_size %u (expected "
                     "%u), callback %s, allowed_types 0x%x, initial_type %u\n",
                     static_cast<unsigned>(slot), r->struct_size, kTransformSize,
                     r->callback != nullptr ? "set" : "NULL", r->allowed_types, r->initial_type);
        return 0;
    }
    // The struct is copied, so the caller's own need not outlive this call.
    s_transform.registration = *r;
    s_transform.active = true;
    s_transform.pending_release = false;
    s_transform.invalid = 0;
    return 1;
}

// Returns whether a transform was active. A second reset finds nothing active and leaves a release
// that is still owed in place.
int mod_pad_transform_reset() {
    const bool was = s_transform.active;
    if (was) s_transform.pending_release = true;
    s_transform.active = false;
    s_transform.registration = {};
    return was ? 1 : 0;
}

int mod_pad_transform_initial_type(int slot) {
    return slot == 0 && s_transform.active ? static_cast<int>(s_transform.registration.initial_type)
                                           : -1;
}

// Returns 1 when `output` was written, and 0 when the pad should go on unchanged.
int mod_pad_transform_run(int slot, const PSXModPadFrame* frame,
                          const PSXModPadOutput* default_output, PSXModPadOutput* output) {
    if (slot != 0 || frame == nullptr || output == nullptr) return 0;
    if (!s_transform.active) {
        // The first run after a removal gives neutral once, so buttons the transform had pressed
        // are let go; later runs return 0.
        if (!s_transform.pending_release) return 0;
        s_transform.pending_release = false;
        *output = neutral_output(frame->type);
        return 1;
    }
    // The callback edits a copy that starts from the default output, so fields it does not touch
    // keep the pad's values and `output` never receives a rejected result.
    PSXModPadOutput working = default_output != nullptr ? *default_output
                                                        : PSXModPadOutput{kOutputSize,
                                                                          frame->buttons,
                                                                          frame->type,
                                                                          frame->left_x,
                                                                          frame->left_y,
                                                                          frame->right_x,
                                                                          frame->right_y,
                                                                          0,
                                                                          0,
                                                                          0};
    // A zero return takes the working copy without the range check, which is why
    // pad_ext_run_transform clamps the axes. A nonzero return has to pass output_valid, or neutral
    // of the frame's own type is delivered.
    if (s_transform.registration.callback(frame, &working) == 0 || output_valid(working)) {
        *output = working;
        return 1;
    }
    ++s_transform.invalid;
    if (report_due(s_transform.invalid))
        std::fprintf(stderr,
                     "fenwarp: mod pad transform (player %u) returned an invalid frame "
                     "(struct_size %u, type %u, buttons 0x%x); delivering neutral (%u so far)\n",
                     0u, working.struct_size, working.type, working.buttons, s_transform.invalid);
    *output = neutral_output(frame->type);
    return 1;
}

// Reads the local player's sticks past any source or transform. The sticks are centred first, so a
// caller that ignores a 0 return still gets a resting position.
int psx_mod_read_local_pad_sticks(int slot, uint8_t sticks[4]) {
    if (sticks == nullptr) return 0;
    sticks[0] = sticks[1] = sticks[2] = sticks[3] = kStickCentre;
    // Refused during netplay and resimulation, where a value read from this machine's devices has
    // no counterpart on the other side.
    if (slot != 0 || psx_netplay_active() || psx_netplay_is_resimulating()) return 0;
    const PlayerInput& p = g_players[0];
    const bool dev = dev_any_input_enabled();
    if (p.source == kPlayerSourceKeyboard ||
        (p.source == kPlayerSourceGamepad && p.gamepad != nullptr)) {
        pad_sticks_for(p, 1, sticks);
        return 1;
    }
    if (!dev) return 0;
    // With no device assigned, the keyboard fills the sticks first and the development controllers
    // then work on the same array.
    psx_keybinds_sticks(pad_keyboard_state(), 1, sticks);
    dev_any_controller_sticks(sticks);
    return 1;
}

// Gives the reader the word for `frame`, with set bits for pressed buttons. Each counted press
// gets its own down edge, even when several fell between two frames. With two quick taps and the
// button already up, pending is 2 and the frames read down, up, down, up. `word` is written only
// when the result is 1.
int digital_pad_reader_read(PSXModDigitalPadReader* reader, const PSXResolvedDigitalPad* resolved,
                            uint64_t frame, uint32_t initial_word, uint32_t* word) {
    // History holds only for the same pad and for the same or the next frame. After a skipped
    // frame the counters could not be matched to frames, so the reader starts over.
    const bool continues = reader->valid && reader->pad_identity == resolved->generation &&
                           (frame == reader->last_frame || frame == reader->last_frame + 1);
    if (!continues) return reader_restart(reader, resolved, frame, initial_word);
    // Reading again within a frame repeats the word without using up a press.
    if (frame == reader->last_frame) {
        *word = reader->current_word;
        return 1;
    }
    uint32_t diff[kReaderButtons];
    for (uint32_t b = 0; b < kReaderButtons; ++b) {
        // A counter that went backwards wraps to a huge difference and restarts the reader. diff
        // is tested alone first, since adding pending to such a value could wrap back under the
        // limit. With 3 pending, 2 new presses make 5 and restart as well.
        diff[b] = resolved->press_count[b] - reader->last_counter[b];
        if (diff[b] > kReaderMaxPending || reader->pending[b] + diff[b] > kReaderMaxPending)
            return reader_restart(reader, resolved, frame, initial_word);
    }
    uint32_t next = 0;
    // A separate pass, so no counter is taken over until all sixteen buttons have passed the
    // limit.
    for (uint32_t b = 0; b < kReaderButtons; ++b) {
        const uint32_t bit = 1u << b;
        reader->pending[b] += diff[b];
        reader->last_counter[b] = resolved->press_count[b];
        const bool held = (resolved->held_mask & bit) != 0;
        if (reader->current_word & bit) {
            // A button that was down stays down only if it is held and no further press waits.
            // Otherwise it reads as up for one frame, so that the waiting press shows as a new
            // edge.
            if (held && reader->pending[b] == 0) next |= bit;
        } else if (reader->pending[b] > 0) {
            --reader->pending[b];
            next |= bit;
        } else if (held) {
            // Held without a counted press, as when the reader restarted while the button was
            // down.
            next |= bit;
        }
    }
    reader->current_word = next;
    reader->last_frame = frame;
    *word = next;
    return 1;
}

// Serves a word only when slot 0 is driven by the plain local digital pad. In other cases the
// reader is reset, so that presses made meanwhile are not replayed later. A reader of the wrong
// size is refused untouched, since writing to it could overrun the caller's memory.
int psx_mod_read_digital_pad(int slot, PSXModDigitalPadReader* reader, uint32_t initial_word,
                             uint32_t* word) {
    if (reader == nullptr || word == nullptr || reader->struct_size != kReaderSize) return 0;
    // Injected or overridden input does not come from the local counters, so they would not match
    // what the game receives.
    if (g_host_frame.digital_pad_injected_frame || debug_server_get_input_override() >= 0) {
        reader_reset(reader);
        return 0;
    }
    const PadLiveContext context = pad_live_context(-1);
    // Each condition rules out something that changes the pad after the counters: a mouse, a
    // multitap, a source, a transform, or a mode policy or override.
    if (slot == 0 && g_local_digital_reader_enabled && pad_ext_live(&context) &&
        !psx_local_mouse_installed() && !sio_get_multitap() && !mod_controller_source_present(0) &&
        mod_pad_transform_initial_type(0) < 0 &&
        g_host_pad_mode.mod_controller_policy[0].callback == nullptr &&
        g_host_pad_mode.mod_controller_mode_override[0] == -1) {
        PSXResolvedDigitalPad resolved{};
        if (sio_get_resolved_digital_pad(0, &resolved))
            return digital_pad_reader_read(reader, &resolved, s_frame_count, initial_word, word);
    }
    reader_reset(reader);
    return 0;
}

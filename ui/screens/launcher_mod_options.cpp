/*
 * Draws one widget per mod option and turns a finished edit into the option's text form. The two
 * entry points, for features and for packages, push the option's id, let option_widget choose the
 * control by type, and pass the resulting text to the provider's setter. Edits that last several
 * frames live in static state: a map of integers, one shared text buffer and one binding capture,
 * told apart by ImGui ID. Callers therefore need a stable id scope around each option, and
 * mod_option_widgets_reset drops that state.
 */
#include "launcher_mod_options.h"

#include "launcher/launcher_model.h"
#include "launcher_audio_panel.h"
#include "launcher_mod_errors.h"
#include "launcher_mod_list.h"
#include "launcher_mod_option_rules.h"
#include "launcher_mod_slots.h"
#include "launcher_statics.h"
#include "launcher_widgets.h"
#include "platform/platform_sdl3.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>

namespace rui {
namespace {

constexpr uint32_t kModOptionText = 3;
constexpr float kControlX = 260.0f;
constexpr float kControlWidth = 230.0f;
constexpr float kSlotWidth = 120.0f;
constexpr float kDescriptionWrap = 420.0f;
constexpr int kBindingSlots = 3;
constexpr int kMaxScancode = 511;
constexpr int kMouseButtons = 5;
constexpr size_t kValueBytes = 128;
constexpr size_t kCaptionBytes = 64;
constexpr size_t kTipBytes = 256;
// Beyond these a double cannot hold every integer, or a slider's range overflows.
constexpr int64_t kDoubleExact = int64_t{1} << 53;
// A slider range from -2^62 to 2^62 - 1 spans 2^63 - 1, the largest difference an int64 can hold.
constexpr int64_t kSliderLimit = int64_t{1} << 62;
constexpr const char* kNone = "none";
constexpr const char* kMouseNames[kMouseButtons] = {"Left mouse", "Middle mouse", "Right mouse",
                                                    "Mouse X1", "Mouse X2"};

// An integer being edited, together with the option text it was last taken from. The text tells a
// change made elsewhere from the user's unfinished edit.
struct ModIntegerEditState {
    int64_t value = 0;
    std::string synced_text;
};

// Keyed by the widget's ImGui ID. Entries stay until mod_option_widgets_reset clears the map.
std::unordered_map<ImGuiID, ModIntegerEditState> s_integer_edits;
// One buffer serves all text options, because ImGui has one active item at a time; s_text_owner
// holds the ID of the field being edited, or 0.
char s_text_edit[kValueBytes] = {};
ImGuiID s_text_owner = 0;

void copy_out(char* out, size_t out_size, const char* text) {
    std::snprintf(out, out_size, "%s", text ? text : "");
}

void label_then_control(const RecompLauncherCModOption& o) {
    ImGui::AlignTextToFramePadding();
    ui_text(o.label);
    ImGui::SameLine(kControlX);
    ImGui::SetNextItemWidth(kControlWidth);
}

// Picks out the single option that may be drawn as the audio buffer slider. The integer widget
// also compares its range and step before it does so.
bool is_audio_buffer(const RecompLauncherCModFeature& f, const RecompLauncherCModOption& o) {
    return std::strcmp(f.package_id, "psx.audio.low-latency") == 0 &&
           std::strcmp(f.id, "low-latency-audio") == 0 && std::strcmp(o.id, "target_ms") == 0;
}

bool draw_boolean(const RecompLauncherCModOption& o, char* out, size_t out_size) {
    // Any text other than exactly "true" shows as unchecked, and a click then writes "true".
    bool on = std::strcmp(o.value, "true") == 0;
    const bool toggled = ui_checkbox("##bool", &on);
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ui_text(o.label);
    if (toggled) copy_out(out, out_size, on ? "true" : "false");
    return toggled;
}

// Whose option a widget edits: a feature's, or the package's own when `feature_id` is null.
struct OptionOwner {
    const char* package_id;
    const char* feature_id;
};

// Reads choice `i` from the slot that fits the owner. The record is cleared first, and a null slot
// answers false just like a failed read, so callers can simply skip the entry.
bool read_choice(const RecompLauncherCModProvider* p, const OptionOwner& owner,
                 const RecompLauncherCModOption& o, int i, RecompLauncherCModChoice* c) {
    *c = RecompLauncherCModChoice{};
    if (owner.feature_id) {
        const auto get = mod_slot<LauncherModFeatureChoiceGetFn>(p->feature_choice_get);
        return get && get(p->context, owner.package_id, owner.feature_id, o.id, i, c) != 0;
    }
    const auto get = mod_slot<LauncherModChoiceGetFn>(p->choice_get);
    return get && get(p->context, owner.package_id, o.id, i, c) != 0;
}

bool choice_combo(const char* id, const RecompLauncherCModProvider* p, const OptionOwner& owner,
                  const RecompLauncherCModOption& o, char* out, size_t out_size);

// Draws the option's widget; true with the new value in `out` when a change is to be committed.
bool option_widget(const RecompLauncherCModProvider* p, const OptionOwner& owner,
                   const RecompLauncherCModOption& o, bool audio_buffer, char* out,
                   size_t out_size) {
    switch (o.type) {
    case kLauncherModOptionBoolean:
        return draw_boolean(o, out, out_size);
    case kLauncherModOptionChoice:
        label_then_control(o);
        return p && choice_combo("##choice", p, owner, o, out, out_size);
    case kModOptionText:
        return draw_mod_text_option(o, out, out_size);
    case kLauncherModOptionBinding:
        return draw_mod_binding_option(o, out, out_size);
    // Integers and types without a case of their own both end here.
    default:
        return draw_mod_integer_option(o, out, out_size, audio_buffer);
    }
}

// Must directly follow the widget, since the hover test applies to the last item drawn.
void option_tooltip(const RecompLauncherCModOption& o) {
    if (o.description[0] && ImGui::IsItemHovered()) {
        const char* lines[] = {o.description};
        ui_tooltip_wrapped(lines, 1, kDescriptionWrap);
    }
}

bool choice_combo(const char* id, const RecompLauncherCModProvider* p, const OptionOwner& owner,
                  const RecompLauncherCModOption& o, char* out, size_t out_size) {
    auto read = [&](int i, RecompLauncherCModChoice* c) { return read_choice(p, owner, o, i, c); };
    // Stays the raw value when no readable choice matches, so a value that is no longer offered is
    // still visible.
    std::string preview = o.value;
    for (int i = 0; i < o.choice_count; ++i) {
        RecompLauncherCModChoice c;
        if (read(i, &c) && std::strcmp(c.value, o.value) == 0) {
            preview = c.label[0] ? c.label : c.value;
            break;
        }
    }
    // The preview is the package's text: drawn over the frame as data, not through ImGui's label.
    const bool open = ui_combo_begin(id, "", ImGuiComboFlags_None);
    const ImVec2 a = ImGui::GetItemRectMin();
    const ImVec2 b = ImGui::GetItemRectMax();
    const ImGuiStyle& style = ImGui::GetStyle();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The clip stops one frame height before the right edge, which keeps a long preview off the
    // combo's arrow.
    dl->PushClipRect(a, ImVec2(b.x - ImGui::GetFrameHeight(), b.y), true);
    dl->AddText(ImVec2(a.x + style.FramePadding.x, a.y + style.FramePadding.y),
                ImGui::GetColorU32(ImGuiCol_Text), preview.c_str());
    dl->PopClipRect();
    text_recorder_note(preview.c_str(), false);
    bool changed = false;
    if (open) {
        for (int i = 0; i < o.choice_count; ++i) {
            RecompLauncherCModChoice c;
            if (!read(i, &c)) continue;
            const bool selected = std::strcmp(c.value, o.value) == 0;
            // The index separates choices whose captions are equal.
            ImGui::PushID(i);
            if (ui_data_selectable(c.label[0] ? c.label : c.value, selected)) {
                copy_out(out, out_size, c.value);
                changed = true;
            }
            if (selected) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    return changed;
}

} // namespace

bool draw_mod_choice_combo(const char* id, const RecompLauncherCModProvider* p,
                           const RecompLauncherCModFeature& f, const RecompLauncherCModOption& o,
                           char* out, size_t out_size) {
    return choice_combo(id, p, OptionOwner{f.package_id, f.id}, o, out, out_size);
}

namespace {

// The slots of a binding value: up to three pieces (the rest ignored), missing ones "none".
void split_slots(const char* value, std::string slots[kBindingSlots]) {
    const std::string v = value;
    size_t start = 0;
    int i = 0;
    // "key:4,wheel:up" fills slots 0 and 1 and leaves the loop at the missing comma; slot 2 then
    // becomes "none". In "a,b,c,d" the loop ends after "c".
    while (i < kBindingSlots) {
        const size_t comma = v.find(',', start);
        slots[i++] =
            v.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    for (; i < kBindingSlots; ++i)
        slots[i] = kNone;
}

// The slots joined by ",", trailing "none" slots dropped (slot 0 always kept).
std::string join_slots(const std::string slots[kBindingSlots]) {
    int keep = kBindingSlots;
    // Only the tail is trimmed, since a piece's position is its slot: "none", "key:4", "none"
    // becomes "none,key:4". Dropping the leading "none" would move the key to slot 0.
    while (keep > 1 && slots[keep - 1] == kNone)
        --keep;
    std::string out = slots[0];
    for (int i = 1; i < keep; ++i)
        out += "," + slots[i];
    return out;
}

void cancel_binding_capture() {
    s_mod_binding_capture = ModBindingCapture{};
}

} // namespace

const char* mod_binding_caption(const char* slot, char* out, size_t out_size) {
    const std::string s = slot ? slot : "";
    // The slot's own text is the fallback, so a binding in an unknown form or with a number out of
    // range is shown as it is stored.
    const char* caption = s.c_str();
    // 0 when the slot is not of that kind or its number is unreadable.
    const int64_t mouse =
        s.starts_with("mouse:") ? mod_option_parse_int(s.c_str() + 6).value_or(0) : 0;
    const int64_t key = s.starts_with("key:") ? mod_option_parse_int(s.c_str() + 4).value_or(0) : 0;
    if (s.empty() || s == kNone)
        caption = "Add...";
    else if (s == "wheel:up")
        caption = "Wheel up";
    else if (s == "wheel:down")
        caption = "Wheel down";
    else if (s != "mouse:" && mouse >= 1 && mouse <= kMouseButtons)
        caption = kMouseNames[mouse - 1];
    else if (s != "key:" && key >= 1 && key <= kMaxScancode) {
        const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(key));
        if (name && name[0]) caption = name;
    }
    // `caption` may point into the local string `s`, so it is copied out before returning; the
    // caller gets its own buffer back.
    copy_out(out, out_size, caption);
    return out;
}

namespace {

// Whether a control's change is finished: released, left, or made by a single press.
bool finished(bool changed) {
    // The second half covers a change made by a single press that leaves no item active, for which
    // the first test alone might not report an end.
    return ImGui::IsItemDeactivatedAfterEdit() || (changed && !ImGui::IsItemActive());
}

} // namespace

bool rui_mod_integer_control(int64_t* value, int64_t minimum, int64_t maximum, int64_t step,
                             bool slider, int64_t divisor, bool* commit) {
    // Decimal slider: the integer is shown divided by `divisor`. The bounds must lie within the
    // range where a double holds every integer, or values would shift on the way back.
    if (slider && divisor >= 2 && minimum > -kDoubleExact && maximum < kDoubleExact) {
        char format[kCaptionBytes];
        mod_option_slider_format(divisor, format, sizeof(format));
        const double scale = static_cast<double>(divisor);
        double shown = static_cast<double>(*value) / scale;
        const double lo = static_cast<double>(minimum) / scale;
        const double hi = static_cast<double>(maximum) / scale;
        const bool changed = ImGui::SliderScalar("##integer", ImGuiDataType_Double, &shown, &lo,
                                                 &hi, format, ImGuiSliderFlags_AlwaysClamp);
        *commit = finished(changed);
        text_recorder_note("##integer", true);
        // Rounded, not truncated: with divisor 100, a shown 1.15 times 100 is slightly below 115
        // in a double, and truncation would store 114.
        if (changed) *value = static_cast<int64_t>(std::llround(shown * scale));
        return changed;
    }
    // The number field takes over when no slider is wanted, when a decimal slider failed the
    // exactness test above, or when the range is too wide for an int64 slider. It edits the
    // undivided integer.
    if (!slider || divisor >= 2 || minimum < -kSliderLimit || maximum > kSliderLimit - 1) {
        const bool changed = ui_number_field("##integer", value, minimum, step, commit);
        text_recorder_note("##integer", true);
        return changed;
    }
    const bool changed =
        ImGui::SliderScalar("##integer", ImGuiDataType_S64, value, &minimum, &maximum, "%lld");
    *commit = finished(changed);
    text_recorder_note("##integer", true);
    return changed;
}

bool draw_mod_text_option(const RecompLauncherCModOption& o, char* out, size_t out_size) {
    label_then_control(o);
    const ImGuiID id = ImGui::GetID("##text");
    // While no edit is under way the buffer is refilled from the option on every draw. The owner's
    // draw skips this, otherwise each frame would wipe what the user has typed.
    if (s_text_owner != id) copy_out(s_text_edit, sizeof(s_text_edit), o.value);
    ImGui::InputText("##text", s_text_edit, sizeof(s_text_edit));
    text_recorder_note("##text", true);
    if (ImGui::IsItemActivated()) s_text_owner = id;
    bool commit = false;
    // The text is handed over once, when the field is left after an edit, and not on each
    // keystroke.
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        copy_out(out, out_size, s_text_edit);
        commit = true;
    }
    // Released after the commit has copied the buffer. The ID test keeps a field from clearing
    // another field's ownership.
    if (ImGui::IsItemDeactivated() && s_text_owner == id) s_text_owner = 0;
    return commit;
}

bool draw_mod_integer_option(const RecompLauncherCModOption& o, char* out, size_t out_size,
                             bool audio_buffer) {
    label_then_control(o);
    // A maximum below the minimum collapses the range to the minimum, which keeps the bounds valid
    // for std::clamp.
    const int64_t hi = std::max(o.minimum, o.maximum);
    // Unreadable text starts at the minimum, and a number outside the range at the nearest bound.
    const int64_t current =
        std::clamp(mod_option_parse_int(o.value).value_or(o.minimum), o.minimum, hi);
    // The dedicated slider has a fixed range and step, so it is used only when the option declares
    // exactly those; otherwise the general control below respects the option's own limits.
    if (audio_buffer && o.minimum == kAudioBufferMinMs && o.maximum == kAudioBufferMaxMs &&
        o.step == kAudioBufferStepMs) {
        int ms = static_cast<int>(current);
        if (!draw_audio_buffer_slider("##audio_buffer", &ms)) return false;
        std::snprintf(out, out_size, "%d", ms);
        return true;
    }
    ModIntegerEditState& state = s_integer_edits[ImGui::GetID("##integer")];
    // During a drag the option's text stays the same, so the edited value survives from frame to
    // frame. A text that differs from the last one seen replaces it.
    if (state.synced_text != o.value) {
        state.value = current;
        state.synced_text = o.value;
    }
    const int64_t step = o.step >= 2 ? o.step : 1;
    bool commit = false;
    rui_mod_integer_control(&state.value, o.minimum, hi, step, o.slider != 0, o.display_divisor,
                            &commit);
    if (!commit) return false;
    state.value = mod_option_int_commit(state.value, o.minimum, hi, step);
    std::snprintf(out, out_size, "%lld", static_cast<long long>(state.value));
    // Remembers the text just handed over. If the provider accepts it, the next draw finds the
    // texts equal; if it refuses, the old text differs from this one and the widget returns to the
    // stored value.
    state.synced_text = out;
    return true;
}

bool draw_mod_binding_option(const RecompLauncherCModOption& o, char* out, size_t out_size) {
    ModBindingCapture& cap = s_mod_binding_capture;
    const int frame = ImGui::GetFrameCount();
    // The owning widget stamps the capture on each draw. A stamp more than one frame old means
    // that it is no longer on screen, so the capture ends, as it does when the application loses
    // focus.
    if (cap.id != 0 && (frame - cap.frame > 1 || GImGui->IO.AppFocusLost)) cancel_binding_capture();
    const ImGuiID id = ImGui::GetID("##binding");
    std::string slots[kBindingSlots];
    split_slots(o.value, slots);
    bool changed = false;
    if (cap.id == id) {
        cap.frame = frame;
        if (!cap.captured.empty()) {
            // Taken before the cancel, which clears both the slot number and the captured text.
            slots[std::clamp(cap.slot, 0, kBindingSlots - 1)] = cap.captured;
            cancel_binding_capture();
            changed = true;
        }
    }
    ImGui::AlignTextToFramePadding();
    ui_text(o.label);
    ImGui::SameLine(kControlX);
    for (int i = 0; i < kBindingSlots; ++i) {
        if (i) ImGui::SameLine();
        ImGui::PushID(i);
        const bool capturing = cap.id == id && cap.slot == i;
        char caption[kCaptionBytes];
        if (capturing)
            copy_out(caption, sizeof(caption), "Press...");
        else
            mod_binding_caption(slots[i].c_str(), caption, sizeof(caption));
        if (ui_data_button(caption, ImVec2(kSlotWidth, 0.0f))) {
            // There is one capture for all binding widgets, so starting here ends one that was
            // waiting in another slot or option.
            cancel_binding_capture();
            cap.id = id;
            cap.slot = i;
            cap.frame = frame;
            cap.allow_wheel = o.allow_wheel != 0;
        }
        if (ImGui::IsItemHovered()) {
            char tip[kTipBytes];
            std::snprintf(tip, sizeof(tip),
                          "%s\nClick to rebind; right-click to clear. Escape cancels.%s", caption,
                          o.allow_wheel ? " Wheel input is allowed." : "");
            ui_tooltip(tip);
            if (!capturing && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
                // Cleared by position, so the other slots keep theirs: clearing slot 1 of
                // "key:4,key:5,key:6" gives "key:4,none,key:6".
                slots[i] = kNone;
                changed = true;
            }
        }
        ImGui::PopID();
    }
    ImGui::SameLine();
    if (ImGui::SmallButton("Reset")) {
        text_recorder_note("Reset", true);
        // Reset outranks the rest: a pending capture is dropped, and a slot changed earlier in
        // this call is discarded in favour of the default.
        cancel_binding_capture();
        copy_out(out, out_size, o.default_value);
        return true;
    }
    text_recorder_note("Reset", true);
    if (!changed) return false;
    copy_out(out, out_size, join_slots(slots).c_str());
    return true;
}

void draw_mod_feature_option(LauncherModel* model, const RecompLauncherCModFeature& f,
                             const RecompLauncherCModOption& o) {
    const RecompLauncherCModProvider* p = mod_provider_of(model);
    // Gives the fixed widget labels such as "##text" and "##integer" a separate ID for each
    // option. The static edit state depends on it.
    ImGui::PushID(o.id);
    char out[kValueBytes];
    copy_out(out, sizeof(out), o.value);
    const bool disabled = o.disabled != 0;
    ImGui::BeginDisabled(disabled);
    const bool changed = option_widget(p, OptionOwner{f.package_id, f.id}, o, is_audio_buffer(f, o),
                                       out, sizeof(out));
    option_tooltip(o);
    ImGui::EndDisabled();
    // The provider is called after the widget is finished, and never for a disabled option.
    if (!disabled && changed && p && p->feature_set_option) {
        if (!mod_slot<LauncherModFeatureSetOptionFn>(p->feature_set_option)(
                p->context, f.package_id, f.id, o.id, out))
            mod_note_error(model);
        refresh_bios_if_used(model);
    }
    ImGui::PopID();
}

void draw_mod_package_option(LauncherModel* model, const RecompLauncherCModPackage& package,
                             const RecompLauncherCModOption& o) {
    const RecompLauncherCModProvider* p = mod_provider_of(model);
    ImGui::PushID(o.id);
    char out[kValueBytes];
    copy_out(out, sizeof(out), o.value);
    // The null feature id makes read_choice use the package's choice slot; package options never
    // get the audio buffer slider.
    const bool changed =
        option_widget(p, OptionOwner{package.id, nullptr}, o, false, out, sizeof(out));
    option_tooltip(o);
    // A missing setter is reported in the same way as a refusal, and the BIOS status is refreshed
    // in both cases.
    if (changed && p) {
        if (!p->set_option ||
            !mod_slot<LauncherModSetOptionFn>(p->set_option)(p->context, package.id, o.id, out))
            mod_note_error(model);
        refresh_bios_if_used(model);
    }
    ImGui::PopID();
}

void mod_option_widgets_reset() {
    s_integer_edits.clear();
    s_text_edit[0] = '\0';
    s_text_owner = 0;
    // Also ends a capture in progress, so that a later key press cannot reach a slot of the
    // earlier state.
    cancel_binding_capture();
}

} // namespace rui

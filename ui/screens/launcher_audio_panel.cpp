/*
 * Draws the audio settings rows in immediate mode: a frame reads the model, draws the controls and
 * passes changes on through launcher_model_ functions. The panel function hands
 * draw_audio_controls to the shared settings child, and that function calls the rows in screen
 * order. The buffer block works differently, because its value belongs to an option of a mod
 * feature: it is read from the provider as text, edited in milliseconds on a stepped slider and
 * written back as text. The rows take their theme from g_th, which must be set before the panel is
 * drawn.
 */
#include "launcher_audio_panel.h"

#include "launcher/launcher_labels.h"
#include "launcher/launcher_media.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_options.h"
#include "launcher/launcher_setup.h"
#include "launcher/launcher_texts.h"
#include "launcher_draw.h"
#include "launcher_mod_errors.h"
#include "launcher_mod_list.h"
#include "launcher_mod_option_rules.h"
#include "launcher_mod_options.h"
#include "launcher_mod_slots.h"
#include "launcher_settings_rows.h"
#include "launcher_statics.h"
#include "launcher_widgets.h"
#include "menu/launcher_theme.h"

#include <cstdio>
#include <cstring>

namespace rui {
namespace {

constexpr int32_t kVolumeStep = 5;
constexpr float kVolumeButtonWidth = 32.0f;
constexpr float kVolumeCellWidth = 74.0f;
constexpr float kVolumeGap = 6.0f;
// The sum of the row's parts: 32 + 6 + 74 + 6 + 32 = 150. Change it together with the button, gap
// and cell widths, or the group no longer fits the space reserved for it.
constexpr float kVolumeGroupWidth = 150.0f;
constexpr float kBufferLabelWidth = 150.0f;
constexpr float kLocalizationGap = 6.0f;
constexpr size_t kVolumeTextBytes = 16;
constexpr size_t kBufferTextBytes = 96;
constexpr size_t kOptionValueBytes = 24;

// Compared with strcmp, so these must equal the provider's strings exactly. A mismatch in the
// first two hides the whole block, one in the third hides the slider, and neither reports an
// error.
constexpr const char* kBufferPackage = "psx.audio.low-latency";
constexpr const char* kBufferFeature = "low-latency-audio";
constexpr const char* kBufferOption = "target_ms";

constexpr const char* kBufferTip =
    "20-180 ms target in 5 ms steps. Next game start only. 70 ms: Recommended/default. Below "
    "70 ms: Experimental; 20 ms: unstable. Above 70 ms: more buffer reserve. This is not "
    "measured speaker latency.";
constexpr const char* kBufferResetTip = "Reset Audio Buffer to 70 ms. Applies at the next game "
                                        "start; other settings are unchanged.";
constexpr const char* kSpuTip =
    "Enhance supported SPU voices after verification. CD/XA movie audio immediately uses the "
    "full original mix; other unsupported mixes fall back after verification. No extra delay is "
    "added.";

const char* tr(const char* english) {
    return launcher_i18n_text(english);
}

// Both presses are kept in flags and applied after PopID, so the number drawn in this frame is
// still the one from before the click.
void volume_row(LauncherModel* m) {
    row_label_right("Volume", g_th, kVolumeGroupWidth);
    ImGui::PushID("vol");
    const bool minus = ui_button("-", ImVec2(kVolumeButtonWidth, kSettingsButtonHeight));
    ImGui::SameLine(0.0f, kVolumeGap);
    // The text is centred in a fixed 74-pixel cell that starts here, so the plus button stays put
    // while the number grows from 5% to 100%. A text 30 pixels wide starts (74 - 30) / 2 = 22
    // pixels in.
    const float cell_x = ImGui::GetCursorPosX();
    char text[kVolumeTextBytes];
    std::snprintf(text, sizeof(text), "%d%s", m->settings.volume, "%");
    const float text_w = ImGui::CalcTextSize(text).x;
    ImGui::SetCursorPosX(cell_x + (kVolumeCellWidth - text_w) * 0.5f);
    ImGui::AlignTextToFramePadding();
    ui_text(text);
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::SetCursorPosX(cell_x + kVolumeCellWidth + kVolumeGap);
    const bool plus = ui_button("+", ImVec2(kVolumeButtonWidth, kSettingsButtonHeight));
    if (ImGui::IsItemHovered()) ui_tooltip("Adjust the game's output volume.");
    ImGui::PopID();
    if (plus)
        launcher_model_volume_delta(m, kVolumeStep);
    else if (minus)
        launcher_model_volume_delta(m, -kVolumeStep);
}

void sample_rate_row(LauncherModel* m) {
    const float w = settings_fit_width(
        "Sample rate",
        settings_widest_cycle_label(m, launcher_model_cycle_freq, launcher_model_freq_label),
        false);
    row_label_right("Sample rate", g_th, w);
    ImGui::PushID("sample_rate");
    if (ui_button(tr(launcher_model_freq_label(m)), ImVec2(w, kSettingsButtonHeight)))
        launcher_model_cycle_freq(m);
    if (ImGui::IsItemHovered())
        ui_tooltip("Choose the host audio output sample rate. Game and music speed stay "
                   "unchanged.");
    ImGui::PopID();
}

// The first listed low-latency audio feature, into `out`; false when there is none.
bool find_buffer_feature(const RecompLauncherCModProvider* p, RecompLauncherCModFeature* out) {
    // Calls the slots without testing them; audio_buffer_block has already returned if one is
    // null. `out` is cleared for each index, so nothing of one feature leaks into the next. After
    // a false result it may still hold the last feature looked at and must not be used.
    const int count = mod_slot<LauncherModFeatureCountFn>(p->feature_count)(p->context);
    for (int i = 0; i < count; ++i) {
        *out = RecompLauncherCModFeature{};
        if (!mod_slot<LauncherModFeatureGetFn>(p->feature_get)(p->context, i, out)) continue;
        if (std::strcmp(out->package_id, kBufferPackage) == 0 &&
            std::strcmp(out->id, kBufferFeature) == 0 && launcher_mod_feature_listed(p, out))
            return true;
    }
    return false;
}

// The slider's positions are built on the fixed range and step, so an option with another range,
// say 10 to 200, is not accepted and gets no slider.
bool is_buffer_option(const RecompLauncherCModOption& o) {
    return std::strcmp(o.id, kBufferOption) == 0 && o.minimum == kAudioBufferMinMs &&
           o.maximum == kAudioBufferMaxMs && o.step == kAudioBufferStepMs;
}

void buffer_option_row(LauncherModel* m, const RecompLauncherCModProvider* p,
                       const RecompLauncherCModFeature& f, const RecompLauncherCModOption& o) {
    ImGui::BeginDisabled(o.disabled != 0);
    row_label_right("Audio Buffer", g_th, kBufferLabelWidth);
    ImGui::SetNextItemWidth(kBufferLabelWidth);
    // Text that is no number, or a number outside 32 bits, shows as the 20 ms minimum, and nothing
    // is written back until the user changes it. The range is tested before the cast, which could
    // otherwise alter the 64-bit value.
    const std::optional<int64_t> stored = mod_option_parse_int(o.value);
    int value = kAudioBufferMinMs;
    if (stored && *stored >= INT32_MIN && *stored <= INT32_MAX) value = static_cast<int>(*stored);
    const bool changed = draw_audio_buffer_slider("##buffer", &value);
    ImGui::EndDisabled();
    if (!changed || o.disabled) return;
    char text[kOptionValueBytes];
    std::snprintf(text, sizeof(text), "%d", value);
    if (!mod_slot<LauncherModFeatureSetOptionFn>(p->feature_set_option)(p->context, f.package_id,
                                                                        f.id, o.id, text))
        mod_note_error(m);
}

void audio_buffer_block(LauncherModel* m) {
    const RecompLauncherCModProvider* p = mod_provider_of(m);
    if (!p || !p->feature_count || !p->feature_get || !p->feature_option_get ||
        !p->feature_set_option)
        return;
    RecompLauncherCModFeature f{};
    if (!find_buffer_feature(p, &f)) return;
    ImGui::PushID("audio_buffer_settings");
    // Greys out the block while the feature is off or the model does not let mods be opened.
    // ImGui's disabled state nests: the BeginDisabled of a single row can add to this one but
    // cannot lift it.
    ImGui::BeginDisabled(!f.enabled || !launcher_model_can_open_mods(m));
    const auto option_get = mod_slot<LauncherModFeatureOptionGetFn>(p->feature_option_get);
    for (int j = 0; j < f.option_count; ++j) {
        RecompLauncherCModOption o{};
        if (!option_get(p->context, f.package_id, f.id, j, &o)) continue;
        if (is_buffer_option(o))
            buffer_option_row(m, p, f, o);
        else if (std::strcmp(o.id, "diagnostics") == 0)
            draw_mod_feature_option(m, f, o);
    }
    ui_text_disabled("Applies at next game start.");
    ImGui::EndDisabled();
    ImGui::PopID();
}

} // namespace

// Integer division rounds an off-step value down: 70 gives (70 - 20) / 5 = 10, and so does 73. The
// last position is (180 - 20) / 5 = 32.
int audio_buffer_position(int value_ms) {
    if (value_ms < kAudioBufferMinMs) return 0;
    if (value_ms > kAudioBufferMaxMs)
        return (kAudioBufferMaxMs - kAudioBufferMinMs) / kAudioBufferStepMs;
    return (value_ms - kAudioBufferMinMs) / kAudioBufferStepMs;
}

// The test for 20 must come before the wider test for values below 70. So 45 reads Experimental,
// and 75 reads More reserve.
void audio_buffer_text(int value_ms, char* out, size_t out_size) {
    const char* word = "More reserve";
    if (value_ms == kAudioBufferMinMs)
        word = "Experimental / Unstable";
    else if (value_ms < kAudioBufferDefaultMs)
        word = "Experimental";
    else if (value_ms == kAudioBufferDefaultMs)
        word = "Recommended";
    std::snprintf(out, out_size, "%d ms - %s", value_ms, word);
}

// The slider runs over step positions, not milliseconds, so a drag can land on multiples of 5
// only. The text is made from the stored value: an off-step 73 is shown as 73 until the slider
// moves.
bool draw_audio_buffer_slider(const char* id, int* value_ms) {
    ImGui::PushID(id);
    int position = audio_buffer_position(*value_ms);
    char text[kBufferTextBytes];
    audio_buffer_text(*value_ms, text, sizeof(text));
    // NoInput stops the user from typing a number, which would be taken as a position and not as
    // milliseconds.
    bool changed = ui_slider_int(id, &position, 0, audio_buffer_position(kAudioBufferMaxMs), text,
                                 ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoInput);
    // The inverse of audio_buffer_position: position 10 becomes 10 * 5 + 20 = 70 ms.
    if (changed) *value_ms = position * kAudioBufferStepMs + kAudioBufferMinMs;
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ui_tooltip(kBufferTip);
    if (ImGui::SmallButton("Reset to Defaults")) {
        *value_ms = kAudioBufferDefaultMs;
        // Counts as a change even when the value was 70 before, so the caller writes it again.
        changed = true;
    }
    text_recorder_note("Reset to Defaults", true);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ui_tooltip(kBufferResetTip);
    ImGui::PopID();
    return changed;
}

// The output device by name, "(system default)" first; device names are drawn as data.
void output_device_row(LauncherModel* m) {
    if (m->audio_device_count <= 0 || !m->audio_devices) return;
    ImGui::AlignTextToFramePadding();
    ui_text_colored(theme_color(g_th->text_muted), tr("Output device"));
    ImGui::SameLine(0.0f, g_th->space_md);
    ImGui::SetNextItemWidth(-1.0f);
    // The combo gets an empty preview; the label is drawn separately below, offset by the frame
    // padding.
    const bool open = ui_combo_begin("##audiodev", "");
    const ImVec2 a = ImGui::GetItemRectMin();
    const ImGuiStyle& style = ImGui::GetStyle();
    const char* preview = tr(launcher_model_audio_device_label(m));
    ImGui::GetWindowDrawList()->AddText(
        ImVec2(a.x + style.FramePadding.x, a.y + style.FramePadding.y),
        ImGui::GetColorU32(ImGuiCol_Text), preview);
    text_recorder_note(preview, false);
    if (!open) return;
    const char* current = m->settings.audio_device;
    if (ui_selectable(tr("(system default)"), !current[0]))
        launcher_model_set_audio_device(m, nullptr);
    for (int i = 0; i < m->audio_device_count; ++i) {
        const char* name = m->audio_devices[i];
        if (!name || !name[0]) continue;
        // The index as id keeps two devices of the same name apart.
        ImGui::PushID(i);
        if (ui_data_selectable(name, std::strcmp(name, current) == 0))
            launcher_model_set_audio_device(m, name);
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

void draw_audio_controls(LauncherModel* m, const LauncherTheme*) {
    eyebrow_tracked(tr("AUDIO"));
    if (!(m->profile && m->profile->hides_sample_rate)) sample_rate_row(m);
    volume_row(m);
    output_device_row(m);
    if (m->offer_audio_quality) {
        if (settings_checkbox_row("High-quality SPU", "##spuhq", m->settings.spu_high_quality != 0))
            launcher_model_toggle_spu_hq(m);
        // Tests the last item drawn by the checkbox row, so nothing may be drawn between the two.
        if (ImGui::IsItemHovered()) ui_tooltip(kSpuTip);
    }
    if (m->offer_msu1 && settings_folder_switch(m,
                                                {"Enable MSU-1 music", m->settings.msu1_dir,
                                                 "(not set)", "Select MSU-1 music folder",
                                                 launcher_model_set_msu1_dir, m->msu1_help},
                                                m->settings.msu1_enabled != 0))
        launcher_model_toggle_msu1(m);
    if (m->language_count > 0) {
        gap(kLocalizationGap);
        eyebrow_tracked(tr("LOCALIZATION"));
        settings_cycle_row(m, "Language", "language", launcher_model_cycle_language,
                           launcher_model_language_label);
    }
    audio_buffer_block(m);
}

} // namespace rui

void panel_audio_draw(LauncherModel* model, const LauncherTheme* theme) {
    // True when an optional SPU, language or device row can appear, or when the two-column flag is
    // off. MSU-1 and the buffer block do not count here.
    const bool fitted = model->offer_audio_quality || model->language_count > 0 ||
                        model->audio_device_count > 0 || !rui::g_settings_two_col;
    rui::settings_panel_child("audio", fitted, rui::draw_audio_controls, model, theme);
}

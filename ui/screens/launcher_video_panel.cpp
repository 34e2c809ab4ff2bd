/*
 * Builds the launcher's display settings as rows of Dear ImGui controls, drawn anew from
 * LauncherModel each time. panel_video_draw passes draw_display_controls to the settings child,
 * and that picks a full or a compact layout from what the host offers. Each layout calls its row
 * functions in screen order, and a row reads m->settings and reports a change through a
 * launcher_model function, except the thread and smooth motion switches, which write their fields
 * directly. Many rows take colours and spacing from the shared g_th pointer instead of a
 * parameter, so it must be set before drawing.
 */
#include "launcher_video_panel.h"

#include "launcher/launcher_media.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_options.h"
#include "launcher/launcher_texts.h"
#include "launcher_draw.h"
#include "launcher_settings_rows.h"
#include "launcher_shader_presets.h"
#include "launcher_statics.h"
#include "launcher_widgets.h"
#include "menu/launcher_theme.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

namespace rui {
namespace {

// Each entry pairs the stored value with its label. Scales start at 1, which is why
// window_scale_row lifts smaller stored values.
constexpr SettingsChoice kScaleChoices[] = {{1, "1x"}, {2, "2x"}, {3, "3x"},
                                            {4, "4x"}, {5, "5x"}, {6, "6x"}};
constexpr SettingsChoice kRunAheadChoices[] = {
    {0, "Off"}, {1, "1 frame"}, {2, "2 frames"}, {3, "3 frames"}, {4, "4 frames"}};
// VSync modes as the settings store them; VRR counts only when the host offers it.
constexpr int32_t kVsyncOn = 1;
// Off is 2, not 0, so the mode cannot be tested as a plain flag; compare it with this constant.
constexpr int32_t kVsyncOff = 2;
constexpr SettingsChoice kVsyncChoices[] = {
    {kVsyncOff, "Off"}, {kVsyncOn, "On"}, {3, "Adaptive"}, {4, "VRR"}};
// Length of the leading part of kVsyncChoices shown when VRR is not offered. This relies on VRR
// staying the last entry.
constexpr int32_t kVsyncChoicesWithoutVrr = 3;
constexpr SettingsChoice kFullscreenChoices[] = {{0, "Off"}, {1, "Borderless"}, {2, "Exclusive"}};

constexpr float kAspectTagGap = 8.0f;
constexpr float kScanlineSliderWidth = 150.0f;
// The slider starts at 1 because turning scanlines off belongs to the checkbox.
constexpr int kScanlineMin = 1;
constexpr int kScanlineMax = 100;
// Ample for any int followed by a percent sign: at most 11 characters, the sign and the
// terminator, 13 bytes.
constexpr size_t kValueTextBytes = 32;

constexpr const char* kFrameBlendTip =
    "Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n"
    "(thrusters, explosions) as a CRT would; costs a\nlittle motion ghosting.";
constexpr const char* kRunAheadTip =
    "Emulate ahead and show a frame from the future, so\nthe game's own input lag is hidden. "
    "Each frame of depth\ncosts one extra emulated frame -- start at 1.\n\nLocal only: the "
    "runtime turns it off during netplay,\nwhere a peer's input cannot be predicted.";
constexpr const char* kInternalResolutionTip =
    "Renders the game at this height, not an upscale.\nCost grows with the square of the "
    "scale.\nMatch display uses your monitor's full resolution.\nApplies when the game starts.\n"
    "Auto renders at your monitor's resolution and steps down\nwhen the game would miss frames, "
    "then back up.\nNetplay: your view only; other players are unaffected.";
constexpr const char* kSupersamplingTip =
    "Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): "
    "present quality via GPU FBO;\nCPU VRAM authority stays at 1x for snaps/digests.";
constexpr const char* kScanlinesTip =
    "Darkens the gaps between display lines for a CRT look.\nApplied at the console's own "
    "scanline pitch; cleanest when the\nwindow is at least twice the console's line count tall.";
constexpr const char* kVsyncTip =
    "VRR: software-paced presentation for variable-refresh displays.\nOn: the swap waits for "
    "the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display "
    "latency, may tear.\nAdaptive: vsync while the game keeps up, immediate when it drops below "
    "the refresh rate.\n\nThe runtime still paces frames to the console's own rate either way, "
    "so Off does not run the game fast.";
constexpr const char* kVsyncToggleTip =
    "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately "
    "\xE2\x80\x94 lowest display latency, may tear.\n\nThe runtime still paces frames to the "
    "console's own rate either way, so Off does not run the game fast.";
constexpr const char* kRewindTip = "Preview earlier moments and continue from one (F8, or "
                                   "Select+R3).\nTurning rewind off clears the stored history.";
constexpr const char* kRewindDepthTip =
    "How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nKeeping more history uses "
    "more memory.\nTakes effect on the next launch.";
constexpr const char* kRewindIntervalTip =
    "Frames between rewind snapshots (1 / 4 / 8 / 12 / 15 / 30).\nSmaller intervals give finer "
    "control when choosing a moment.\nTakes effect on the next launch.";
constexpr const char* kRenderThreadTip =
    "Draws on a separate thread so the game keeps running while a frame renders.\nTurn off if "
    "you see stutter or glitches. Applies at next launch.";
constexpr const char* kPresentThreadTip =
    "Shows finished frames from another thread so waiting for the display never stalls "
    "drawing.\nNeeds Render thread. Applies at next launch.";
constexpr const char* kSmoothMotionTip =
    "Adds extra in-between frames up to your display's refresh rate, made from the camera.\n"
    "Adds up to one frame of delay. Needs Render thread. Applies at next launch.";
constexpr const char* kFmvNearestTip = "Antialiasing is off, so video is presented with hard "
                                       "pixels.";

// Reads the theme at each call, so a different g_th takes effect on the next draw.
ImVec4 muted() {
    return theme_color(g_th->text_muted);
}

// The English text is itself the lookup argument, so rewording a label or tip also changes what is
// looked up.
const char* tr(const char* english) {
    return launcher_i18n_text(english);
}

// A combo over a host-supplied label list (empty labels skipped); the index picked, else -1.
int32_t label_list_combo(const char* id, const char* preview, float width,
                         const char* (*label_at)(const LauncherModel*, int32_t), int32_t count,
                         const LauncherModel* m, int32_t selected) {
    int32_t picked = -1;
    ImGui::SetNextItemWidth(width);
    if (ui_combo_begin(id, preview)) {
        for (int32_t i = 0; i < count; ++i) {
            const char* label = label_at(m, i);
            // Skipping a label does not renumber the others: with labels A, empty, C, picking C
            // returns 2, the index the model's setter expects.
            if (!label || !label[0]) continue;
            // Ids come from the index, so equal labels still give separate entries.
            ImGui::PushID(i);
            if (ui_selectable(tr(label), i == selected)) picked = i;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    return picked;
}

// Measures the translated labels and skips empty ones just as label_list_combo does, so the width
// fits what the list will show. Returns 0 if there is nothing to measure.
float widest_label_at(const char* (*label_at)(const LauncherModel*, int32_t), int32_t count,
                      const LauncherModel* m) {
    float widest = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        const char* label = label_at(m, i);
        if (label && label[0]) widest = std::max(widest, ImGui::CalcTextSize(tr(label)).x);
    }
    return widest;
}

void renderer_row(LauncherModel* m) {
    const int32_t count = launcher_model_renderer_count(m);
    // Sized for the widest entry rather than the current one, so the combo keeps its width when
    // the selection changes.
    const float w = settings_fit_width(
        "Renderer", widest_label_at(launcher_model_renderer_label_at, count, m), true);
    row_label_right("Renderer", g_th, w);
    const int32_t picked =
        label_list_combo("##renderer", tr(launcher_model_renderer_label(m)), w,
                         launcher_model_renderer_label_at, count, m, m->settings.renderer);
    // Takes only the text, so it belongs right after the control it describes.
    settings_delayed_tooltip(tr(launcher_model_renderer_label(m)));
    // Applied once the list is closed. -1 means nothing was picked in this draw, while 0 is a
    // valid renderer index.
    if (picked >= 0) launcher_model_set_renderer(m, picked);
    const char* note = launcher_model_renderer_note(m);
    if (note && note[0]) ui_text_colored(muted(), tr(note));
}

// Works like renderer_row, but the selected index comes from a model function instead of a
// settings field, and the note is wrapped because it may be longer than the row.
void internal_resolution_row(LauncherModel* m) {
    const int32_t count = launcher_model_internal_resolution_count(m);
    const float w = settings_fit_width(
        "Internal resolution",
        widest_label_at(launcher_model_internal_resolution_label_at, count, m), true);
    row_label_right("Internal resolution", g_th, w);
    const int32_t picked =
        label_list_combo("##internal_resolution", tr(launcher_model_internal_resolution_label(m)),
                         w, launcher_model_internal_resolution_label_at, count, m,
                         launcher_model_internal_resolution_index(m));
    settings_delayed_tooltip(tr(kInternalResolutionTip));
    if (picked >= 0) launcher_model_set_internal_resolution(m, picked);
    const char* note = launcher_model_internal_resolution_note(m);
    if (note && note[0]) {
        // The wrapped text call takes no colour, so the muted colour is pushed around it; push and
        // pop must stay in the same branch.
        ImGui::PushStyleColor(ImGuiCol_Text, muted());
        ui_text_wrapped(tr(note));
        ImGui::PopStyleColor();
    }
}

void window_scale_row(LauncherModel* m) {
    // A stored 0 is shown as 1x. The comparison below uses the lifted value, so choosing 1x in
    // that state writes nothing back.
    const int32_t current = std::max(m->settings.window_scale, 1);
    const int32_t picked =
        settings_combo_row("Window scale", g_th, "##window_scale", kScaleChoices,
                           static_cast<int32_t>(std::size(kScaleChoices)), current);
    if (picked != current) launcher_model_set_scale(m, picked);
}

void linear_filter_row(LauncherModel* m) {
    // The row gets the value as a copy and cannot change it. A true result means the user clicked,
    // and the model does the toggling; the other checkbox rows follow the same pattern.
    if (settings_checkbox_row("Linear filtering", "##filter", m->settings.linear_filter != 0))
        launcher_model_toggle_filter(m);
}

void frame_blend_row(LauncherModel* m) {
    if (settings_checkbox_row("Frame blending", "##frame_blend", m->settings.frame_blend != 0,
                              tr(kFrameBlendTip)))
        launcher_model_toggle_frame_blend(m);
}

void affine_row(LauncherModel* m) {
    if (settings_checkbox_row("Affine background smoothing", "##affine_filter",
                              m->settings.affine_filter != 0))
        launcher_model_toggle_affine_filter(m);
}

void run_ahead_row(LauncherModel* m) {
    const int32_t picked = settings_combo_row("Run-ahead", g_th, "##run_ahead", kRunAheadChoices,
                                              static_cast<int32_t>(std::size(kRunAheadChoices)),
                                              m->settings.run_ahead);
    settings_delayed_tooltip(tr(kRunAheadTip));
    // The combo row gives back a stored value, not a list index, and only a differing value
    // reaches the setter.
    if (picked != m->settings.run_ahead) launcher_model_set_run_ahead(m, picked);
}

void screen_layout_row(LauncherModel* m) {
    // With no layouts supplied there is nothing to cycle through, so no row is drawn.
    if (m->display_layout_count > 0)
        settings_cycle_row(m, "Screen layout", "screen_layout", launcher_model_cycle_display_layout,
                           launcher_model_display_layout_label);
}

void fmv_filter_row(LauncherModel* m) {
    // With antialiasing offered but switched off, a disabled button reading Nearest replaces the
    // cycle row. The stored FMV filter is left alone, so the earlier choice shows again once
    // antialiasing is on.
    if (m->offer_antialiasing && m->settings.antialiasing == 0) {
        const char* nearest = "Nearest";
        const float w =
            settings_fit_width("FMV filtering", ImGui::CalcTextSize(tr(nearest)).x, false);
        row_label_right("FMV filtering", g_th, w);
        ImGui::PushID("fmv_filter");
        ImGui::BeginDisabled(true);
        ui_button(tr(nearest), ImVec2(w, kSettingsButtonHeight));
        ImGui::EndDisabled();
        // ImGui reports no hover for disabled items by default; without this flag the explanation
        // would never appear. EndDisabled submits no item, so the test still refers to the button.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ui_tooltip(kFmvNearestTip);
        ImGui::PopID();
        return;
    }
    settings_cycle_row(m, "FMV filtering", "fmv_filter", launcher_model_cycle_fmv_filter,
                       launcher_model_fmv_filter_label);
}

// The label and then the control, without the right-aligned layout.
void left_label(const char* label) {
    // Lowers the text to the baseline of a framed control, as the checkbox or slider follows on
    // the same line.
    ImGui::AlignTextToFramePadding();
    ui_text_colored(muted(), tr(label));
    ImGui::SameLine(0.0f, g_th->space_md);
}

void scanline_rows(LauncherModel* m) {
    left_label("Scanlines");
    bool on = m->settings.scanlines != 0;
    if (ui_checkbox("##scanlines", &on)) launcher_model_toggle_scanlines(m);
    settings_delayed_tooltip(tr(kScanlinesTip));
    // Checks the model again instead of the local copy, so the strength row follows what the
    // toggle just left there.
    if (!m->settings.scanlines) return;
    left_label("Scanline strength");
    ImGui::PushID("scanline_strength");
    int pct = launcher_model_scanline_strength_pct(m);
    char text[kValueTextBytes];
    // Formatted before the slider runs, so during a drag the text shows the value from the start
    // of this draw and catches up on the next one.
    std::snprintf(text, sizeof(text), "%d%%", pct);
    ImGui::SetNextItemWidth(kScanlineSliderWidth);
    if (ui_slider_int("##scanline_strength", &pct, kScanlineMin, kScanlineMax, text))
        launcher_model_set_scanline_strength_pct(m, pct);
    ImGui::PopID();
}

void frame_interp_rows(LauncherModel* m) {
    if (settings_checkbox_row("Frame interpolation", "##fi", m->settings.frame_interpolation != 0))
        launcher_model_toggle_frame_interp(m);
    // The target row exists only while interpolation is on, and the field is read after the toggle
    // so that a click counts at once.
    if (m->settings.frame_interpolation)
        settings_cycle_row(m, "Presentation target", "interp_fps", launcher_model_cycle_interp_fps,
                           launcher_model_interp_fps_label);
}

void vsync_row(LauncherModel* m) {
    // When something forces VSync off, that call has already drawn the replacement row, and a
    // second one must not follow.
    if (draw_vsync_overridden_row(m, g_th)) return;
    const float w = vsync_combo_w(m, g_th);
    row_label_right("VSync", g_th, w);
    ImGui::SetNextItemWidth(w);
    const int32_t count =
        m->offer_vrr ? static_cast<int32_t>(std::size(kVsyncChoices)) : kVsyncChoicesWithoutVrr;
    // Stored modes run from 1 to 4, so -1 cannot be mistaken for a pick.
    int32_t picked = -1;
    if (ui_combo_begin("##vsync_mode", tr(launcher_model_vsync_label(m)))) {
        for (int32_t i = 0; i < count; ++i) {
            ImGui::PushID(i);
            if (ui_selectable(tr(kVsyncChoices[i].label),
                              m->settings.vsync == kVsyncChoices[i].value))
                picked = kVsyncChoices[i].value;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    settings_delayed_tooltip(tr(kVsyncTip));
    if (picked >= 0) launcher_model_set_vsync(m, picked);
}

void rewind_rows(LauncherModel* m) {
    if (settings_checkbox_row("Rewind", "##rewind_enabled", m->settings.rewind != 0,
                              tr(kRewindTip)))
        launcher_model_toggle_rewind_enabled(m);
    // Read after the toggle. Unlike the interpolation target, both rows below are drawn either way
    // and receive this state as an argument.
    const bool on = m->settings.rewind != 0;
    settings_cycle_row(m, "Rewind buffer", "rewind_depth", launcher_model_cycle_rewind_depth,
                       launcher_model_rewind_depth_label, on, tr(kRewindDepthTip));
    settings_cycle_row(m, "Rewind interval", "rewind_interval",
                       launcher_model_cycle_rewind_interval, launcher_model_rewind_interval_label,
                       on, tr(kRewindIntervalTip));
}

// The filter row: the scaling filter, else texture filtering, else linear filtering.
void filter_row(LauncherModel* m, bool texture_filter) {
    // The first match wins, so a host offering both scaling and texture filters gets only the
    // scaling row. compact_layout passes false for texture_filter, which hides nothing, because
    // offering texture filtering already selects the full layout.
    if (m->offer_scaling_filter)
        settings_cycle_row(m, "Scaling filter", "scaling_filter",
                           launcher_model_cycle_scaling_filter,
                           launcher_model_scaling_filter_label);
    else if (texture_filter && m->offer_texture_filter)
        settings_cycle_row(m, "Texture filtering", "texture_filter",
                           launcher_model_toggle_texture_filter,
                           launcher_model_texture_filter_label);
    else if (!m->hide_linear_filter)
        linear_filter_row(m);
}

void integer_scale_row(LauncherModel* m) {
    // The condition also draws the row: when the option is not offered, the short circuit skips
    // the checkbox call and nothing appears. The Skip FMVs and Smooth motion rows depend on the
    // same order.
    if (m->offer_integer_scale &&
        settings_checkbox_row("Integer scaling", "##intscale", m->settings.integer_scale != 0))
        launcher_model_toggle_integer_scale(m);
}

// Shows the same folder and flips the same hd_pack switch as hd_texture_pack_row, but passes no
// setter for the folder.
void hd_textures_row(LauncherModel* m) {
    if (settings_folder_switch(m,
                               {"HD textures", m->settings.hd_pack_dir, "(none selected)", nullptr,
                                nullptr, nullptr, true},
                               m->settings.hd_pack != 0))
        launcher_model_toggle_hdpack(m);
}

void hd_texture_pack_row(LauncherModel* m) {
    if (settings_folder_switch(m,
                               {"HD texture pack", m->settings.hd_pack_dir, "(not set)",
                                "Select HD pack folder (contains hires.txt)",
                                launcher_model_set_hdpack_dir},
                               m->settings.hd_pack != 0))
        launcher_model_toggle_hdpack(m);
}

// Call order is screen order. Hosts without a window size option get the window scale row in its
// place.
void full_layout(LauncherModel* m) {
    if (m->offer_window_size)
        settings_cycle_row(m, "Window size", "window_size", launcher_model_cycle_window_size,
                           launcher_model_window_size_label);
    else
        window_scale_row(m);
    integer_scale_row(m);
    if (launcher_model_renderer_offered(m)) renderer_row(m);
    draw_render_pipeline_controls(m, g_th);
    // The host's resolution list takes precedence; supersampling is drawn only when that list is
    // not offered, so the two never appear together.
    if (launcher_model_internal_resolution_offered(m))
        internal_resolution_row(m);
    else if (m->offer_internal_resolution)
        settings_cycle_row(m, "Supersampling", "supersampling", launcher_model_cycle_supersampling,
                           launcher_model_supersampling_label, true, kSupersamplingTip);
    row_fullscreen(m, g_th);
    screen_layout_row(m);
    draw_aspect_row(m, g_th);
    filter_row(m, true);
    if (m->offer_frame_blend) frame_blend_row(m);
    if (m->offer_antialiasing)
        settings_cycle_row(m, "Antialiasing", "antialiasing", launcher_model_cycle_aa,
                           launcher_model_aa_label);
    if (m->offer_fmv_filter) fmv_filter_row(m);
    if (m->offer_affine_filter) affine_row(m);
    draw_shader_row(m, g_th);
    if (m->offer_screen_kind)
        settings_cycle_row(m, "Screen model", "screen_kind", launcher_model_cycle_screen_kind,
                           launcher_model_screen_kind_label);
    if (m->offer_scanlines) scanline_rows(m);
    // Renderer 0 hides these rows even if interpolation is offered. The stored setting is not
    // changed by that.
    if (m->offer_frame_interpolation && m->settings.renderer != 0) frame_interp_rows(m);
    if (m->offer_vsync) vsync_row(m);
    if (m->offer_skip_fmv &&
        settings_checkbox_row("Skip FMVs", "##skipfmv", m->settings.skip_fmv != 0))
        launcher_model_toggle_skip_fmv(m);
    if (m->offer_rewind) rewind_rows(m);
    if (m->offer_run_ahead) run_ahead_row(m);
    if (m->offer_hd_pack) hd_textures_row(m);
}

// Used when display_full_layout finds none of its options, so rows for those options need no
// branch here.
void compact_layout(LauncherModel* m) {
    window_scale_row(m);
    draw_render_pipeline_controls(m, g_th);
    row_fullscreen(m, g_th);
    screen_layout_row(m);
    draw_aspect_row(m, g_th);
    integer_scale_row(m);
    filter_row(m, false);
    if (m->offer_affine_filter) affine_row(m);
    if (m->offer_frame_blend) frame_blend_row(m);
    if (m->offer_run_ahead) run_ahead_row(m);
    // The call both tests and draws: true means the forced-off row is already on screen, and the
    // checkbox is skipped.
    if (m->offer_vsync && !draw_vsync_overridden_row(m, g_th)) {
        // Any mode other than Off counts as checked, so a stored Adaptive or VRR also appears as
        // on.
        if (settings_checkbox_row("VSync", "##vsync", m->settings.vsync != kVsyncOff,
                                  tr(kVsyncToggleTip)))
            launcher_model_toggle_vsync(m);
    }
    draw_shader_row(m, g_th);
    if (m->offer_hd_pack) hd_texture_pack_row(m);
}

} // namespace

// An option whose row exists only in full_layout, such as rewind, has to be listed here. Otherwise
// a host offering just that option would get compact_layout and no row for it.
bool display_full_layout(const LauncherModel* m) {
    return m->offer_window_size || launcher_model_renderer_offered(m) ||
           m->offer_internal_resolution || m->offer_antialiasing || m->offer_texture_filter ||
           m->offer_screen_kind || m->offer_scanlines || m->offer_fmv_filter ||
           m->offer_frame_interpolation || m->offer_skip_fmv || m->offer_rewind;
}

// Widens display_full_layout with the options that compact_layout can draw too. The window scale
// and fullscreen rows need no offer, so they play no part in the answer.
bool display_capable(const LauncherModel* m) {
    return display_full_layout(m) || m->aspect_label_count > 0 || m->aspect_mask != 0 ||
           m->offer_shader || m->offer_scaling_filter || m->offer_affine_filter ||
           m->offer_frame_blend || m->offer_vsync || m->offer_run_ahead ||
           m->display_layout_count > 0 || m->offer_integer_scale || m->offer_hd_pack;
}

// The theme parameter is unnamed because the layouts use g_th; it stays in the signature to match
// the callback that settings_panel_child receives.
void draw_display_controls(LauncherModel* m, const LauncherTheme*) {
    eyebrow_tracked(tr("DISPLAY"));
    if (display_full_layout(m))
        full_layout(m);
    else
        compact_layout(m);
}

void draw_render_pipeline_controls(LauncherModel* m, const LauncherTheme*) {
    if (!launcher_model_render_pipeline_offered(m)) return;
    // Holds the state before the click, so writing the opposite of it below flips the setting.
    bool on = m->settings.render_thread != 0;
    if (settings_checkbox_row("Render thread", "##render_thread", on, tr(kRenderThreadTip)))
        m->settings.render_thread = on ? 0 : 1;
    // Asked after the possible write above, so the answer can already reflect a click on Render
    // thread. Disabling the rows does not clear their stored values.
    ImGui::BeginDisabled(!launcher_model_render_pipeline_children_enabled(m));
    if (settings_checkbox_row("Present thread", "##present_thread", m->settings.present_thread != 0,
                              tr(kPresentThreadTip), ImGuiHoveredFlags_AllowWhenDisabled))
        m->settings.present_thread = m->settings.present_thread ? 0 : 1;
    if (m->offer_smooth_motion &&
        settings_checkbox_row("Smooth motion", "##frame_generation",
                              m->settings.frame_generation != 0, tr(kSmoothMotionTip),
                              ImGuiHoveredFlags_AllowWhenDisabled))
        m->settings.frame_generation = m->settings.frame_generation ? 0 : 1;
    // Pairs with BeginDisabled even when that was called with false, so no early return may be
    // added between the two.
    ImGui::EndDisabled();
}

void row_fullscreen(LauncherModel* m, const LauncherTheme* theme) {
    float widest = 0.0f;
    // Measures all translated choices first, so the combo does not resize with the current mode.
    for (const SettingsChoice& c : kFullscreenChoices)
        widest = std::max(widest, ImGui::CalcTextSize(tr(c.label)).x);
    const float w = settings_fit_width("Fullscreen", widest, true);
    row_label_right("Fullscreen", theme, w);
    ImGui::SetNextItemWidth(w);
    if (ui_combo_begin("##fullscreen", tr(launcher_model_fullscreen_label(m)))) {
        for (const SettingsChoice& c : kFullscreenChoices) {
            ImGui::PushID(c.value);
            if (ui_selectable(tr(c.label), m->settings.fullscreen == c.value))
                launcher_model_set_fullscreen(m, c.value);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
}

void draw_aspect_row(LauncherModel* m, const LauncherTheme* theme) {
    // Either a label list or a non-zero mask is enough for the row; with neither, there is no
    // ratio to cycle.
    if (m->aspect_label_count <= 0 && m->aspect_mask == 0) return;
    const char* label = "Aspect ratio";
    const float w = settings_fit_width(
        label,
        settings_widest_cycle_label(m, launcher_model_cycle_aspect, launcher_model_aspect_label),
        false);
    row_label_right(label, theme, w);
    // ImGui derives a button's id from its label, so the pushed id keeps this button apart from
    // any other showing the same text.
    ImGui::PushID("aspect_ratio");
    if (ui_button(launcher_model_aspect_label(m), ImVec2(w, kSettingsButtonHeight)))
        launcher_model_cycle_aspect(m);
    ImGui::PopID();
}

// Returns false and draws nothing when no feature forces VSync off. Otherwise it draws a disabled
// combo reading Off plus the reason and returns true, and the caller must then skip its own VSync
// row. The stored mode is not touched, so it shows again once the override ends.
bool draw_vsync_overridden_row(LauncherModel* m, const LauncherTheme* theme) {
    const char* feature = launcher_model_vsync_forced_off_by(m);
    if (!feature) return false;
    const float w = vsync_combo_w(m, theme);
    row_label_right("VSync", theme, w);
    ImGui::SetNextItemWidth(w);
    ImGui::BeginDisabled(true);
    // The combo is disabled and not meant to open; EndCombo is there to keep the calls paired if
    // it does.
    if (ui_combo_begin("##vsync_overridden", tr("Off"))) ImGui::EndCombo();
    ImGui::EndDisabled();
    // Only the fixed part is translated and the feature name is appended as given, so a feature
    // called X reads "Off while this mod is on: X" in English.
    const std::string sentence = std::string(tr("Off while this mod is on:")) + " " + feature;
    ImGui::PushStyleColor(ImGuiCol_Text, muted());
    ui_text_wrapped(sentence.c_str());
    ImGui::PopStyleColor();
    return true;
}

// Counts the same choices as vsync_row, so VRR does not widen the combo where it is not offered.
// The forced-off row uses this width too, which keeps the control the same size when an override
// comes or goes.
float vsync_combo_w(const LauncherModel* m, const LauncherTheme*) {
    const int32_t count =
        m->offer_vrr ? static_cast<int32_t>(std::size(kVsyncChoices)) : kVsyncChoicesWithoutVrr;
    float widest = 0.0f;
    for (int32_t i = 0; i < count; ++i)
        widest = std::max(widest, ImGui::CalcTextSize(tr(kVsyncChoices[i].label)).x);
    return settings_fit_width("VSync", widest, true);
}

} // namespace rui

void panel_video_draw(LauncherModel* model, const LauncherTheme* theme) {
    // False only when the settings are in two columns and the host offers none of the listed
    // display options. The controls are handed over in either case.
    const bool fitted = rui::display_capable(model) || !rui::g_settings_two_col;
    rui::settings_panel_child("disp", fitted, rui::draw_display_controls, model, theme);
}

/*
 * Draws the bottom row of the launcher and its modal questions, and decides what a click on PLAY
 * leads to. The widgets are rebuilt per frame from LauncherModel; a click calls a launcher_model
 * function or sets launch_result, and a later frame shows the outcome. Dialogs follow request
 * flags in the model: begin_dialog opens or closes the popup to match, so a button answers by
 * changing the model. play_block ranks the reasons for a disabled PLAY, and the tooltip and its
 * text share that ranking. play_clicked runs its checks in sequence and returns at the first that
 * stops the start. The theme pointer g_th must be set before drawing.
 */
#include "launcher_footer.h"

#include "launcher/launcher_bios.h"
#include "launcher/launcher_identify.h"
#include "launcher/launcher_inputs.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_media.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_setup.h"
#include "launcher/launcher_texts.h"
#include "launcher_statics.h"
#include "launcher_widgets.h"
#include "menu/launcher_theme.h"
#include "screens/launcher_file_browser.h"
#include "screens/launcher_file_browser_view.h"
#include "screens/launcher_mod_errors.h"
#include "screens/launcher_mod_job.h"
#include "screens/launcher_mod_slots.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace rui {
namespace {

constexpr float kBandHeight = 1.5f;
constexpr float kBandLeftAlpha = 0.2f;
constexpr float kBandRightAlpha = 0.7f;
// Measured from the lower edge of the coloured line to the top of the buttons, so the "baseline"
// is a top edge: the buttons start 1.5 + 22.25 = 23.75 below the cursor.
constexpr float kBaselineOffset = 22.25f;
constexpr float kSideButtonWidth = 170.0f;
constexpr float kSideGap = 12.0f;
constexpr float kRestoreWidth = 150.0f;
constexpr float kRestoreHeight = 34.0f;
constexpr float kRestoreTop = 6.0f;
// Counted in font sizes so that the wrap follows the display scale: a 16 pixel font wraps at 512
// pixels.
constexpr float kTooltipWrapEms = 32.0f;
constexpr size_t kHeadlineBytes = 64;
constexpr size_t kTipBytes = 256;
constexpr int32_t kVerdictUndecided = 0;
constexpr int32_t kVerdictWrong = 3;
constexpr float kBiosWrap = 420.0f;
constexpr float kBiosPlayWrap = 440.0f;
constexpr float kFmvWrap = 460.0f;
constexpr float kShellWrap = 420.0f;
constexpr float kPickerWidth = 720.0f;
constexpr float kDialogButtonHeight = 32.0f;
constexpr float kFirstButtonWidth = 200.0f;
constexpr float kUseOpenBiosWidth = 130.0f;
constexpr float kCancelWidth = 100.0f;
constexpr float kTrainWidth = 160.0f;
constexpr float kRegenerateWidth = 180.0f;
constexpr float kShellCancelWidth = 120.0f;
constexpr float kSkipWidth = 140.0f;
constexpr float kRestoreDialogWidth = 150.0f;
constexpr float kGapSmall = 6.0f;
constexpr float kGapMedium = 8.0f;
constexpr float kGapLarge = 12.0f;

// A null and an empty word both fall back to the literal. The result belongs to the model or to
// the program, so callers must not free it or keep it beyond the model.
const char* media_word(const LauncherModel* m) {
    return m->media_word && m->media_word[0] ? m->media_word : "ROM";
}

// Opens the popup on the first frame its request is up, closes it once the request is gone; true
// while its contents are to be drawn (then call ImGui::EndPopup).
bool begin_dialog(const char* name, bool requested, ImGuiWindowFlags flags) {
    // While the request stays up, a popup that got closed is opened again on the next frame.
    // Callers therefore have to clear the request flag, not merely close the popup.
    if (requested && !ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // ImGui wants EndPopup only after a begin that returned true, so this exit must not call it,
    // and callers return at once on false.
    if (!ImGui::BeginPopupModal(name, nullptr, flags)) return false;
    // CloseCurrentPopup acts on the popup being built, which is why a withdrawn request still goes
    // through one begin before it is closed and ended.
    if (!requested) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return false;
    }
    return true;
}

// Why PLAY is disabled, first match wins.
enum PlayBlock {
    kBlockBios,
    kBlockNoImage,
    kBlockUnverified,
    kBlockJob,
    kBlockDetail,
    kBlockOther
};

// The order sets the priority: with an unusable BIOS and no image, the BIOS is named first. An
// image counts as absent when rom_set is not 1 or its size text is still "--". The last value is a
// catch-all and does not prove that PLAY is blocked, since launcher_model_can_launch is not asked
// here; draw_footer asks it first.
PlayBlock play_block(const LauncherModel* m) {
    if (m->bios_selectable == 1 && !m->bios_ok) return kBlockBios;
    if (m->rom_set != 1 || std::strcmp(m->rom_size_text, "--") == 0) return kBlockNoImage;
    if (m->disc_verdict == kVerdictUndecided || m->disc_verdict == kVerdictWrong)
        return kBlockUnverified;
    if (m->job_running) return kBlockJob;
    if (m->rom_message[0]) return kBlockDetail;
    return kBlockOther;
}

// For kBlockDetail the text in tip is just the headline, so rom_message follows as a second,
// wrapped line. The other reasons are complete in one line.
void play_tooltip(const LauncherModel* m) {
    char tip[kTipBytes];
    play_disabled_reason(m, tip, sizeof(tip));
    if (play_block(m) != kBlockDetail) {
        ui_tooltip(tip);
        return;
    }
    const char* lines[] = {tip, m->rom_message};
    ui_tooltip_wrapped(lines, 2, kTooltipWrapEms * ImGui::GetFontSize());
}

// SetKeyboardFocusHere targets the next widget submitted, so the place of the call matters:
// draw_footer makes it just before the side button, and PLAY gets the focus when no side button is
// drawn.
void focus_nudge() {
    const ImGuiIO& io = ImGui::GetIO();
    const bool popup =
        ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    // Backspace has to keep deleting characters in a text field, and neither an item in use nor an
    // open popup may lose the focus to the footer.
    if (io.WantTextInput || ImGui::IsAnyItemActive() || popup) return;
    const bool pressed =
        s_pad_nudge_pressed || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Backspace));
    if (pressed) ImGui::SetKeyboardFocusHere();
}

// Shared upper part of the two BIOS dialogs. The prepare note replaces the fallback text when
// preparing is available, but it may be null, so the fallback is checked for a second time when
// drawing.
void bios_dialog_body(LauncherModel* m, float wrap, const char* fallback, const char* label,
                      const char* path) {
    const char* note =
        launcher_model_bios_prepare_available(m) ? launcher_model_bios_prepare_note(m) : fallback;
    ui_text_wrapped(note ? note : fallback, wrap);
    gap(kGapMedium);
    // Without a path the built-in choice is named instead, as in "Selected: OpenBIOS".
    if (path && path[0]) {
        ui_text_disabled(label);
        ImGui::SameLine();
        ui_text_wrapped(path, wrap);
    } else {
        char line[kTipBytes];
        std::snprintf(line, sizeof(line), "%s OpenBIOS", label);
        ui_text(line);
    }
    if (m->bios_status_text[0]) {
        gap(kGapSmall);
        ui_text_colored(theme_color(g_th->warn), m->bios_status_text);
    }
    gap(kGapLarge);
}

// The first button of the two BIOS dialogs; true when clicked.
bool bios_first_button(const LauncherModel* m) {
    // Preparing takes precedence and brings its own label; it skips the disc image conditions that
    // apply to generating below.
    if (launcher_model_bios_prepare_available(m))
        return ui_button(launcher_model_bios_prepare_button(m),
                         ImVec2(kFirstButtonWidth, kDialogButtonHeight));
    // Either callback is enough to generate. The image is checked separately so that the tooltip
    // can tell a missing image from a missing generator, and the generator is reported first when
    // both are missing.
    const bool can_generate = m->generate || m->disc_prepare;
    const bool enabled = m->rom_set == 1 && m->rom_path[0] && can_generate;
    ImGui::BeginDisabled(!enabled);
    const bool clicked =
        ui_button("Generate & rebuild\xE2\x80\xA6", ImVec2(kFirstButtonWidth, kDialogButtonHeight));
    ImGui::EndDisabled();
    // ImGui reports no hover for a disabled item unless this flag is given, and the tooltip is
    // needed exactly in that state.
    if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ui_tooltip(can_generate ? "Select a disc image first"
                                : "Generate is unavailable (project/SDK not found).\nLaunch from "
                                  "Quillon Launcher, or run the game from its source tree "
                                  "(src/current).");
    return clicked && enabled;
}

// The two BIOS dialogs' "Use OpenBIOS": as wide as its text needs, so that no font cuts it.
bool use_openbios_button() {
    const char* label = "Use OpenBIOS";
    return ui_button(label, ImVec2(ui_button_width(label, kUseOpenBiosWidth), kDialogButtonHeight));
}

// The path shown is the pending one, not yet the one in the settings. No button closes the popup
// itself; begin_dialog does so once bios_confirm_open is down.
void switch_bios_dialog(LauncherModel* m) {
    if (!begin_dialog("Switch BIOS?", m->bios_confirm_open, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    bios_dialog_body(m, kBiosWrap,
                     "This retail BIOS is not compiled into the current build yet. Generate & "
                     "rebuild will emit its BIOS C and rebuild the game binary with your current "
                     "disc and toolchain. OpenBIOS switches never need this \xE2\x80\x94 use Use "
                     "OpenBIOS instead.",
                     "Selected:", m->bios_pending_path);
    if (bios_first_button(m)) launcher_model_bios_confirm_accept(m);
    ImGui::SameLine();
    if (use_openbios_button()) {
        // The pending switch is withdrawn before the new request is made, so that the cancel
        // cannot hit the request that follows it.
        launcher_model_bios_confirm_cancel(m);
        launcher_model_request_bios_path(m, "");
    }
    ImGui::SameLine();
    if (ui_button("Cancel", ImVec2(kCancelWidth, kDialogButtonHeight)))
        launcher_model_bios_confirm_cancel(m);
    ImGui::EndPopup();
}

// Same layout as the switch dialog, but nothing is pending here: the path shown is the one already
// in the settings, and Cancel leaves it to the model to end the prompt.
void bios_play_dialog(LauncherModel* m) {
    if (!begin_dialog("BIOS not ready to Play", m->bios_play_prompt_open,
                      ImGuiWindowFlags_AlwaysAutoResize))
        return;
    bios_dialog_body(m, kBiosPlayWrap,
                     "The selected retail BIOS is not compiled into this build. Generate & "
                     "rebuild with it (same disc and toolchain), switch to OpenBIOS to Play "
                     "without rebuilding, or cancel and keep the current selection.",
                     "Current selection:", m->settings.bios_path);
    if (bios_first_button(m)) launcher_model_bios_play_generate(m);
    ImGui::SameLine();
    if (use_openbios_button()) launcher_model_bios_play_use_openbios(m);
    ImGui::SameLine();
    if (ui_button("Cancel", ImVec2(kCancelWidth, kDialogButtonHeight)))
        launcher_model_bios_play_cancel(m);
    ImGui::EndPopup();
}

// The two rebuild confirmations share one shape: a note, a warning, a muted line, two buttons.
struct RebuildDialog {
    const char* name;
    const char* text;
    const char* warning;
    const char* muted;
    const char* accept;
    float accept_width;
};

// 1 accepted, -1 cancelled, 0 nothing this frame; only while the dialog is drawn.
int rebuild_dialog(const RebuildDialog& d, bool requested) {
    if (!begin_dialog(d.name, requested, ImGuiWindowFlags_AlwaysAutoResize)) return 0;
    ui_text_wrapped(d.text, kFmvWrap);
    gap(kGapMedium);
    ui_text_colored(theme_color(g_th->warn), d.warning);
    gap(kGapSmall);
    ui_text_disabled(d.muted);
    gap(kGapLarge);
    int answer = 0;
    if (ui_button(d.accept, ImVec2(d.accept_width, kDialogButtonHeight))) answer = 1;
    ImGui::SameLine();
    if (ui_button("Cancel", ImVec2(kCancelWidth, kDialogButtonHeight))) answer = -1;
    ImGui::EndPopup();
    return answer;
}

void rebuild_dialogs(LauncherModel* m) {
    static constexpr RebuildDialog kPgo{
        "Optimize FMV Playback?",
        "This will rebuild an instrumented binary, run the intro FMV in PGO training mode (video "
        "window open \xE2\x80\x94 do not close or interact with it), then rebuild the game with "
        "those profiles. Existing generated C is reused; the setup wizard is not run.",
        "Expect several minutes. Keep this launcher open until training finishes, then the "
        "optimized binary relaunches.",
        "Each peer may run this independently for rollback netplay. Digests must still match.",
        "Start training",
        kTrainWidth};
    static constexpr RebuildDialog kFmvTiming{
        "Apply FMV Timing Opt?",
        "This regenerates game C from game.toml (including load_charge_batch for VLC leaves), "
        "then rebuilds. It does not disable load-delay and does not run PGO training.",
        "Expect a few minutes for generate + rebuild. The launcher will relaunch the new binary "
        "when done.",
        "Both peers need the same load_charge_batch setting for matching rollback digests.",
        "Generate & rebuild",
        kRegenerateWidth};
    // The sign selects accept or cancel, so the 0 of a closed or untouched dialog calls neither.
    const int pgo = rebuild_dialog(kPgo, m->pgo_confirm_open);
    if (pgo > 0) launcher_model_pgo_confirm_accept(m);
    if (pgo < 0) launcher_model_pgo_confirm_cancel(m);
    const int fmv = rebuild_dialog(kFmvTiming, m->fmv_timing_confirm_open);
    if (fmv > 0) launcher_model_fmv_timing_confirm_accept(m);
    if (fmv < 0) launcher_model_fmv_timing_confirm_cancel(m);
}

// An embedded picker is drawn elsewhere, so it must not open this modal as well. The name starts
// with "##", which ImGui uses as an identifier without showing it, and the same string has to
// reach the open check, the opening and the begin.
void builtin_picker(LauncherModel* m) {
    constexpr const char* kName = "##builtin_picker_modal";
    if (!g_picker.open || g_picker.embedded) return;
    if (!ImGui::IsPopupOpen(kName)) ImGui::OpenPopup(kName);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    // A height of 0 lets ImGui fit the window to its contents while the width stays at 720.
    // Position and size are set on every frame, so the window stays centred as the list grows or
    // shrinks.
    ImGui::SetNextWindowSize(ImVec2(kPickerWidth, 0.0f), ImGuiCond_Always);
    if (!ImGui::BeginPopupModal(kName, nullptr, ImGuiWindowFlags_NoMove)) return;
    draw_builtin_rom_picker_contents(m, g_th, true);
    ImGui::EndPopup();
}

// A yes-or-no question of the launcher shell; 1 yes, -1 no, 0 nothing this frame.
int shell_question(const char* name, bool requested, const char* text, const char* yes,
                   float yes_width) {
    if (!begin_dialog(name, requested, ImGuiWindowFlags_AlwaysAutoResize)) return 0;
    ui_text_wrapped(text, kShellWrap);
    ImGui::Spacing();
    int answer = 0;
    if (ui_button("Cancel", ImVec2(kShellCancelWidth, 0.0f))) answer = -1;
    ImGui::SameLine();
    if (ui_button(yes, ImVec2(yes_width, 0.0f))) answer = 1;
    if (answer) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return answer;
}

void skip_dialog(LauncherModel* m) {
    // The choice lives in settings.toml, so that is where the text sends the player back to.
    const int answer = shell_question(
        "Skip the launcher on boot?", m->skip_confirm_open,
        "The launcher will no longer appear - the game boots straight in. Run with "
        "\"--launcher\" or set \"skip_launcher = false\" under [launcher] in settings.toml to "
        "bring it back.",
        "Skip on Boot", kSkipWidth);
    if (answer > 0) launcher_model_skip_confirm(m);
    if (answer < 0) launcher_model_skip_cancel(m);
}

} // namespace

// Null and empty text both clear the line. One byte is kept for the terminator: a 10 byte text in
// an 8 byte field would leave 7 bytes and the zero. The text must not lie inside mod_notice,
// because memcpy does not allow overlap.
void set_status_text(LauncherModel* m, const char* text) {
    const size_t n = text ? std::min(std::strlen(text), sizeof(m->mod_notice) - 1) : 0;
    if (n) std::memcpy(m->mod_notice, text, n);
    m->mod_notice[n] = '\0';
}

// Writes one sentence for the first matching reason and returns out, so that the call can be used
// as an argument. out_size must be positive, since it is converted to an unsigned size. With the
// media word "disc", an unverified image gives "Select a verified disc first".
const char* play_disabled_reason(const LauncherModel* m, char* out, int out_size) {
    const auto size = static_cast<size_t>(out_size);
    switch (play_block(m)) {
    case kBlockBios:
        std::snprintf(out, size,
                      "Select a valid BIOS first (or Use OpenBIOS when this build allows it).");
        break;
    case kBlockUnverified:
        std::snprintf(out, size, "Select a verified %s first", media_word(m));
        break;
    case kBlockJob:
        std::snprintf(out, size, "Wait for the current setup job to finish");
        break;
    case kBlockDetail:
        launcher_model_rom_headline(m, out, size);
        break;
    case kBlockNoImage:
    case kBlockOther:
        std::snprintf(out, size, "Select a valid %s first", media_word(m));
        break;
    }
    return out;
}

// The checks run from the ones that need the player to the ones that commit mods. Each failing
// step returns with launch_result untouched, so the launcher stays up.
void play_clicked(LauncherModel* m) {
    if (launcher_model_bios_blocks_play(m)) {
        launcher_model_bios_play_prompt(m);
        return;
    }
    // A refused patch stops the start. The view changes to Mods only if a patch is offered and
    // switched on, as that is where the player can act on it.
    if (!launcher_model_prepare_rom_patch(m)) {
        if (m->offer_rom_patch && m->settings.rom_patch_enabled)
            launcher_model_set_view(m, kViewMods);
        return;
    }
    const RecompLauncherCModProvider* provider = mod_provider_of(m);
    const char* path = launcher_model_effective_rom_path(m);
    // With a launch commit object present, its answer settles this click and the provider call
    // below is never reached. A result that is neither failed nor ready changes nothing here, so
    // the start simply does not happen on this click.
    if (s_launch_commit) {
        const int r = s_launch_commit->launch(provider, m->opened_in_game != 0, path);
        if (r == kModPrepareFailed) {
            // The detailed message is preferred; the error text stands in when it is empty.
            set_status_text(m, s_launch_commit->message[0] ? s_launch_commit->message
                                                           : s_launch_commit->error);
            launcher_model_set_view(m, kViewMods);
        } else if (r == kModPrepareReady) {
            set_status_text(m, "");
            m->launch_result = 1;
        }
        return;
    }
    // A provider without a commit function passes. Otherwise the function gets the provider's own
    // context and the effective image path, and a false result is recorded as a mod error.
    if (provider && provider->commit &&
        !mod_slot<LauncherModCommitFn>(provider->commit)(provider->context, path)) {
        mod_note_error(m);
        return;
    }
    // The BIOS status is read afresh just before the start, because bios_ok may date from an
    // earlier frame. A failure copies the BIOS status into the status line.
    if (m->bios_selectable == 1 && m->bios_verify) {
        launcher_model_refresh_bios_status(m);
        if (!m->bios_ok) {
            set_status_text(m, m->bios_status_text);
            return;
        }
    }
    m->launch_result = 1;
}

// Draws only into the window's draw list, so the cursor does not move and callers must place their
// widgets from the returned values.
FooterBand draw_footer_band() {
    const LauncherTheme& th = *g_th;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    const ImU32 left = theme_u32(th.border, kBandLeftAlpha);
    const ImU32 right = theme_u32(th.link, kBandRightAlpha);
    // ImGui takes the corner colours clockwise from the upper left, hence left, right, right, left
    // for a fade along the width.
    ImGui::GetWindowDrawList()->AddRectFilledMultiColor(p, ImVec2(p.x + w, p.y + kBandHeight), left,
                                                        right, right, left);
    return {p.x, p.y + kBandHeight + kBaselineOffset, w};
}

// Widgets are placed from the band's left or right edge by absolute position. Their order in the
// code still matters, as it decides the keyboard order and what focus_nudge reaches.
void draw_footer(LauncherModel* m) {
    const FooterBand band = draw_footer_band();
    const float w = band.width;
    const float b = band.baseline;
    if (m->view == kViewSettings && launcher_model_can_restore_defaults(m)) {
        ImGui::SetCursorScreenPos(ImVec2(band.x, b + kRestoreTop));
        if (ui_button(launcher_i18n_text("Restore Defaults"),
                      ImVec2(kRestoreWidth, kRestoreHeight)))
            launcher_model_request_restore_defaults(m);
    }
    if (m->view == kViewDashboard) {
        // Centres the checkbox on the 46 high buttons: with a frame height of 26 it starts 10
        // below their top.
        ImGui::SetCursorScreenPos(
            ImVec2(band.x, b + (kFooterButtonHeight - ImGui::GetFrameHeight()) * 0.5f));
        // The checkbox edits a local copy. The setting changes through the model's request, so
        // until that is settled the box shows the stored value again on the next frame.
        bool skip = m->settings.skip_launcher != 0;
        if (ui_checkbox(launcher_i18n_text("Skip launcher on boot"), &skip))
            launcher_model_request_skip_toggle(m);
    }
    focus_nudge();
    // Worked from the right edge: a band at x 20 with width 1000 puts PLAY at 810 and the side
    // button at 810 - 170 - 12 = 628.
    const float px = band.x + w - kPlayWidth;
    const float ox = px - kSideButtonWidth - kSideGap;
    // Both side buttons use the same place, so a running game takes precedence over NETPLAY.
    // Quitting is reported as 2, starting as 1.
    if (m->opened_in_game == 1) {
        ImGui::SetCursorScreenPos(ImVec2(ox, b));
        if (ui_button(launcher_i18n_text("QUIT GAME"),
                      ImVec2(kSideButtonWidth, kFooterButtonHeight)))
            m->launch_result = 2;
    } else if (m->netplay_enabled && m->netplay &&
               (m->view == kViewDashboard || m->view == kViewSettings ||
                m->view == kViewController)) {
        ImGui::SetCursorScreenPos(ImVec2(ox, b));
        if (ui_button(launcher_i18n_text("NETPLAY"), ImVec2(kSideButtonWidth, kFooterButtonHeight)))
            launcher_model_set_view(m, kViewNetplayJoin);
    }
    if (m->view == kViewNetplayJoin) return;
    ImGui::SetCursorScreenPos(ImVec2(px, b));
    // A BIOS that blocks the start still leaves the button enabled, since the click is what brings
    // up the BIOS prompt in play_clicked.
    const bool enabled = launcher_model_can_launch(m) || launcher_model_bios_blocks_play(m);
    const char* label = launcher_i18n_text(m->opened_in_game == 1 ? "RESUME" : "PLAY");
    // The fixed "##play" identifier stays the same whether the label reads PLAY or RESUME, or is
    // translated.
    const bool clicked =
        neon_cta("##play", label, ImVec2(kPlayWidth, kFooterButtonHeight), enabled, true);
    // Refers to the item submitted last, so it has to follow the button directly.
    if (enabled) ImGui::SetItemDefaultFocus();
    // A disabled button reports no click, so the mouse is asked directly; clicking it opens the
    // setup if one is offered.
    if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        play_tooltip(m);
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && m->setup_offered) m->setup_open = 1;
    }
    if (clicked) play_clicked(m);
}

void draw_dialogs(LauncherModel* m) {
    switch_bios_dialog(m);
    bios_play_dialog(m);
    rebuild_dialogs(m);
    builtin_picker(m);
    skip_dialog(m);
}

// Kept apart from draw_dialogs, so the caller has to draw it separately for the footer's Restore
// Defaults request to show.
void draw_restore_dialog(LauncherModel* m) {
    const int answer =
        shell_question("Restore default settings?", m->restore_confirm_open,
                       "This resets display, audio, controller, and launcher choices. Your "
                       "selected ROM, SRAM, and save states are not changed.",
                       "Restore Defaults", kRestoreDialogWidth);
    if (answer > 0) launcher_model_restore_defaults(m);
    if (answer < 0) launcher_model_cancel_restore_defaults(m);
}

} // namespace rui

/*
 * Guides a first run through an optional toolchain step and then a media step with BIOS, game
 * image or disc set, optional preparation and a bottom row. Each frame draw_setup_wizard_modal
 * polls the running job and shows either the progress dialog or the wizard, which gathers its
 * decisions in a Frame and passes that to the section functions. The sections write straight into
 * the LauncherModel or start jobs through it, and set Frame::closed when the popup has to go. File
 * choices arrive through callbacks that capture the model pointer, so the model must outlive any
 * open picker.
 */
#include "screens/launcher_setup_wizard.h"

#include "launcher/launcher_bios.h"
#include "launcher/launcher_discs.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_profiles.h"
#include "launcher/launcher_setup.h"
#include "launcher/launcher_sidecars.h"
#include "menu/launcher_theme.h"
#include "screens/launcher_draw.h"
#include "screens/launcher_file_browser.h"
#include "screens/launcher_file_browser_view.h"
#include "screens/launcher_pick.h"
#include "screens/launcher_setup_progress.h"
#include "screens/launcher_statics.h"
#include "screens/launcher_verdict.h"
#include "screens/launcher_widgets.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#ifndef FENWARP_DUMP_TOOL_URL
// Applies only when the build does not define the macro itself.
#define FENWARP_DUMP_TOOL_URL ""
#endif

namespace rui {

namespace {

// Serves as window title and as popup ID, so the open test, the open call and the begin call have
// to use the same text.
constexpr const char* kTitle = "First-run setup";
constexpr float kWidth = 640.0f;
constexpr float kBrowserWidth = 720.0f;
constexpr float kMinWidth = 520.0f;
// Share of the viewport's work height the popup may grow to: at 1000 pixels it stops at 920.
constexpr float kMaxHeightShare = 0.92f;
constexpr float kRowHeight = 32.0f;
constexpr float kBottomHeight = 34.0f;
const ImVec2 kRowButtonPadding(12.0f, 6.0f);
constexpr size_t kElideBytes = 220;
constexpr size_t kSlotElideBytes = 260;
constexpr size_t kTextBytes = 512;
constexpr size_t kLabelBytes = 48;
constexpr size_t kConfirmBytes = 64;
constexpr size_t kPickTitleBytes = 96;
// The three elide widths leave room for the OK tag before the path and the buttons after it on the
// same row.
constexpr float kZipElide = 320.0f;
constexpr float kBiosElide = 300.0f;
constexpr float kImageElide = 360.0f;
// Fixed start of the file column, so names line up whatever the length of the disc labels.
constexpr float kSlotFileX = 72.0f;
constexpr float kSlotButton = 88.0f;
constexpr float kSlotSpacing = 12.0f;
constexpr float kTooltipFontWidths = 32.0f;
constexpr const char* kNone = "—";
constexpr const char* kNoneSelected = "(none selected)";
// Sentinel that image_readable looks for in rom_size_text; a size text equal to it marks the image
// as unreadable.
constexpr const char* kUnreadable = "--";
constexpr const char* kDiscPatterns[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};
constexpr const char* kPsxPreparePatterns[] = {"*.cue", "*.bin", "*.car"};
constexpr const char* kRawPreparePatterns[] = {"*.cue", "*.iso", "*.bin", "*.img",
                                               "*.car", "*.chd", "*.*"};
constexpr int kDiscPatternCount = static_cast<int>(std::size(kDiscPatterns));
// Values of launch_result: the Quit buttons store kClose, and bottom_row checks for kRelaunch
// before it finishes setup by itself.
constexpr int32_t kRelaunch = 3;
constexpr int32_t kClose = 2;
constexpr const char* kDiscNote =
    "NOTE: This game needs a .cue + .bin dump of its disc, a .chd compressed dump, or an official "
    "re-release image (.car, such as a classic-collection release). Note the number of tracks "
    "required by this project; multitrack discs are often Redump-formatted dumps. You can make a "
    "dump from the original disc with redumper. You cannot convert a single-track .bin or .iso to "
    "multitrack.";
constexpr const char* kDiscTip[] = {
    "This game needs a .cue + .bin dump of its disc, a .chd compressed dump, or an official "
    "re-release image (.car, such as a classic-collection release).",
    "",
    "A single-track .bin or .iso cannot be converted to multitrack. Redump-style dumps are the "
    "usual source; you can make one from the original disc with redumper.",
    "", "Always point Generate at the .cue when one exists."};

void muted_wrapped(const LauncherTheme& th, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(th.text_muted));
    ui_text_wrapped(text);
    ImGui::PopStyleColor();
}

void colored_wrapped(const LauncherColor& c, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(c));
    ui_text_wrapped(text);
    ImGui::PopStyleColor();
}

// Applies to the item drawn just before the call. A null text does nothing, so a blocker can be
// passed on without a test. ImGui reports no hover over a disabled item unless when_disabled adds
// the flag.
void hover_tip(const char* text, bool when_disabled = false) {
    if (text && ImGui::IsItemHovered(when_disabled ? ImGuiHoveredFlags_AllowWhenDisabled : 0))
        ui_tooltip(text);
}

bool row_button(const char* label, float width) {
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, kRowButtonPadding);
    const bool pressed = ui_button(label, ImVec2(width, kRowHeight));
    ImGui::PopStyleVar();
    return pressed;
}

// Ends with SameLine, so the caller's next item continues the row; elided_path does the same.
void tag(const LauncherTheme& th, bool ok) {
    ImGui::AlignTextToFramePadding();
    ui_text_colored(theme_color(ok ? th.good : th.warn), ok ? "OK" : "Needed");
    ImGui::SameLine();
}

// The path cut from the left to `width`, or `empty` (in `empty_color`) when there is none.
void elided_path(const char* path, float width, const char* empty,
                 const LauncherColor& empty_color) {
    ImGui::AlignTextToFramePadding();
    if (path && path[0]) {
        char out[kElideBytes];
        ui_text(elide_left(path, width, out, sizeof(out)));
    } else {
        ui_text_colored(theme_color(empty_color), empty);
    }
    ImGui::SameLine();
}

const char* game_title(const LauncherModel* m) {
    return m->title && m->title[0] ? m->title : "this game";
}

const char* media(const LauncherModel* m) {
    return m->media_word && m->media_word[0] ? m->media_word : "ROM";
}

bool disc_profile(const LauncherModel* m) {
    return m->profile && m->profile->media_kind == kMediaDisc;
}

// Means that an image is set and its size could be read. It says nothing about a disc's verdict,
// which single_image checks separately.
bool image_readable(const LauncherModel* m) {
    return m->rom_set && std::strcmp(m->rom_size_text, kUnreadable) != 0;
}

// Everything one frame of the wizard reads more than once.
struct Frame {
    LauncherModel* m;
    const LauncherTheme& th;
    // Derived from the console's name; picks wording, file filters and the OpenBIOS option.
    ConsoleFamily family;
    bool bios_used;
    // The build is ready and only the picks have to be confirmed, so no preparation is offered.
    bool confirm_only;
    // The selected BIOS needs a rebuild or a preparation. The header tests this before
    // confirm_only, so it wins when both are set.
    bool regen;
    // Starts false and is worked out in draw_wizard once confirm_only is known.
    bool prepare_offered;
    bool closed = false; // the popup was closed this frame (a job started or setup finished)
};

// The closing gap is added even without a message, so the buttons below keep their distance from
// the section above.
void job_lines(const Frame& f) {
    if (f.m->job_status[0]) {
        gap(8.0f);
        colored_wrapped(f.th.good, f.m->job_status);
    }
    if (f.m->job_error[0]) {
        gap(6.0f);
        colored_wrapped(f.th.warn, f.m->job_error);
    }
    gap(14.0f);
}

// Skipping the update turns this false, and the toolchain step then falls back to its
// first-install wording.
bool toolchain_update_mode(const LauncherModel* m) {
    return m->toolchain_present && m->toolchain_update_available && !m->toolchain_update_skipped;
}

// Offers a download or a local zip and starts the job that installs the pack. The same step serves
// first installs and updates; update mode changes the texts and adds the skip button.
void toolchain_step(Frame& f) {
    LauncherModel* m = f.m;
    const LauncherTheme& th = f.th;
    const bool update = toolchain_update_mode(m);
    ui_text_colored(theme_color(th.accent), update ? "Toolchain update" : "Build tools");
    char text[kTextBytes];
    std::snprintf(text, sizeof(text),
                  update ? "%s found a newer portable cmake/clang pack. Update now (recommended), "
                           "keep your current install for this session, or install from an "
                           "offline zip."
                         : "%s builds game sources on your machine. Install the portable "
                           "cmake/clang pack (cmake-clang-v1), or provide a matching zip for "
                           "offline setup.",
                  game_title(m));
    muted_wrapped(th, text);
    gap(12.0f);
    ui_text("1. Portable toolchain");
    muted_wrapped(th, "Automatic download pulls the latest cmake-clang-v1 release and caches it "
                      "for reuse across titles (no per-game version pin). Uncheck to browse a "
                      "local zip instead (for offline machines, grab a release asset from the "
                      "repo below).");
    // Outside update mode the line appears once at least one version is known, with a dash for the
    // other.
    if (update || m->toolchain_current[0] || m->toolchain_latest[0]) {
        gap(4.0f);
        std::snprintf(text, sizeof(text), "Installed: %s   Latest: %s",
                      m->toolchain_current[0] ? m->toolchain_current : kNone,
                      m->toolchain_latest[0] ? m->toolchain_latest : kNone);
        ui_text_colored(theme_color(update ? th.warn : th.good), text);
    }
    gap(4.0f);
    ui_text_colored(theme_color(th.text_muted), "Source / manual download:");
    ImGui::SameLine();
    // No project tree names the toolchain's pages here: the label stands as plain text.
    ui_text("cmake-clang toolchain repository");
    gap(6.0f);
    // The model keeps an integer and the checkbox needs a bool, so the value is copied here and
    // written back only on a click.
    bool automatic = m->toolchain_auto_download != 0;
    if (ui_checkbox(update ? "Download toolchain update##tc"
                           : "Download latest portable toolchain##tc",
                    &automatic)) {
        m->toolchain_auto_download = automatic ? 1 : 0;
        // Switching to the download drops the old error, which may concern a zip that is no longer
        // used. Switching it off leaves the error standing.
        if (automatic) m->job_error[0] = '\0';
    }
    // Reads the flag after the checkbox, so a click shows or hides the zip row in the same frame.
    if (!m->toolchain_auto_download) {
        gap(8.0f);
        ui_text("Toolchain zip");
        muted_wrapped(th,
                      "Select a cmake-clang-v1-*.zip from the toolchain repository's releases.");
        ui_text("cmake-clang toolchain releases");
        gap(4.0f);
        tag(th, m->toolchain_zip_path[0] != '\0');
        elided_path(m->toolchain_zip_path, kZipElide, kNoneSelected, th.text_muted);
        if (row_button("Browse zip…##tc", 128.0f)) {
            PickRequest r;
            r.kind = kPickOpenFile;
            r.title = "Select cmake-clang-v1 toolchain zip";
            r.filters = {"*.zip"};
            r.filter_desc = "Toolchain zip archives";
            r.start_path = m->toolchain_zip_path;
            r.embedded = true;
            // Captures the model pointer and not the Frame, which lives for a single frame while
            // the pick may come later. A null path leaves the earlier zip and error untouched.
            r.on_pick = [m](const char* path) {
                if (!path) return;
                std::snprintf(m->toolchain_zip_path, sizeof(m->toolchain_zip_path), "%s", path);
                m->job_error[0] = '\0';
            };
            ui_pick(m, std::move(r));
        }
    }
    job_lines(f);
    // Asked after the checkbox and zip row, so the button reflects a change made this frame.
    const bool can_advance = launcher_model_can_advance_toolchain(m);
    ImGui::BeginDisabled(!can_advance);
    if (ui_button(update ? "Update##tc_next" : "Next##tc_next", ImVec2(140.0f, kBottomHeight))) {
        launcher_model_start_ensure_toolchain(m);
        // A start that fails leaves job_running at zero; the popup then stays open and job_lines
        // can show the error.
        if (m->job_running) f.closed = true;
    }
    ImGui::EndDisabled();
    // Comes after EndDisabled but still refers to the button, which is the last item drawn.
    if (!can_advance) hover_tip("Enable automatic download or select a toolchain zip", true);
    if (update) {
        ImGui::SameLine();
        if (ui_button("Skip for now##tc_skip", ImVec2(140.0f, kBottomHeight)))
            launcher_model_skip_toolchain_update(m);
        hover_tip("Keep the installed toolchain for this session.");
    }
    ImGui::SameLine();
    if (ui_button("Quit", ImVec2(100.0f, kBottomHeight))) m->launch_result = kClose;
}

// Picks heading and explanation from three situations, tested in this order: a BIOS that needs
// work, a finished build that lacks its picks, and a setup from scratch. Only the last one is
// worded by console family.
void step_header(const Frame& f) {
    LauncherModel* m = f.m;
    const LauncherTheme& th = f.th;
    char heading[kTextBytes];
    char text[kTextBytes];
    const char* title = game_title(m);
    const char* word = media(m);
    if (f.regen) {
        const bool prepare = launcher_model_bios_prepare_available(m);
        std::snprintf(heading, sizeof(heading), "%s",
                      prepare ? launcher_model_bios_prepare_title(m)
                              : "Rebuild required for this BIOS");
        if (prepare)
            std::snprintf(text, sizeof(text), "%s", launcher_model_bios_prepare_note(m));
        else
            std::snprintf(text, sizeof(text),
                          "%s was built against a different BIOS. Keep your selection below and "
                          "choose Generate & rebuild to compile this one in (you need a disc "
                          "image for that), or switch back to OpenBIOS to play now.",
                          title);
    } else if (f.confirm_only) {
        // Both formats take the media word as their one argument: "disc" gives "Confirm BIOS and
        // disc" when a BIOS is used and "Confirm disc" otherwise.
        std::snprintf(heading, sizeof(heading), f.bios_used ? "Confirm BIOS and %s" : "Confirm %s",
                      word);
        if (f.bios_used && f.family == ConsoleFamily::kPlayStation)
            std::snprintf(text, sizeof(text),
                          "This build is already generated. Select a PlayStation BIOS (or keep "
                          "OpenBIOS) and a Redump-style .cue with sibling .bin tracks so %s can "
                          "launch. Your previous disc/BIOS picks were cleared from settings.",
                          title);
        else if (f.bios_used)
            std::snprintf(text, sizeof(text),
                          "This build is already ready. Confirm a BIOS image and a playable %s "
                          "below — previous picks were cleared from settings.",
                          word);
        else
            std::snprintf(text, sizeof(text),
                          "This build is already ready. Confirm a playable %s below — the "
                          "previous pick was cleared from settings.",
                          word);
    } else {
        std::snprintf(heading, sizeof(heading), "%s", "Setup required");
        // Each variant receives the title first and the media word second, so a new one needs
        // exactly two %s in that order.
        const char* form = "%s needs a playable %s before you can launch. Pick your file below "
                           "(you must legally own this dump).";
        // Tested before the BIOS cases, so this family gets its own text whatever bios_used says.
        if (f.family == ConsoleFamily::kSuperNintendo)
            form = "%s needs a playable Super Nintendo %s before you can launch. Pick your file "
                   "below (you must legally own this dump).";
        else if (f.bios_used && f.family == ConsoleFamily::kPlayStation)
            form = "%s needs a %s to launch. You must legally own the dumps.";
        else if (f.bios_used && f.family == ConsoleFamily::kGameBoyAdvance)
            form = "%s needs a Game Boy Advance BIOS dump and a playable %s before you can "
                   "launch. Pick both below (you must legally own these dumps).";
        else if (f.bios_used)
            form = "%s needs a BIOS image and a playable %s before you can launch. Pick both "
                   "below (you must legally own these dumps).";
        std::snprintf(text, sizeof(text), form, title, word);
    }
    ui_text_colored(theme_color(th.accent), heading);
    muted_wrapped(th, text);
    gap(10.0f);
}

// Draws step one of the media step. On PlayStation an empty bios_path counts as OpenBIOS, so the
// row is optional there and offers a way back to it; the other families get only the browse
// button.
void bios_row(const Frame& f) {
    LauncherModel* m = f.m;
    const LauncherTheme& th = f.th;
    const bool psx = f.family == ConsoleFamily::kPlayStation;
    const bool gba = f.family == ConsoleFamily::kGameBoyAdvance;
    ui_text(gba ? "1. GBA BIOS (required)" : psx ? "1. PlayStation BIOS (optional)" : "1. BIOS");
    muted_wrapped(th, psx   ? "Optional — OpenBIOS is used unless you browse for a retail dump "
                              "(exactly 512 KB)."
                      : gba ? "Use your own 16 KB gba_bios.bin dumped from a Game Boy Advance "
                              "(its SHA-1 begins 300c20df). Setup packages do not ship a "
                              "redistributable GBA BIOS."
                            : "Browse for a BIOS image required by this console.");
    tag(th, m->bios_ok != 0);
    elided_path(m->settings.bios_path, kBiosElide, psx ? "OpenBIOS" : kNoneSelected, th.text_muted);
    if (row_button("Browse BIOS##setup", 120.0f))
        request_bios_picker(m,
                            gba   ? "Select GBA BIOS (gba_bios.bin)"
                            : psx ? "Select PlayStation BIOS (SCPH1001.BIN)"
                                  : "Select BIOS file",
                            true);
    if (psx) {
        ImGui::SameLine();
        // With no path set, OpenBIOS is already in use and the button is greyed out, with a
        // tooltip that says so.
        const bool chosen = m->settings.bios_path[0] != '\0';
        ImGui::BeginDisabled(!chosen);
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, kRowButtonPadding);
        if (ui_button("Use OpenBIOS##setup", ImVec2(128.0f, kRowHeight)))
            launcher_model_request_bios_path(m, "");
        ImGui::PopStyleVar();
        ImGui::EndDisabled();
        hover_tip(chosen ? "Switch to bundled OpenBIOS (no rebuild)."
                         : "OpenBIOS is already selected.",
                  true);
    }
    // The warning colour covers an unusable BIOS as well as one that needs preparing first; any
    // other status text is muted.
    if (m->bios_status_text[0])
        colored_wrapped(m->bios_unusable_shown || m->bios_needs_prepare ? th.warn : th.text_muted,
                        m->bios_status_text);
    gap(12.0f);
}

// Used when fewer than two discs are expected. The step text is passed in because the number
// depends on whether a BIOS row came before it.
void single_image(const Frame& f, const char* step) {
    LauncherModel* m = f.m;
    const LauncherTheme& th = f.th;
    const bool psx = f.family == ConsoleFamily::kPlayStation;
    char text[kTextBytes];
    std::snprintf(text, sizeof(text), "%s. %s image", step, media(m));
    ui_text(text);
    switch (f.family) {
    case ConsoleFamily::kPlayStation:
        muted_wrapped(th, kDiscNote);
        setup_url_link("Open redumper", FENWARP_DUMP_TOOL_URL);
        break;
    case ConsoleFamily::kGameBoyAdvance:
        muted_wrapped(th, "Select your verified Game Boy Advance ROM (.gba).");
        break;
    case ConsoleFamily::kSuperNintendo:
        muted_wrapped(th, "Select your Super Nintendo ROM (.sfc / .smc).");
        break;
    case ConsoleFamily::kOther:
        muted_wrapped(th, "Select your game ROM file.");
        break;
    }
    bool ok = image_readable(m);
    // A disc has to pass more than the size check: verdicts 0 and 3 keep the tag at "Needed" even
    // when the file was readable.
    if (ok && disc_profile(m)) ok = m->disc_verdict != 0 && m->disc_verdict != 3;
    tag(th, ok);
    // Passes an empty text while rom_set is off, so a path left in rom_path is not shown as a
    // selection.
    elided_path(m->rom_set ? m->rom_path : "", kImageElide, kNoneSelected, th.text);
    char label[kLabelBytes];
    std::snprintf(label, sizeof(label), "Browse %s##setup", media(m));
    if (row_button(label, 128.0f)) {
        char title[kPickTitleBytes];
        std::snprintf(title, sizeof(title), psx ? "Select %s (.cue/.bin/.car/.chd)" : "Select %s",
                      media(m));
        // The filters come from the model, so this picker follows the game's media and not a list
        // fixed here.
        const ImageFilters filters = image_filters(m);
        request_rom_picker(m, title, filters.patterns, filters.count, filters.description, true);
    }
    if (disc_profile(m)) draw_verdict_block(m, th, ImGui::GetContentRegionAvail().x);
    if (psx && m->rom_set && m->rom_path[0]) {
        // Looks at the text after the last dot, so "game.track01.bin" is judged as ".bin".
        const char* ext = std::strrchr(m->rom_path, '.');
        // This is advice only: the warning changes neither the tag nor whether setup can finish.
        if (ext && (lps_streq_ci(ext, ".bin") || lps_streq_ci(ext, ".img"))) {
            std::snprintf(text, sizeof(text),
                          "You picked a track image (%s). Prefer the matching .cue in the same "
                          "folder so multitrack discs are handled correctly.",
                          ext);
            colored_wrapped(th.warn, text);
        }
    }
}

// Used for two or more discs. It draws one slot per disc with its own picker, then a button that
// searches for the remaining discs beside one already chosen.
void disc_set(const Frame& f, const char* step, int32_t n) {
    LauncherModel* m = f.m;
    const LauncherTheme& th = f.th;
    char text[kTextBytes];
    std::snprintf(text, sizeof(text), "%s. Disc images (%d)", step, n);
    ui_text(text);
    const int32_t ready = launcher_model_discs_ready_count(m);
    std::snprintf(text, sizeof(text), "%d of %d located", ready, n);
    ui_text_colored(theme_color(ready < n ? th.warn : th.good), text);
    ImGui::SameLine();
    ui_text_colored(theme_color(th.text_muted), "- all discs are required.");
    ImGui::SameLine();
    ui_text_colored(theme_color(th.text_muted), "(?)");
    if (ImGui::IsItemHovered())
        ui_tooltip_wrapped(kDiscTip, static_cast<int>(std::size(kDiscTip)),
                           kTooltipFontWidths * ImGui::GetFontSize());
    const ImGuiStyle& style = ImGui::GetStyle();
    // Room for all n rows without scrolling: three rows of 28 pixels and a padding of 8 give 84 +
    // 16 = 100.
    const float height = n * ImGui::GetFrameHeightWithSpacing() + 2.0f * style.WindowPadding.y;
    // EndChild below has to run even when this returns false, so it stands outside the block.
    if (ImGui::BeginChild("##setup_discs", ImVec2(0.0f, height), true,
                          ImGuiWindowFlags_NoScrollbar)) {
        for (int32_t i = 0; i < n; ++i) {
            // The Browse buttons share one label; the slot index gives each its own ID.
            ImGui::PushID(i);
            ImGui::AlignTextToFramePadding();
            ui_text(launcher_model_disc_label(m, i));
            ImGui::SameLine(kSlotFileX);
            // Measured from the file column: with 500 pixels left, 88 for the button and 12 for
            // spacing leave 400 for the name.
            const float room = ImGui::GetContentRegionAvail().x - kSlotButton - kSlotSpacing;
            char shown[kSlotElideBytes];
            // A located disc shows its path with the full text on hover. Otherwise a suggested
            // file name is shown muted as a hint, and without one the slot reads as not selected.
            if (launcher_model_disc_ready(m, i)) {
                const char* path = launcher_model_disc_path(m, i);
                ui_text(elide_left(path, room, shown, sizeof(shown)));
                hover_tip(path);
            } else if (const char* suggested = launcher_model_disc_suggested_name(m, i);
                       suggested && suggested[0]) {
                ui_text_colored(theme_color(th.text_muted),
                                elide_left(suggested, room, shown, sizeof(shown)));
                std::snprintf(text, sizeof(text), "Look for a file named:\n%s", suggested);
                hover_tip(text);
            } else {
                ui_text_colored(theme_color(th.text_muted), "(not selected)");
            }
            ImGui::SameLine();
            // Pushes the button to the right edge: with 200 pixels left the cursor moves 112. When
            // the rest is too small the button simply follows the name.
            const float rest = ImGui::GetContentRegionAvail().x;
            if (rest > kSlotButton)
                ImGui::SetCursorPosX(ImGui::GetCursorPosX() + rest - kSlotButton);
            if (ui_button("Browse", ImVec2(kSlotButton, 0.0f))) {
                char title[kPickTitleBytes];
                std::snprintf(title, sizeof(title), "Select %s (.cue/.bin/.car/.chd)",
                              launcher_model_disc_label(m, i));
                // Routes the pick to slot i; request_rom_picker would not know which disc was
                // meant.
                request_disc_slot_picker(m, i, title, kDiscPatterns, kDiscPatternCount,
                                         "Disc image (.cue .bin .img .iso .car .chd)", true);
            }
            ImGui::PopID();
        }
    }
    ImGui::EndChild();
    // The search needs one disc to start from and one still missing, so with four discs it is
    // enabled at one, two or three located.
    ImGui::BeginDisabled(ready >= n || ready < 1);
    if (ui_button("Find other discs", ImVec2(150.0f, 28.0f))) {
        // The outcome goes into job_status, for a hit and for a miss alike; media_step calls
        // job_lines after this, so it appears in the same frame.
        const int32_t k = launcher_model_autofill_sibling_discs(m);
        if (k > 0)
            std::snprintf(m->job_status, sizeof(m->job_status), "Located %d more disc image(s).",
                          k);
        else
            std::snprintf(m->job_status, sizeof(m->job_status), "%s",
                          "No sibling disc images found next to the one you picked -- browse "
                          "for them.");
    }
    ImGui::EndDisabled();
    // No tooltip when the button is disabled because all discs are located.
    if (ready < 1) hover_tip("Pick one disc first, then this looks for the rest.", true);
}

// Turns the user's disc or dump into what the game needs, through a job. The model can supply
// title, note and button text; the wording here fills in for what it leaves out.
void prepare_section(Frame& f) {
    LauncherModel* m = f.m;
    const LauncherTheme& th = f.th;
    const bool psx = f.family == ConsoleFamily::kPlayStation;
    // Follows the numbering in media_step: the BIOS row, when present, is 1 and the image 2.
    const char* step = f.bios_used ? "3" : "2";
    char text[kTextBytes];
    gap(12.0f);
    if (m->disc_prepare_title && m->disc_prepare_title[0])
        std::snprintf(text, sizeof(text), "%s. %s", step, m->disc_prepare_title);
    else
        std::snprintf(text, sizeof(text), "%s. %s", step,
                      psx ? "Generate from disc" : "Convert raw dump (optional)");
    ui_text(text);
    muted_wrapped(th, m->disc_prepare_note && m->disc_prepare_note[0] ? m->disc_prepare_note
                      : psx ? "Uses the selected disc image (.cue + track .bin files, or a "
                              "single-file .bin/.car) with the local SDK, then verifies digests "
                              "against the game identity. Always point Generate at the .cue when "
                              "one exists."
                            : "If your disc image is a raw dump that this game cannot boot "
                              "directly, convert it here. Output is written next to the game.");
    // The first match wins: the game's own title, then the rebuild wording if a rebuild follows,
    // then the text for the console family.
    const char* label = m->generate_title && m->generate_title[0] ? m->generate_title
                        : m->rebuild_after_prepare && m->rebuild  ? "Generate & rebuild…"
                        : psx                                     ? "Prepare disc…"
                                                                  : "Convert raw dump…";
    // With this set the job works on the image already picked above; otherwise the button opens a
    // picker and the job starts from its callback.
    if (m->prepare_uses_image) {
        // All three tests are needed, because a path can be present while the selection is off or
        // the size is unreadable.
        const bool usable = m->rom_set && m->rom_path[0] && image_readable(m);
        ImGui::BeginDisabled(!usable);
        if (ui_button(label, ImVec2(240.0f, kRowHeight)))
            launcher_model_start_prepare_disc(m, m->rom_path);
        ImGui::EndDisabled();
        if (!usable) {
            std::snprintf(text, sizeof(text), "Select a verified %s first", media(m));
            hover_tip(text, true);
        }
    } else if (ui_button(label, ImVec2(240.0f, kRowHeight))) {
        PickRequest r;
        r.kind = kPickOpenFile;
        r.title = psx ? "Select disc (.cue/.bin/.car)" : "Select raw disc dump to convert";
        // Copied into the request, which therefore does not depend on this frame.
        if (psx)
            r.filters.assign(std::begin(kPsxPreparePatterns), std::end(kPsxPreparePatterns));
        else
            r.filters.assign(std::begin(kRawPreparePatterns), std::end(kRawPreparePatterns));
        r.filter_desc = psx ? "PlayStation disc (.cue/.bin/.car)" : "Disc dump";
        r.embedded = true;
        r.on_pick = [m](const char* path) {
            if (path) launcher_model_start_prepare_disc(m, path);
        };
        ui_pick(m, std::move(r));
    }
    // Catches a job started by this frame's click. One started later by a pick is noticed at the
    // top of draw_setup_wizard_modal.
    if (m->job_running) f.closed = true;
}

// Words the reason why setup can't finish; whether it can is decided by
// launcher_model_can_finish_setup. The checks run from the most basic to the most specific and the
// first hit is reported. The result is a literal, the caller's buffer or null when none applies,
// so the buffer must stay alive while the text is used.
const char* finish_blocker(const Frame& f, char* out, size_t size) {
    const LauncherModel* m = f.m;
    if (!m->rom_set || !m->rom_path[0]) {
        std::snprintf(out, size, "Select a %s first", media(m));
        return out;
    }
    if (m->job_running) return "Wait for the current job to finish";
    if (f.bios_used && m->bios_needs_prepare)
        return launcher_model_bios_prepare_available(m)
                   ? "Prepare this BIOS first, or switch to OpenBIOS"
                   : "Generate & rebuild with this BIOS first, or switch to OpenBIOS";
    if (f.bios_used && !m->bios_ok) return "BIOS check required";
    if (launcher_model_offers_netplay(m) && disc_profile(m) && !m->disc_content_ok)
        return "Disc mount / track layout not accepted";
    return nullptr;
}

// Draws Back, then one of three endings, then Quit. A BIOS that needs a rebuild gets its own
// buttons, unless the prepare section already offers that work; a game that generates its files
// finishes without a button; the others get a confirm button.
void bottom_row(Frame& f) {
    LauncherModel* m = f.m;
    if (m->toolchain_offered) {
        if (ui_button("Back", ImVec2(100.0f, kBottomHeight))) {
            // Returns to the toolchain step and takes back an earlier skip, so a pending update is
            // offered again. The messages are cleared because they belong to the step being left.
            m->setup_step = 0;
            m->toolchain_update_skipped = 0;
            m->job_error[0] = '\0';
            m->job_status[0] = '\0';
        }
        ImGui::SameLine();
    }
    if (f.regen && !f.prepare_offered) {
        const bool prepare = launcher_model_bios_prepare_available(m);
        // A null blocker enables the button; any other value is also the tooltip that explains why
        // it is disabled.
        const char* blocker = launcher_model_setup_bios_regen_blocker(m);
        ImGui::BeginDisabled(blocker != nullptr);
        if (ui_button(prepare ? launcher_model_bios_prepare_button(m) : "Generate & rebuild",
                      ImVec2(220.0f, kBottomHeight)))
            launcher_model_setup_start_bios_regen(m);
        ImGui::EndDisabled();
        hover_tip(blocker, true);
        ImGui::SameLine();
        if (ui_button("Use OpenBIOS", ImVec2(130.0f, kBottomHeight)))
            launcher_model_request_bios_path(m, "");
        hover_tip("Play now with the bundled OpenBIOS (no rebuild).");
        ImGui::SameLine();
    } else if (m->setup_generates) {
        // No finish button: Quit follows Back, or starts the row itself.
        if (launcher_model_can_finish_setup(m) && m->launch_result != kRelaunch) {
            // Runs without a click, as soon as the model allows it. With kRelaunch already set
            // this is left out.
            launcher_model_finish_setup(m);
            f.closed = true;
        }
    } else {
        // A finished build asks for confirmation by name, such as "Confirm disc"; a first setup
        // says that it continues to the launcher.
        char label[kConfirmBytes];
        if (f.confirm_only)
            std::snprintf(label, sizeof(label), f.bios_used ? "Confirm BIOS and %s" : "Confirm %s",
                          media(m));
        else
            std::snprintf(label, sizeof(label), "%s", "Continue to launcher");
        const bool can = launcher_model_can_finish_setup(m);
        ImGui::BeginDisabled(!can);
        if (ui_button(label, ImVec2(220.0f, kBottomHeight))) {
            launcher_model_finish_setup(m);
            f.closed = true;
        }
        ImGui::EndDisabled();
        if (!can) {
            // Declared outside the tooltip call because finish_blocker may return a pointer into
            // it.
            char why[kTextBytes];
            hover_tip(finish_blocker(f, why, sizeof(why)), true);
        }
        ImGui::SameLine();
    }
    if (ui_button("Quit", ImVec2(100.0f, kBottomHeight))) m->launch_result = kClose;
}

// Runs the sections from top to bottom. job_lines has to follow the disc and prepare sections to
// show the messages they set, and bottom_row comes last because it may finish setup.
void media_step(Frame& f) {
    step_header(f);
    if (f.bios_used) bios_row(f);
    const char* step = f.bios_used ? "2" : "1";
    const int32_t n = launcher_model_disc_count(f.m);
    // A count of zero or one uses the single image row.
    if (n < 2)
        single_image(f, step);
    else
        disc_set(f, step, n);
    if (f.prepare_offered) prepare_section(f);
    job_lines(f);
    bottom_row(f);
}

// Opens the popup if needed, sizes it, fills the Frame and draws exactly one of three contents:
// the embedded file browser, the toolchain step or the media step.
void draw_wizard(LauncherModel* m, const LauncherTheme& th) {
    // Read once, so the window width and the contents agree for the whole frame even if a click
    // opens the picker meanwhile.
    const bool browser = g_picker.open && g_picker.embedded;
    if (!ImGui::IsPopupOpen(kTitle)) ImGui::OpenPopup(kTitle);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(browser ? kBrowserWidth : kWidth, 0.0f), ImGuiCond_Always);
    // The popup sizes itself to its contents, so the cap on its height has to be given as a
    // constraint before it begins.
    ImGui::SetNextWindowSizeConstraints(ImVec2(kMinWidth, 0.0f),
                                        ImVec2(FLT_MAX, kMaxHeightShare * vp->WorkSize.y));
    if (!ImGui::BeginPopupModal(kTitle, nullptr,
                                ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize))
        return;
    ImGui::PushTextWrapPos(ImGui::GetContentRegionMax().x);
    // Filled by position, so these values must keep the order of the struct's fields. The last
    // false is prepare_offered; closed keeps its default.
    Frame f{m,
            th,
            console_family(m->console_name),
            launcher_model_bios_applies(m),
            launcher_model_setup_media_confirm_only(m),
            launcher_model_setup_needs_bios_regen(m),
            false};
    // Needs at least one of the two prepare hooks, and is left out when the build only waits for
    // its picks to be confirmed.
    f.prepare_offered = !f.confirm_only && (m->generate || m->disc_prepare);
    if (browser)
        draw_builtin_rom_picker_contents(m, &th, false);
    else if (m->toolchain_offered && m->setup_step == 0)
        toolchain_step(f);
    else
        media_step(f);
    ImGui::PopTextWrapPos();
    // Must be called between begin and end, since it closes the popup being drawn. Sections only
    // set the flag, so they can finish drawing first.
    if (f.closed) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    // Shows the progress dialog in the very frame the wizard goes away. After a finished setup no
    // job runs and nothing replaces the wizard.
    if (f.closed && m->job_running) draw_setup_progress_modal(m, th);
}

// Tries each start position in turn: "psx" is found in "My PSX" at index 3. An empty text holds
// nothing.
bool holds_ci(const char* text, const char* word) {
    const size_t n = std::strlen(word);
    for (const char* p = text; *p; ++p) {
        size_t i = 0;
        // The test of p[i] stops at the end of the text, so a word cut off there does not match.
        // The casts keep tolower away from negative values, for which it is undefined.
        while (i < n && p[i] &&
               std::tolower(static_cast<unsigned char>(p[i])) ==
                   std::tolower(static_cast<unsigned char>(word[i])))
            ++i;
        if (i == n) return true;
    }
    return false;
}

} // namespace

// Matches on parts of the name in any letter case, and the first family that fits wins. A null or
// empty name gives kOther, and so does "Game Boy" alone, since that entry needs the whole "GAME
// BOY ADVANCE" or "GBA".
ConsoleFamily console_family(const char* name) {
    if (!name || !name[0]) return ConsoleFamily::kOther;
    if (holds_ci(name, "PLAYSTATION") || holds_ci(name, "PSX") || holds_ci(name, "PS1"))
        return ConsoleFamily::kPlayStation;
    if (holds_ci(name, "GAME BOY ADVANCE") || holds_ci(name, "GBA"))
        return ConsoleFamily::kGameBoyAdvance;
    if (holds_ci(name, "SUPER NINTENDO") || holds_ci(name, "SNES"))
        return ConsoleFamily::kSuperNintendo;
    return ConsoleFamily::kOther;
}

// The url must not be null, because its first character is read on hover.
void setup_url_link(const char* label, const char* url) {
    ui_link(label, url);
    if (ImGui::IsItemHovered() && url[0]) ui_tooltip(url);
}

} // namespace rui

void request_disc_slot_picker(LauncherModel* model, int slot, const char* title,
                              const char* const* patterns, int count, const char* description,
                              bool embedded) {
    PickRequest r = rom_pick_request(model, title, patterns, count, description, embedded);
    // Replaces whatever callback the general request carried, so the pick lands in the disc slot.
    // The slot number is captured by value, as the loop that passes it has moved on by the time a
    // pick arrives; a null path leaves the slot as it is.
    r.on_pick = [model, slot](const char* path) {
        if (path) launcher_model_set_disc_path(model, slot, path);
    };
    ui_pick(model, std::move(r));
}

// The frame's entry point. A job_running of exactly 1 gets past both early returns, so its
// progress is polled and shown even with setup closed or not offered.
void draw_setup_wizard_modal(LauncherModel* m, const LauncherTheme* theme) {
    if (!m->setup_offered && m->job_running != 1) return;
    if (!m->setup_open && m->job_running != 1) return;
    // Polls before the flag is read again below, because the poll can end the job; the wizard can
    // then return in the same frame.
    launcher_model_poll_prepare_disc(m);
    if (m->job_running) {
        draw_setup_progress_modal(m, *theme);
        return;
    }
    // Reached with setup closed when the job ended during this frame's poll; there is no wizard to
    // go back to.
    if (!m->setup_open) return;
    rui::draw_wizard(m, *theme);
}

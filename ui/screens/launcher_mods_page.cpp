/*
 * Draws the Mods page: an optional ROM patch box, the packages that failed to load, and then
 * either the feature view or the package view. Both views read the provider's records anew on each
 * frame, filter them by the listing rules and the search text, draw a list on the left and repair
 * the selection before the detail pane on the right uses it. The selection is a provider index
 * kept in the model, as are the view, the search text and the notice line. Text supplied by mods
 * is mostly drawn over widgets with fixed hidden labels, which keeps it out of ImGui's IDs.
 * Provider slots are optional, so each section checks the ones it calls.
 */
#include "launcher_mods_page.h"

#include "launcher/launcher_media.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_texts.h"
#include "launcher_draw.h"
#include "launcher_mod_options.h"
#include "launcher_widgets.h"
#include "menu/launcher_theme.h"
#include "platform/platform_sdl3.h"
#include "screens/launcher_mod_errors.h"
#include "screens/launcher_mod_list.h"
#include "screens/launcher_mod_slots.h"
#include "screens/launcher_mods_rules.h"
#include "screens/launcher_pick.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace rui {
namespace {

constexpr float kRomPatchHeight = 170.0f;
constexpr float kBrowseWidth = 95.0f;
constexpr float kClearWidth = 70.0f;
constexpr float kSmallButtonHeight = 28.0f;
constexpr float kRowGap = 8.0f;
constexpr float kSectionGap = 6.0f;
constexpr float kFeatureListWidth = 330.0f;
constexpr float kPackageListWidth = 300.0f;
constexpr float kSearchWidth = 300.0f;
constexpr float kFeatureRowHeight = 44.0f;
constexpr float kPackageRowHeight = 52.0f;
constexpr float kVersionComboWidth = 170.0f;
constexpr float kModalButtonWidth = 110.0f;
constexpr uint32_t kChannelExperimental = 1;
constexpr uint32_t kChannelDeveloper = 2;
constexpr uint32_t kSeverityError = 2;
constexpr size_t kLineBytes = 1024;
constexpr const char* kDefaultExtension = ".psxmod";
constexpr const char* kDefaultTypeLabel = "Fenwarp mod package (.psxmod)";
constexpr const char* kHdTexturePack = "HD texture pack";
constexpr const char* kInstalled = "Package installed. Changes apply when you press PLAY.";
constexpr const char* kRemoved = "Package removed. Changes apply when you press PLAY.";
constexpr const char* kExperimentalNote =
    "Works, but has not been validated on this game. Expect rough edges, and turn it off if "
    "something looks wrong.";
constexpr const char* kDeveloperNote =
    "A work-in-progress instrument rather than a player feature. Released builds do not include "
    "it -- you are seeing it because this is a local build.";
constexpr const char* kRemoveModal = "Remove mod package?";
const ImVec4 kHdPackGreen(0.25f, 0.80f, 0.35f, 1.0f);

const char* tr(const char* english) {
    return launcher_i18n_text(english);
}

// All five slots are needed for the feature view. If one is missing, draw_mods falls back to the
// package view, where packages carry their own switch and options.
bool feature_api(const RecompLauncherCModProvider* p) {
    return p->feature_count && p->feature_get && p->feature_option_get && p->feature_enable &&
           p->feature_set_option;
}

// The extension includes its dot: install_button puts "*" before it, so the default becomes the
// pattern "*.psxmod".
const char* extension_of(const RecompLauncherCModProvider* p) {
    const char* ext = static_cast<const char*>(p->archive_extension);
    return ext && ext[0] ? ext : kDefaultExtension;
}

const char* type_label_of(const RecompLauncherCModProvider* p) {
    const char* label = static_cast<const char*>(p->archive_description);
    return label && label[0] ? label : kDefaultTypeLabel;
}

void muted(const LauncherTheme& th, const char* text) {
    ui_text_colored(theme_color(th.text_muted), text);
}

void wrapped(const ImVec4& colour, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ui_text_wrapped(text);
    ImGui::PopStyleColor();
}

// Copies `text` into `out[size]`, cut to fit.
void copy_cut(char* out, size_t size, const std::string& text) {
    const size_t n = std::min(size - 1, text.size());
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// The notice line is shared by both views, and each new text replaces the one before.
void set_status(LauncherModel* m, const std::string& text) {
    copy_cut(m->mod_notice, sizeof(m->mod_notice), text);
}

// Text drawn over the last item at its frame padding, `indent` further right: outside text shown as
// data beside a widget with a fixed hidden label.
void text_over_item(const char* text, float indent) {
    // The rectangle belongs to the last item, so nothing may be drawn between the widget and this
    // call. Clipping to it keeps long mod text from running into neighbouring items.
    const ImVec2 a = ImGui::GetItemRectMin();
    const ImVec2 b = ImGui::GetItemRectMax();
    const ImGuiStyle& style = ImGui::GetStyle();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(a, b, true);
    dl->AddText(ImVec2(a.x + style.FramePadding.x + indent, a.y + style.FramePadding.y),
                ImGui::GetColorU32(ImGuiCol_Text), text);
    dl->PopClipRect();
    text_recorder_note(text, false);
}

// A collapsing header captioned with outside text (a group), open by default.
bool data_header(const char* caption, bool force_open) {
    // Set on each frame of a search, so a group the user had folded cannot hide its matches.
    if (force_open) ImGui::SetNextItemOpen(true);
    const bool open = ui_collapsing_header("##group", ImGuiTreeNodeFlags_DefaultOpen);
    // The indent leaves room for the header's arrow.
    text_over_item(caption, ImGui::GetFontSize() + ImGui::GetStyle().FramePadding.x);
    return open;
}

// The caption holds the provider's archive extension: drawn as data on a button sized to it.
void install_button(LauncherModel* model, const char* label, const char* title,
                    const char* success) {
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    const ImVec2 text = ImGui::CalcTextSize(label);
    // The button gets an explicit size, so the padding is added by hand: a text 100 wide with
    // padding 8 gives 116.
    if (!ui_data_button(label, ImVec2(text.x + 2.0f * padding.x, text.y + 2.0f * padding.y)))
        return;
    const RecompLauncherCModProvider* p = mod_provider_of(model);
    ui_pick_file(model, title, {std::string("*") + extension_of(p)}, type_label_of(p),
                 [model, success](const char* path) {
                     // Without a path there is nothing to install, and the notice line keeps its
                     // text.
                     if (!path) return;
                     // Fetched again because the callback runs when the picker answers; the
                     // provider seen when the button was pressed is not assumed to be still in
                     // place.
                     const RecompLauncherCModProvider* q = mod_provider_of(model);
                     if (!q || !q->install ||
                         !mod_slot<LauncherModInstallFn>(q->install)(q->context, path))
                         mod_note_error(model);
                     else
                         set_status(model, success);
                 });
}

void search_field(LauncherModel* m, const char* hint) {
    ImGui::SetNextItemWidth(kSearchWidth);
    ui_input_text("##mod_search", m->mod_search, sizeof(m->mod_search), 0, nullptr, hint);
}

void draw_rom_patch(LauncherModel* m, const LauncherTheme& th) {
    ImGui::BeginChild("##rom_patch", ImVec2(0.0f, kRomPatchHeight), true);
    eyebrow_tracked("ROM PATCH");
    bool on = m->settings.rom_patch_enabled != 0;
    // `on` is a copy for the widget; the setting itself is changed by the model's toggle function.
    if (ui_checkbox("Enable ROM patch", &on)) launcher_model_toggle_rom_patch(m);
    // Moves the two buttons towards the right edge: with 600 available, Browse starts at 600 - 95
    // - 70 - 8 = 427.
    ImGui::SameLine(ImGui::GetContentRegionAvail().x - kBrowseWidth - kClearWidth - kRowGap);
    if (ui_button("Browse...", ImVec2(kBrowseWidth, kSmallButtonHeight)))
        ui_pick_file(m, "Select ROM patch", {"*.ips", "*.ips32", "*.bps"}, "ROM patches",
                     [m](const char* path) {
                         if (path) launcher_model_set_rom_patch(m, path);
                     });
    ImGui::SameLine();
    const char* path = m->settings.rom_patch_path;
    // Clear is greyed out while no patch is set. The EndDisabled below must be reached on every
    // path to balance this call.
    ImGui::BeginDisabled(!path[0]);
    if (ui_button("Clear", ImVec2(kClearWidth, kSmallButtonHeight)))
        launcher_model_clear_rom_patch(m);
    ImGui::EndDisabled();
    char shown[kLineBytes];
    // The path is shortened to the width that is left, and the tooltip below gives it in full.
    elide_left(path[0] ? path : "No patch selected", ImGui::GetContentRegionAvail().x, shown,
               sizeof(shown));
    muted(th, shown);
    if (path[0] && ImGui::IsItemHovered()) ui_tooltip(path);
    if (m->rom_patch_status[0]) ui_text_colored(theme_color(th.accent), m->rom_patch_status);
    ImGui::EndChild();
}

void draw_load_failures(const RecompLauncherCModProvider* p, const LauncherTheme& th) {
    // Reporting ignored packages is optional for a provider; without both slots the section,
    // including its separator, is left out.
    if (!p->ignored_count || !p->ignored_get) return;
    const int n = mod_slot<LauncherModIgnoredCountFn>(p->ignored_count)(p->context);
    if (n <= 0) return;
    char caption[kLineBytes];
    std::snprintf(
        caption, sizeof(caption),
        n == 1 ? "%d mod package could not be loaded" : "%d mod packages could not be loaded", n);
    if (ui_collapsing_header(caption, ImGuiTreeNodeFlags_DefaultOpen)) {
        muted(th, "These are not installed. Fix the manifest and restart, or run: psxmod "
                  "validate <path>");
        const auto get = mod_slot<LauncherModIgnoredGetFn>(p->ignored_get);
        for (int i = 0; i < n; ++i) {
            RecompLauncherCModDiagnostic d{};
            // An entry that cannot be read is skipped, though the number in the caption still
            // includes it.
            if (!get(p->context, i, &d)) continue;
            ui_text_colored(theme_color(th.warn), d.message);
            if (d.subject[0]) ui_text_wrapped(d.subject);
        }
    }
    ImGui::Separator();
}

// A null answer marks a channel without a badge. Callers use it as the test for whether to show a
// badge, a word or a note at all.
const char* channel_word(uint32_t channel) {
    return channel == kChannelExperimental ? "EXPERIMENTAL"
           : channel == kChannelDeveloper  ? "DEVELOPER"
                                           : nullptr;
}

ImVec4 channel_colour(const LauncherTheme& th, uint32_t channel) {
    return theme_color(channel == kChannelExperimental ? th.warn : th.link);
}

void channel_badge(const LauncherTheme& th, uint32_t channel) {
    // This must come before the two-way choices below, which treat any channel that is not
    // experimental as developer.
    if (!channel_word(channel)) return;
    ImGui::SameLine();
    ui_text_colored(channel_colour(th, channel), channel == kChannelExperimental ? "EXP" : "DEV");
    if (ImGui::IsItemHovered()) {
        const char* lines[] = {tr(channel_word(channel)), channel == kChannelExperimental
                                                              ? kExperimentalNote
                                                              : kDeveloperNote};
        ui_tooltip_wrapped(lines, 2, ImGui::GetFontSize() * 25.0f);
    }
}

// Joins the searchable texts with spaces so that one lookup covers them all. The channel word is
// added as translated, so it is found in the language the user sees.
std::string feature_haystack(const RecompLauncherCModFeature& f) {
    std::string h = std::string(f.name) + " " + f.id + " " + f.group + " " + f.author + " " +
                    f.description + " " + f.package_name + " " + f.package_id + " " + f.status;
    if (const char* word = channel_word(f.channel)) h += std::string(" ") + tr(word);
    return h;
}

const char* package_title(const RecompLauncherCModFeature& f) {
    return f.package_name[0] ? f.package_name : f.package_id;
}

void feature_row(LauncherModel* m, const LauncherTheme& th, const ModFeatureListItem& row) {
    const RecompLauncherCModFeature& f = row.feature;
    // Both ids are pushed, so two packages may use the same feature id without their rows sharing
    // widget state.
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    bool on = f.enabled != 0;
    // `f` is the copy read for this frame, so the rest of this row still describes the old state.
    // The list reads the new one on the next frame.
    if (ui_checkbox("##enabled", &on)) change_mod_feature(m, f, on);
    if (ImGui::IsItemHovered()) {
        const char* lines[] = {f.enabled ? tr("Disable") : tr("Enable"), f.name, f.description,
                               f.status};
        // The status is the last entry, so it can be left out by passing one line fewer, without
        // an empty line in the tooltip.
        ui_tooltip_wrapped(lines, f.status[0] ? 4 : 3, ImGui::GetFontSize() * 25.0f);
    }
    if (f.has_diagnostic) {
        ImGui::SameLine();
        ui_text_colored(theme_color(th.warn), "!");
        if (ImGui::IsItemHovered()) ui_tooltip(f.status);
    }
    channel_badge(th, f.channel);
    ImGui::SameLine();
    // The selectable has a fixed label, and the feature's text is painted over it afterwards, so
    // "##" in a mod's name cannot alter the widget's ID.
    const bool picked = ui_selectable("##row", row.index == m->selected_feature, 0,
                                      ImVec2(0.0f, kFeatureRowHeight));
    // Two lines: the feature's name, then its package and, when known, the version, as in "Name"
    // above "Pack  1.2".
    std::string label = std::string(f.name) + "\n" + package_title(f);
    if (f.package_version[0]) label += std::string("  ") + f.package_version;
    text_over_item(label.c_str(), 0.0f);
    // Stores the provider's index and not the position in the sorted list, so sorting and
    // searching do not change what is selected.
    if (picked) m->selected_feature = row.index;
    ImGui::PopID();
    ImGui::PopID();
}

void draw_feature_files(LauncherModel* m, const LauncherTheme& th,
                        const RecompLauncherCModProvider* p, const RecompLauncherCModFeature& f) {
    // All three slots are required, since the section must be able to count, read and also change
    // the files.
    if (!p->feature_resource_count || !p->feature_resource_get || !p->feature_resource_set_path)
        return;
    const int n = mod_slot<LauncherModResourceCountFn>(p->feature_resource_count)(
        p->context, f.package_id, f.id);
    if (n <= 0) return;
    ImGui::Separator();
    ui_text_colored(theme_color(th.accent), tr("Files"));
    const auto get = mod_slot<LauncherModResourceGetFn>(p->feature_resource_get);
    for (int i = 0; i < n; ++i) {
        RecompLauncherCModResource r{};
        if (!get(p->context, f.package_id, f.id, i, &r)) continue;
        // Keeps the equally named buttons of different resources apart; each `continue` in this
        // loop has to come before the push, or the ID stack would be left unbalanced.
        ImGui::PushID(r.id);
        std::string label = r.label;
        if (!r.required) label += std::string(" ") + tr("(optional)");
        ui_text(label.c_str());
        if (r.description[0]) ui_text_wrapped(r.description);
        const bool hd = std::strcmp(r.file_description, kHdTexturePack) == 0;
        const char* state = r.state[0] ? r.state : tr("Not selected");
        // Starts as a warning and is softened by the tests that follow. A required file that is
        // not selected stays a warning, while an optional one without a path becomes muted.
        ImVec4 colour = theme_color(th.warn);
        if (r.ok)
            colour = hd ? kHdPackGreen : theme_color(th.link);
        else if (std::strncmp(state, "Not installed", 13) == 0 ||
                 std::strncmp(state, "No texture pack installed", 25) == 0 ||
                 (!r.required && !r.path[0]))
            colour = theme_color(th.text_muted);
        wrapped(colour, state);
        if (r.path[0]) {
            // Shows what follows the last separator, whichever kind comes later: "mods\pack/a.bin"
            // is shown as "a.bin". The tooltip holds the whole path.
            const char* slash = std::max(std::strrchr(r.path, '/'), std::strrchr(r.path, '\\'));
            muted(th, slash ? slash + 1 : r.path);
            if (ImGui::IsItemHovered()) ui_tooltip(r.path);
        }
        const bool folder = mod_resource_is_directory(r);
        // A texture pack has its own caption, which does not depend on whether a path is already
        // set.
        const char* pick = hd          ? "Select Texture Pack Folder"
                           : r.path[0] ? tr(folder ? "Change folder" : "Change file")
                                       : tr(folder ? "Select folder" : "Select file");
        if (ui_button(pick)) pick_mod_feature_resource(m, f.package_id, f.id, r, nullptr);
        // Offered for optional resources alone: a required one can be changed through the button
        // above but not emptied here.
        if (!r.required && r.path[0]) {
            ImGui::SameLine();
            if (ui_button(tr("Clear selection"))) {
                if (mod_slot<LauncherModResourceSetPathFn>(p->feature_resource_set_path)(
                        p->context, f.package_id, f.id, r.id, "")) {
                    char text[kLineBytes];
                    std::snprintf(text, sizeof(text),
                                  "%s selection cleared. Changes apply on PLAY.", r.label);
                    set_status(m, text);
                } else {
                    mod_note_error(m);
                }
            }
        }
        if (folder && r.path[0]) {
            ImGui::SameLine();
            if (ui_button(tr("Open folder"))) {
                std::string url, error;
                if (launcher_directory_url(r.path, &url, &error) && SDL_OpenURL(url.c_str()) != 0) {
                    const char* sdl = SDL_GetError();
                    error = sdl && sdl[0] ? sdl : "The system folder opener failed.";
                }
                char text[kLineBytes];
                if (error.empty())
                    std::snprintf(text, sizeof(text), "%s opened.", r.label);
                else
                    std::snprintf(text, sizeof(text), "Could not open folder: %s", error.c_str());
                // Written for success and failure alike, so the notice line always reflects the
                // latest attempt.
                set_status(m, text);
            }
        }
        gap(kSectionGap);
        ImGui::PopID();
    }
}

// Options with a caption whenever their group changes.
template <typename Draw>
void grouped_options(const LauncherTheme& th, int count, const char* empty_group, Draw draw) {
    std::string group;
    for (int i = 0; i < count; ++i) {
        RecompLauncherCModOption o{};
        if (!draw(i, &o, false)) continue;
        // Compares with the previous shown option only. Options of one group must be adjacent,
        // since a group that returns later gets its caption again.
        if (group != o.group) {
            group = o.group;
            gap(kSectionGap);
            ui_text_colored(theme_color(th.accent), o.group[0] ? o.group : empty_group);
            ImGui::Separator();
        }
        draw(i, &o, true);
    }
}

// Fills the right-hand pane for one feature, from name and origin down to files, diagnostics and
// options. `f` is a copy taken for this frame, and changes made here go to the provider and not
// into it.
void feature_detail(LauncherModel* m, const LauncherTheme& th, const RecompLauncherCModProvider* p,
                    const RecompLauncherCModFeature& f) {
    ui_text_colored(theme_color(th.link), f.name);
    // The in-game Quick Mods list exists only where the game offers it.
    if (m->quick_controls && p->feature_set_quick) {
        bool shown = f.quick != 0;
        // The setter stands behind the checkbox in the condition, so it is called only on the
        // frame of the click; an error is noted when that call fails.
        if (ui_checkbox(tr("Show in Quick Mods"), &shown) &&
            !mod_slot<LauncherModFeatureSetQuickFn>(p->feature_set_quick)(p->context, f.package_id,
                                                                          f.id, shown ? 1 : 0))
            mod_note_error(m);
    }
    if (const char* word = channel_word(f.channel)) {
        ImGui::SameLine();
        ui_text_colored(channel_colour(th, f.channel), tr(word));
    }
    if (f.group[0]) muted(th, f.group);
    std::string from = std::string(tr("From")) + " " + package_title(f);
    if (f.package_version[0]) from += std::string(" ") + f.package_version;
    muted(th, from.c_str());
    if (f.author[0]) draw_linkified_mod_author(f.author, f.links, f.link_count, &th);
    if (f.source_url[0]) {
        muted(th, "Source: ");
        // Zero spacing keeps the link directly behind its caption, as part of the same line.
        ImGui::SameLine(0.0f, 0.0f);
        ui_link(f.source_name[0] ? f.source_name : "Project page", f.source_url);
    }
    if (channel_word(f.channel)) {
        wrapped(channel_colour(th, f.channel),
                f.channel == kChannelExperimental ? kExperimentalNote : kDeveloperNote);
        gap(kSectionGap);
    }
    ui_text_wrapped(f.description);
    gap(kSectionGap);
    if (f.reserved) {
        ImGui::Separator();
        ui_text_colored(theme_color(th.accent), tr("3D camera controls"));
        ui_text_wrapped(f.enabled ? tr("This mod adds live camera input. Review the current "
                                       "right-stick and keyboard bindings before playing.")
                                  : tr("Enable this feature to expose its camera bindings on the "
                                       "Controller page."));
        // Offered only while the feature is enabled; the text above tells the user to enable it
        // first.
        if (f.enabled && ui_button(tr("Review Camera Bindings"))) launcher_model_open_config(m, 0);
    }
    draw_feature_files(m, th, p, f);
    draw_mod_feature_diagnostics(p, &th, f);
    // Ends before the separator, so a feature without options leaves no empty section.
    if (f.option_count <= 0) return;
    ImGui::Separator();
    const auto get = mod_slot<LauncherModFeatureOptionGetFn>(p->feature_option_get);
    grouped_options(th, f.option_count, tr("Configuration"),
                    [&](int i, RecompLauncherCModOption* o, bool now) {
                        // The first call fetches the option and the second draws and commits it,
                        // both within the same pass of grouped_options.
                        if (!now) return get(p->context, f.package_id, f.id, i, o) != 0;
                        draw_mod_feature_option(m, f, *o);
                        return true;
                    });
}

void draw_mod_features(LauncherModel* m, const LauncherTheme& th,
                       const RecompLauncherCModProvider* p) {
    char install[kLineBytes];
    std::snprintf(install, sizeof(install), "Install %s", extension_of(p));
    install_button(m, install, "Install Mod Package", tr(kInstalled));
    ImGui::SameLine();
    // Runs before the records are read below, so the list in this same frame already shows the
    // result.
    if (ui_button(tr("Disable all"))) disable_all_mod_features(m);
    if (ImGui::IsItemHovered()) ui_tooltip(tr("Disable every installed mod feature"));
    ImGui::SameLine();
    search_field(m, tr("Search features, groups, packages..."));
    if (m->mod_notice[0]) wrapped(theme_color(th.warn), m->mod_notice);

    const int count = mod_slot<LauncherModFeatureCountFn>(p->feature_count)(p->context);
    std::vector<ModFeatureListItem> rows;
    int listed = 0, first_listed = -1;
    bool selected_shown = false;
    if (count < 1) {
        m->selected_feature = 0;
    } else {
        // The number of features may have shrunk since the last frame: a selection of 7 with 5
        // features left becomes 4. An upper bound is all that is needed here, since the row check
        // further down moves a selection that is not shown.
        m->selected_feature = std::min(m->selected_feature, count - 1);
        rows.reserve(static_cast<size_t>(count));
        const auto get = mod_slot<LauncherModFeatureGetFn>(p->feature_get);
        for (int i = 0; i < count; ++i) {
            ModFeatureListItem item{};
            item.index = i;
            if (!get(p->context, i, &item.feature) ||
                !launcher_mod_feature_listed(p, &item.feature))
                continue;
            // Counted before the search is applied. This lets the empty list tell "nothing
            // installed" from "nothing matches", and gives the selection a fallback when the
            // search hides every row.
            ++listed;
            if (first_listed < 0) first_listed = i;
            if (!mod_text_contains(feature_haystack(item.feature), m->mod_search)) continue;
            rows.push_back(item);
            if (i == m->selected_feature) selected_shown = true;
        }
    }
    // Group is the first sort key, which makes the rows of a group adjacent for the header loop
    // below.
    std::stable_sort(rows.begin(), rows.end(), mod_feature_less);
    // As with packages, a feature the search hides gives the selection up to the first row.
    if (!selected_shown && listed > 0)
        m->selected_feature = rows.empty() ? first_listed : rows.front().index;

    ImGui::BeginChild("##mod_feature_list", ImVec2(kFeatureListWidth, 0.0f), true);
    const bool searching = m->mod_search[0] != '\0';
    // Each pass handles one run of equal groups: for groups A, A, B it draws rows 0 and 1 under
    // one header, then continues with i = 2.
    for (size_t i = 0; i < rows.size();) {
        size_t end = i;
        while (end < rows.size() &&
               std::strcmp(rows[end].feature.group, rows[i].feature.group) == 0)
            ++end;
        const char* group = rows[i].feature.group;
        // The unnamed group gets a fixed ID, so its open state does not depend on the translated
        // caption.
        ImGui::PushID(group[0] ? group : "##general");
        if (data_header(group[0] ? group : tr("General"), searching))
            for (size_t k = i; k < end; ++k)
                feature_row(m, th, rows[k]);
        ImGui::PopID();
        i = end;
    }
    if (rows.empty())
        muted(th, listed == 0 ? tr("No mod features installed.") : tr("No matching features."));
    ImGui::EndChild();

    ImGui::SameLine();
    ImGui::BeginChild("##mod_feature_detail", ImVec2(0.0f, 0.0f), true);
    // Read again and not taken from `rows`: a click above may have moved the selection or switched
    // the feature. A hidden feature that was listed only because it was enabled can drop out this
    // way, and the pane then shows the hint.
    RecompLauncherCModFeature f{};
    if (!rows.empty() &&
        mod_slot<LauncherModFeatureGetFn>(p->feature_get)(p->context, m->selected_feature, &f) &&
        launcher_mod_feature_listed(p, &f))
        feature_detail(m, th, p, f);
    else
        muted(th, tr("Install or select a feature to configure it."));
    // EndChild is required whatever BeginChild answered, so both branches meet here.
    ImGui::EndChild();
}

// Draws the confirmation while it is open and nothing otherwise. It has to be called on each
// frame, in the same ID scope as the OpenPopup call, or the dialog would not appear.
void remove_modal(LauncherModel* m, const RecompLauncherCModProvider* p,
                  const RecompLauncherCModPackage& pkg) {
    if (!ImGui::BeginPopupModal(kRemoveModal, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    char text[kLineBytes];
    std::snprintf(text, sizeof(text), "Remove %s %s from this installation?", pkg.name,
                  pkg.version);
    ui_text_wrapped(text);
    if (ui_button("Cancel", ImVec2(kModalButtonWidth, 0.0f))) ImGui::CloseCurrentPopup();
    ImGui::SameLine();
    if (ui_button("Remove", ImVec2(kModalButtonWidth, 0.0f))) {
        // A missing slot counts as a refusal, so the user gets an error instead of a button
        // without effect.
        if (!p->remove ||
            !mod_slot<LauncherModRemoveFn>(p->remove)(p->context, pkg.id, pkg.version)) {
            mod_note_error(m);
        } else {
            // An earlier install's status would now say the opposite of what was done.
            set_status(m, kRemoved);
            // Moves to the entry above, for example from 3 to 2; index 0 stays. `pkg` is the
            // caller's copy, so the remainder of the pane can still be drawn from it in this
            // frame.
            if (m->selected_mod_package > 0) --m->selected_mod_package;
        }
        // Closes after a refusal too, since the reason is shown on the notice line behind the
        // dialog.
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Fills the right-hand pane for one package. With `features` true, the package's own switch and
// options are left out, because switching and configuring then happen per feature in the other
// view.
void package_detail(LauncherModel* m, const LauncherTheme& th, const RecompLauncherCModProvider* p,
                    const RecompLauncherCModPackage& pkg, bool features) {
    ui_text_colored(theme_color(th.link), pkg.name);
    ImGui::SameLine();
    muted(th, pkg.version);
    if (pkg.author[0]) draw_linkified_mod_author(pkg.author, pkg.links, pkg.link_count, &th);
    ui_text_wrapped(pkg.description);
    if (pkg.source_url[0]) {
        muted(th, "Source: ");
        ImGui::SameLine();
        ui_link(pkg.source_name[0] ? pkg.source_name : "Project page", pkg.source_url);
    }
    if (pkg.license[0]) {
        char text[kLineBytes];
        std::snprintf(text, sizeof(text), "License: %s", pkg.license);
        muted(th, text);
    }
    gap(kSectionGap);
    if (!features) {
        bool on = pkg.enabled != 0;
        if (ui_checkbox(tr("Enabled"), &on)) {
            if (!p->enable ||
                !mod_slot<LauncherModEnableFn>(p->enable)(p->context, pkg.id, on ? 1 : 0))
                mod_note_error(m);
            refresh_bios_if_used(m);
        }
    }
    // With a single version there is nothing to choose, so the combo appears from two on. The
    // count is asked for only after all three slots are known to exist.
    if (p->version_count && p->version_get && p->select &&
        mod_slot<LauncherModVersionCountFn>(p->version_count)(p->context, pkg.id) > 1) {
        ImGui::SameLine();
        ImGui::SetNextItemWidth(kVersionComboWidth);
        // The preview stays empty and the version is painted over the frame, as text from the
        // package and not as a label.
        const bool open = ui_combo_begin("##mod_version", "");
        text_over_item(pkg.version, 0.0f);
        if (ImGui::IsItemHovered()) ui_tooltip("Select an installed version (rollback)");
        if (open) {
            const int n = mod_slot<LauncherModVersionCountFn>(p->version_count)(p->context, pkg.id);
            for (int i = 0; i < n; ++i) {
                RecompLauncherCModVersion v{};
                // An unreadable version is skipped before PushID, which keeps the ID stack
                // balanced.
                if (!mod_slot<LauncherModVersionGetFn>(p->version_get)(p->context, pkg.id, i, &v))
                    continue;
                ImGui::PushID(i);
                // The row reports a click and the provider then switches versions; the condition
                // holds only if that call fails.
                if (ui_data_selectable(v.version, v.selected != 0) &&
                    !mod_slot<LauncherModSelectFn>(p->select)(p->context, pkg.id, v.version))
                    mod_note_error(m);
                if (v.selected) ImGui::SetItemDefaultFocus();
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
    }
    if (pkg.removable) {
        ImGui::SameLine();
        // Opened here and drawn by the call below, in the same ID scope, which is how ImGui
        // matches the two.
        if (ui_button("Remove")) ImGui::OpenPopup(kRemoveModal);
        remove_modal(m, p, pkg);
    }
    ImGui::Separator();
    // The Remove button and version choice above are still offered when features exist; only the
    // options stop here.
    if (features || !p->option_get) return;
    const auto get = mod_slot<LauncherModOptionGetFn>(p->option_get);
    grouped_options(th, pkg.option_count, "General",
                    [&](int i, RecompLauncherCModOption* o, bool now) {
                        if (!now) {
                            if (!get(p->context, pkg.id, i, o)) return false;
                            if (!m->mod_search[0]) return true;
                            // The option is matched as if it were a package: the copy carries the
                            // option's label as name, and its description and group as
                            // description. One matcher thus serves both packages and options, and
                            // the real record stays unchanged.
                            RecompLauncherCModPackage copy = pkg;
                            std::snprintf(copy.name, sizeof(copy.name), "%s", o->label);
                            copy_cut(copy.description, sizeof(copy.description),
                                     std::string(o->description) + " " + o->group);
                            return mod_text_matches(m->mod_search, copy);
                        }
                        draw_mod_package_option(m, pkg, *o);
                        return true;
                    });
}

void draw_mod_packages(LauncherModel* m, const LauncherTheme& th,
                       const RecompLauncherCModProvider* p, bool features) {
    // Without these slots the package view is empty, and the Install button is absent too.
    if (!p->package_count || !p->package_get) return;
    char install[kLineBytes];
    std::snprintf(install, sizeof(install), "%s %s", tr("Install"), extension_of(p));
    install_button(m, install, tr("Install Mod Package"), kInstalled);
    ImGui::SameLine();
    search_field(m, "Search mods and options...");
    if (m->mod_notice[0]) {
        ImGui::SameLine();
        ui_text_colored(theme_color(th.warn), m->mod_notice);
    }
    gap(kSectionGap);
    const int count = mod_slot<LauncherModPackageCountFn>(p->package_count)(p->context);
    const auto get = mod_slot<LauncherModPackageGetFn>(p->package_get);
    ImGui::BeginChild("##mod_list", ImVec2(kPackageListWidth, 0.0f), true);
    // A package the search hides is no more on the list than one that is not listed at all: the
    // selection moves to the first package drawn, so the detail pane never shows a hidden one.
    int first_listed = -1, first_drawn = -1;
    bool selected_drawn = false;
    for (int i = 0; i < count; ++i) {
        RecompLauncherCModPackage pkg{};
        // Index `i` stays the provider's own, so skipped packages leave gaps and the selection can
        // be passed straight back to `get`.
        if (!get(p->context, i, &pkg) || !launcher_mod_package_listed(p, pkg.id)) continue;
        if (first_listed < 0) first_listed = i;
        if (!mod_text_matches(m->mod_search, pkg)) continue;
        // Kept apart from first_listed: the list may hold packages while the search leaves none to
        // draw.
        if (first_drawn < 0) first_drawn = i;
        ImGui::PushID(i);
        if (ui_selectable("##package", i == m->selected_mod_package, 0,
                          ImVec2(0.0f, kPackageRowHeight)))
            m->selected_mod_package = i;
        if (i == m->selected_mod_package) selected_drawn = true;
        std::string label = std::string(pkg.name) + "\n" + pkg.version;
        // With features present, the on and off state belongs to each feature, so the package row
        // does not state one.
        if (!features) label += pkg.enabled ? "  [enabled]" : "  [disabled]";
        // Must come before the problem text, which would otherwise become the last item and
        // receive the label.
        text_over_item(label.c_str(), 0.0f);
        if (pkg.has_problem) ui_text_colored(theme_color(th.warn), pkg.problem);
        ImGui::PopID();
    }
    if (first_drawn < 0) muted(th, "No matching packages.");
    // Done after the loop, when it is known what was drawn. With packages 2 and 5 drawn and 3
    // selected, the selection becomes 2; if the search hides all, it falls back to the first
    // listed one.
    if (!selected_drawn && first_listed >= 0)
        m->selected_mod_package = first_drawn >= 0 ? first_drawn : first_listed;
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginChild("##mod_detail", ImVec2(0.0f, 0.0f), true);
    RecompLauncherCModPackage pkg{};
    // The first test matters during a search without matches: the selection still names a listed
    // package then, but the pane shows the hint.
    if (first_drawn >= 0 && get(p->context, m->selected_mod_package, &pkg) &&
        launcher_mod_package_listed(p, pkg.id))
        package_detail(m, th, p, pkg, features);
    else
        muted(th, "Install or select a package to configure it.");
    ImGui::EndChild();
}

} // namespace

void draw_linkified_mod_author(const char* author, const RecompLauncherCModAuthorLink* links,
                               int link_count, const LauncherTheme* theme) {
    if (!author || !author[0]) return;
    // `theme` must not be null, as nothing here checks it; an empty author, by contrast, returns
    // before anything is drawn.
    const LauncherTheme& th = *theme;
    muted(th, "by: ");
    const std::string text = author;
    size_t pos = 0;
    // Each pass finds the earliest link name at or after `pos`, draws the text before it and then
    // the link. For "red and blue" with a link named "blue", best is 8: "red and " is plain, the
    // link follows, and pos becomes 12, the end.
    while (pos < text.size()) {
        ImGui::SameLine(0.0f, 0.0f);
        size_t best = std::string::npos;
        int which = -1;
        for (int i = 0; i < link_count; ++i) {
            // An empty name must be skipped: it would be found at `pos` itself and advance by
            // nothing, so the loop would never end.
            if (!links[i].name[0] || !links[i].url[0]) continue;
            const size_t at = text.find(links[i].name, pos);
            // The comparison is strict, so of two names found at the same place the one listed
            // first wins.
            if (at != std::string::npos && at < best) {
                best = at;
                which = i;
            }
        }
        if (which < 0) {
            // No further name occurs, so the rest is drawn as plain text and the author line is
            // complete.
            muted(th, text.substr(pos).c_str());
            return;
        }
        if (best > pos) {
            muted(th, text.substr(pos, best - pos).c_str());
            ImGui::SameLine(0.0f, 0.0f);
        }
        ui_link(links[which].name, links[which].url);
        pos = best + std::strlen(links[which].name);
    }
}

void draw_mod_feature_diagnostics(const RecompLauncherCModProvider* p, const LauncherTheme* theme,
                                  const RecompLauncherCModFeature& f) {
    const LauncherTheme& th = *theme;
    if (f.status[0]) {
        gap(kSectionGap);
        // The same status text is a warning for a feature with a diagnostic and a quiet remark for
        // one without.
        wrapped(theme_color(f.has_diagnostic ? th.warn : th.text_muted), f.status);
    }
    // The detailed diagnostics are optional; a provider without these slots still gets the status
    // line above.
    if (!p->diagnostic_count || !p->diagnostic_get) return;
    const int n =
        mod_slot<LauncherModDiagnosticCountFn>(p->diagnostic_count)(p->context, f.package_id, f.id);
    if (n <= 0) return;
    gap(kSectionGap);
    ui_text_colored(theme_color(th.accent), "Validation");
    ImGui::Separator();
    const auto get = mod_slot<LauncherModDiagnosticGetFn>(p->diagnostic_get);
    for (int i = 0; i < n; ++i) {
        RecompLauncherCModDiagnostic d{};
        if (!get(p->context, f.package_id, f.id, i, &d)) continue;
        // The index tells entries apart, so equal messages do not share an ID.
        ImGui::PushID(i);
        ui_text_colored(theme_color(d.severity == kSeverityError ? th.warn : th.text_muted),
                        d.message);
        char text[kLineBytes];
        if (d.subject[0]) {
            std::snprintf(text, sizeof(text), "Resource: %s", d.subject);
            muted(th, text);
        }
        if (d.other_feature[0]) {
            // The separator is printed only when a package is named: "pack / feature" with one,
            // plain "feature" without.
            std::snprintf(text, sizeof(text), "Also involved: %s%s%s", d.other_package,
                          d.other_package[0] ? " / " : "", d.other_feature);
            muted(th, text);
        }
        ImGui::PopID();
    }
}

} // namespace rui

void draw_mods(LauncherModel* m, const LauncherTheme* theme) {
    using namespace rui;
    if (!m || !theme) return;
    const LauncherTheme& th = *theme;
    const RecompLauncherCModProvider* p = mod_provider_of(m);
    if (m->offer_rom_patch) {
        draw_rom_patch(m, th);
        // The ROM patch box does not need a provider, so it is drawn before the provider is
        // required.
        if (!p) return;
        gap(kRowGap);
    }
    if (!p) return;
    draw_load_failures(p, th);
    // Determined on each frame. Without the feature slots the model's view is forced to the
    // packages, and a stored feature view cannot reach draw_mod_features, which calls those slots
    // unchecked.
    const bool features = feature_api(p);
    if (features) {
        if (ui_radio_button(tr("Features"), m->mods_view == 0)) m->mods_view = 0;
        ImGui::SameLine();
        if (ui_radio_button(tr("Installed packages"), m->mods_view == 1)) m->mods_view = 1;
    } else {
        m->mods_view = 1;
    }
    // While a job is running, neither list is drawn, so packages and features cannot be changed
    // from them; the view buttons and load failures above stay visible.
    if (m->job_running) return;
    if (m->mods_view == 0)
        draw_mod_features(m, th, p);
    else
        draw_mod_packages(m, th, p, features);
}

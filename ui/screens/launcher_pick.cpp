/*
 * Sends a request for a file or folder to the desktop's dialog, or to the built-in browser when no
 * dialog is available or it could not run. The helpers for plain files, folders, game images and
 * BIOS images only fill in a request; showing it and choosing the route happen in one function. A
 * dialog's answer passes through a shared buffer and completes before that function returns, while
 * the browser takes over the whole request by move.
 */
#include "screens/launcher_pick.h"

#include "launcher/launcher_identify.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_pickers.h"
#include "launcher/launcher_profiles.h"
#include "launcher/launcher_setup.h"
#include "platform/platform_env.h"
#include "screens/launcher_file_browser.h"

#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

// Each desktop dialog writes here, so the next pick overwrites the path; a completion that needs
// it longer must copy it.
char g_pick_buf[kPickBufBytes] = {};
bool g_native_picker_failed = false;

namespace {

constexpr int kDialogCancelled = 0;
constexpr int kDialogChosen = 1;
constexpr const char* kRomTitle = "Select game file";
constexpr const char* kBiosTitle = "Select BIOS file";
constexpr const char* kBiosLabel = "BIOS image";
constexpr const char* kBiosDefaultLabel = "BIOS image (.bin .rom)";
constexpr const char* kBiosDefaultPatterns[] = {"*.bin", "*.rom"};

// An unset text is passed to the dialogs as null instead of "". The pointer stays good only while
// the string is alive and unchanged.
const char* text_or_null(const std::string& text) {
    return text.empty() ? nullptr : text.c_str();
}

bool is_regular_file(const char* path) {
    if (!path || !path[0]) return false;
    std::error_code ec;
    // With an error code, a missing or unreadable path gives false instead of throwing.
    return std::filesystem::is_regular_file(std::filesystem::path(path), ec);
}

std::vector<std::string> non_null_patterns(const char* const* patterns, int count) {
    std::vector<std::string> out;
    if (!patterns) return out;
    // Null entries are skipped, so the result may be shorter than `count`; a count of 0 or less
    // gives an empty list.
    for (int i = 0; i < count; ++i)
        if (patterns[i]) out.emplace_back(patterns[i]);
    return out;
}

} // namespace

void ui_pick(LauncherModel* model, PickRequest request) {
    if (!launcher_native_file_picker_available()) {
        open_builtin_picker(model, std::move(request));
        return;
    }
    // These pointers, and the title and description below, borrow from `request`, which must stay
    // unmoved until the dialog has returned.
    std::vector<const char*> filters;
    filters.reserve(request.filters.size());
    for (const std::string& f : request.filters)
        filters.push_back(f.c_str());
    const char* title = text_or_null(request.title);
    const char* description = text_or_null(request.filter_desc);
    const char* const* list = filters.empty() ? nullptr : filters.data();
    const int count = static_cast<int>(filters.size());
    // Neither cancelled nor chosen, so a kind without a dialog ends up at the browser below.
    int result = -1;
    switch (request.kind) {
    case kPickFolder:
        // Of the three dialogs only this one is given the start path; the other two get the
        // filters and their description.
        result = launcher_try_pick_folder_in(title, text_or_null(request.start_path), g_pick_buf,
                                             sizeof(g_pick_buf));
        break;
    case kPickSaveFile:
        result = launcher_try_pick_save_file(title, list, count, description, g_pick_buf,
                                             sizeof(g_pick_buf));
        break;
    case kPickOpenFile:
        result =
            launcher_try_pick_file(title, list, count, description, g_pick_buf, sizeof(g_pick_buf));
        break;
    default:
        break;
    }
    // A cancel is an answer too: without it here, closing the dialog would open the browser.
    if (result == kDialogCancelled || result == kDialogChosen) {
        if (request.on_pick) request.on_pick(result == kDialogChosen ? g_pick_buf : nullptr);
        return;
    }
    g_native_picker_failed = true;
    // Moving the request is possible only now that the borrowed pointers are no longer used.
    open_builtin_picker(model, std::move(request));
}

void ui_pick_file(LauncherModel* model, const char* title, std::vector<std::string> filters,
                  const char* description, PickCompletion on_pick) {
    PickRequest request;
    request.kind = kPickOpenFile;
    // A std::string must not be assigned from null, so null texts leave the request's empty
    // defaults.
    if (title) request.title = title;
    request.filters = std::move(filters);
    if (description) request.filter_desc = description;
    request.on_pick = std::move(on_pick);
    ui_pick(model, std::move(request));
}

void ui_pick_folder(LauncherModel* model, const char* title, PickCompletion on_pick) {
    PickRequest request;
    request.kind = kPickFolder;
    if (title) request.title = title;
    request.on_pick = std::move(on_pick);
    ui_pick(model, std::move(request));
}

PickRequest rom_pick_request(LauncherModel* model, const char* title, const char* const* patterns,
                             int count, const char* description, bool embedded) {
    PickRequest request;
    request.kind = kPickOpenFile;
    request.title = title && title[0] ? title : kRomTitle;
    request.filters = non_null_patterns(patterns, count);
    if (description) request.filter_desc = description;
    // The model's image comes first; the hint is read when there is no model or its path is not a
    // regular file. If neither fits, the start path stays empty.
    if (model && is_regular_file(model->rom_path)) {
        request.start_path = model->rom_path;
    } else {
        const std::optional<std::string> hint = platform_env_get("RECOMP_DISC_HINT");
        if (hint && is_regular_file(hint->c_str())) request.start_path = *hint;
    }
    request.embedded = embedded;
    return request;
}

void request_rom_picker(LauncherModel* model, const char* title, const char* const* patterns,
                        int count, const char* description, bool embedded) {
    PickRequest request = rom_pick_request(model, title, patterns, count, description, embedded);
    // The completion keeps the bare model pointer and may run frames later, so the model must
    // outlive the pick.
    request.on_pick = [model](const char* path) {
        if (path) launcher_model_set_rom(model, path);
    };
    ui_pick(model, std::move(request));
}

ImageFilters image_filters(const LauncherModel* m) {
    ImageFilters f;
    // The game's list needs both a pointer and a positive count to win; its label is then taken
    // with it, never mixed with the console's.
    if (m->image_patterns && m->image_pattern_count > 0)
        f = {m->image_patterns, m->image_pattern_count, m->image_pattern_label};
    else if (m->profile)
        f = {m->profile->patterns, m->profile->pattern_count, m->profile->pattern_description};
    // Patterns with a count of 0, or a count without patterns, are reset as a whole, so callers
    // see either a usable list or the empty defaults.
    if (!f.patterns || f.count <= 0) f = ImageFilters{};
    return f;
}

void request_bios_picker(LauncherModel* model, const char* title, bool embedded) {
    PickRequest request;
    request.kind = kPickOpenFile;
    request.title = title && title[0] ? title : kBiosTitle;
    // The model's patterns replace the default ones entirely; a missing label alone falls back to
    // a general one.
    if (model && model->bios_patterns && model->bios_pattern_count > 0) {
        request.filters = non_null_patterns(model->bios_patterns, model->bios_pattern_count);
        request.filter_desc = model->bios_pattern_label ? model->bios_pattern_label : kBiosLabel;
    } else {
        request.filters.assign(std::begin(kBiosDefaultPatterns), std::end(kBiosDefaultPatterns));
        request.filter_desc = kBiosDefaultLabel;
    }
    if (model && model->settings.bios_path[0]) request.start_path = model->settings.bios_path;
    request.embedded = embedded;
    request.on_pick = [model](const char* path) {
        // The path is handed over as a request to the model, not written into the settings here.
        if (path) launcher_model_request_bios_path(model, path);
    };
    ui_pick(model, std::move(request));
}

void launcher_pick_reset_for_tests() {
    g_native_picker_failed = false;
    // Ending the string at its first byte is enough for it to read as empty.
    g_pick_buf[0] = '\0';
}

/*
 * Holds the one pending path request in g_picker and decides, without drawing, what each user
 * action does to it. Opening resets that state and picks a start folder; the listing, Up, Home and
 * row clicks then read or rewrite the folder and name buffers. Confirming either yields a path or
 * leaves a message saying why not. Finishing clears the state and hands the result to the stored
 * completion. Filesystem checks use the error_code overloads, so a missing or unreadable path is
 * an ordinary "no" rather than a filesystem exception.
 */
#include "screens/launcher_file_browser.h"

#include "launcher/launcher_model.h"
#include "platform/platform_env.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

// Open, finish and the test reset assign a whole fresh value here, so no field carries over from
// one request to the next.
BuiltinPickerState g_picker;

namespace {

namespace fs = std::filesystem;

constexpr const char* kFolderTitle = "Select folder";
constexpr const char* kSaveTitle = "Save file";
constexpr const char* kFileTitle = "Select file";
constexpr const char* kNoFolder = "That folder does not exist or cannot be opened.";
constexpr const char* kUnlistable = "Unable to open this folder.";
constexpr const char* kNeedFolder = "Open an existing folder first.";
constexpr const char* kNeedName = "Type a file name to save as.";
constexpr const char* kNoParent = "That folder does not exist.";
constexpr const char* kExists = "That file already exists. Press Overwrite to replace it.";
constexpr const char* kNeedFile = "Select an existing file of the right type.";

// Cuts the text to N - 1 bytes and terminates it, so the buffer stays a valid C string. start_path
// and builtin_picker_list test with fits first, since a cut path would name something else.
template <size_t N> void set_text(char (&out)[N], const std::string& text) {
    std::snprintf(out, N, "%s", text.c_str());
}

// Strictly less, because the terminator needs a byte: with N = 1024, 1023 bytes fit and 1024 do
// not.
template <size_t N> bool fits(const std::string& text) {
    return text.size() < N;
}

// Bytes outside A to Z pass through, so UTF-8 sequences stay intact and the locale has no say.
std::string lower_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool is_folder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

void clear_choice() {
    g_picker.name[0] = '\0';
    g_picker.message[0] = '\0';
}

// The first start path that applies: the request's, the model's image, beside the AppImage, HOME,
// the current folder. Paths too long for the folder field are passed over.
fs::path start_path(const LauncherModel* model, const std::string& requested) {
    if (!requested.empty() && fits<kPickerPathBytes>(requested)) {
        const fs::path p = fs::path(requested);
        // A requested path that does not exist is no error: the search goes on with the next
        // candidate.
        if (is_file(p) || is_folder(p)) return p;
    }
    if (model && model->rom_path[0] && is_file(fs::path(model->rom_path)))
        return fs::path(model->rom_path);
    if (const std::optional<std::string> appimage = platform_env_get("RECOMP_APPIMAGE_PATH")) {
        const fs::path parent = fs::path(*appimage).parent_path();
        if (!parent.empty() && is_folder(parent) && fits<kPickerPathBytes>(parent.string()))
            return parent;
    }
    if (const std::optional<std::string> home = platform_env_get("HOME"))
        if (fits<kPickerPathBytes>(*home)) return fs::path(*home);
    std::error_code ec;
    return fs::current_path(ec);
}

// A saved name that stands on its own: a drive letter with a root separator, two leading
// separators followed by more, or (here) a leading "/".
bool absolute_name(const std::string& name) {
    const auto sep = [](char c) { return c == '/' || c == '\\'; };
    // The drive form needs three characters: "C:\a" counts, "C:" and "C:a" do not. The cast
    // matters because isalpha is undefined for negative char values.
    if (name.size() >= 3 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':' &&
        sep(name[2]))
        return true;
    if (name.size() > 2 && sep(name[0]) && sep(name[1])) return true;
    return fs::path(name).is_absolute();
}

bool confirm_save(std::string& out) {
    const std::string name = g_picker.name;
    // has_filename is false for text that ends in a separator, so "roms/" is refused.
    if (name.empty() || !fs::path(name).has_filename()) {
        set_text(g_picker.message, kNeedName);
        return false;
    }
    // With the folder "/data", "out.bin" becomes "/data/out.bin", while "/tmp/out.bin" is kept as
    // typed.
    const fs::path full =
        absolute_name(name) ? fs::path(name) : fs::path(g_picker.folder) / fs::path(name);
    const fs::path parent = full.has_parent_path() ? full.parent_path() : fs::path(g_picker.folder);
    if (!is_folder(parent)) {
        set_text(g_picker.message, kNoParent);
        return false;
    }
    std::error_code ec;
    const bool exists = fs::exists(full, ec);
    if (!exists || ec || g_picker.overwrite_armed) {
        out = full.string();
        return true;
    }
    // The first press on an existing target stops here with the warning shown; the next press, if
    // the flag is still set, passes the test above and returns the path.
    g_picker.overwrite_armed = true;
    set_text(g_picker.message, kExists);
    return false;
}

} // namespace

void open_builtin_picker(LauncherModel* model, PickRequest request) {
    g_picker = BuiltinPickerState{};
    g_picker.open = true;
    g_picker.kind = request.kind;
    g_picker.embedded = request.embedded;
    g_picker.filters = std::move(request.filters);
    g_picker.filter_desc = std::move(request.filter_desc);
    g_picker.on_pick = std::move(request.on_pick);
    const char* fallback = request.kind == kPickFolder     ? kFolderTitle
                           : request.kind == kPickSaveFile ? kSaveTitle
                                                           : kFileTitle;
    set_text(g_picker.title, request.title.empty() ? fallback : request.title);
    fs::path p = start_path(model, request.start_path);
    // A start path that is a file serves both fields: "/roms/a.z64" goes whole into the name, and
    // "/roms" becomes the folder. A folder request takes only the folder.
    if (is_file(p)) {
        if (request.kind != kPickFolder) set_text(g_picker.name, p.string());
        p = p.parent_path();
    }
    // A bare relative file name has an empty parent, and HOME may name no real folder; both end up
    // in the current folder.
    if (p.empty() || !is_folder(p)) {
        std::error_code ec;
        p = fs::current_path(ec);
    }
    set_text(g_picker.folder, p.string());
    g_picker.focus_name = true;
}

// The completion is moved out and the state reset before the call, so a completion that opens a
// new request does not have it wiped afterwards. `path` must not point into g_picker, whose
// buffers the reset clears.
void builtin_picker_finish(const char* path) {
    PickCompletion done = std::move(g_picker.on_pick);
    g_picker = BuiltinPickerState{};
    if (done) done(path);
}

bool builtin_picker_matches(const fs::path& file) {
    if (g_picker.filters.empty()) return true;
    const std::string name = lower_ascii(file.filename().string());
    for (const std::string& raw : g_picker.filters) {
        const std::string pattern = lower_ascii(raw);
        if (pattern.empty() || pattern == "*" || pattern == "*.*" || pattern == name) return true;
        // Only a leading star acts as a wildcard; the rest must equal the end of the name. "*.z64"
        // leaves ".z64", which accepts "Game.Z64" because both sides are lower-cased.
        if (pattern[0] == '*') {
            const std::string tail = pattern.substr(1);
            if (name.size() >= tail.size() &&
                name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
                return true;
        }
    }
    return false;
}

std::vector<PickerEntry> builtin_picker_list() {
    std::vector<PickerEntry> out;
    std::error_code ec;
    fs::directory_iterator it(fs::path(g_picker.folder),
                              fs::directory_options::skip_permission_denied, ec);
    if (ec) {
        // The view lists the folder on each draw, so a message already set, such as one from
        // confirm, must not be replaced here.
        if (!g_picker.message[0]) set_text(g_picker.message, kUnlistable);
        return out;
    }
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code status_ec;
        // status follows symbolic links: a link to a folder is listed as a folder, and a dangling
        // link is left out.
        const fs::file_status status = it->status(status_ec);
        if (status_ec || !fs::exists(status)) continue;
        // A row's path must fit the name field, or choosing it would name another file.
        if (!fits<kPickerPathBytes>(it->path().string())) continue;
        const bool folder = fs::is_directory(status);
        if (g_picker.kind == kPickFolder && !folder) continue;
        // Filters apply to files alone; folders stay listed so the user can still move through
        // them.
        if (!folder && !builtin_picker_matches(it->path())) continue;
        out.push_back({it->path(), folder});
    }
    std::sort(out.begin(), out.end(), [](const PickerEntry& a, const PickerEntry& b) {
        if (a.is_folder != b.is_folder) return a.is_folder;
        return lower_ascii(a.path.filename().string()) < lower_ascii(b.path.filename().string());
    });
    return out;
}

void builtin_picker_folder_entered() {
    if (is_folder(fs::path(g_picker.folder)))
        g_picker.message[0] = '\0';
    else
        set_text(g_picker.message, kNoFolder);
}

void builtin_picker_up() {
    fs::path folder = fs::path(g_picker.folder);
    // "/a/b/" names the folder b: its parent is /a.
    if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
    // A one-part relative folder such as "roms" has an empty parent, and the field then keeps its
    // text.
    const fs::path parent = folder.parent_path();
    // The root is its own parent: it stays.
    if (!parent.empty()) set_text(g_picker.folder, parent.string());
    clear_choice();
}

void builtin_picker_home() {
    const std::optional<std::string> home = platform_env_get("HOME");
    if (!home) return;
    set_text(g_picker.folder, *home);
    clear_choice();
}

// A file row stores its full path, so confirm can test it as it stands and confirm_save does not
// join it to the folder. Entering a folder drops the chosen name.
void builtin_picker_choose(const PickerEntry& entry) {
    if (entry.is_folder) {
        set_text(g_picker.folder, entry.path.string());
        g_picker.name[0] = '\0';
    } else {
        set_text(g_picker.name, entry.path.string());
    }
    g_picker.message[0] = '\0';
}

bool builtin_picker_confirm(std::string& out) {
    switch (g_picker.kind) {
    case kPickFolder:
        if (is_folder(fs::path(g_picker.folder))) {
            out = g_picker.folder;
            return true;
        }
        set_text(g_picker.message, kNeedFolder);
        return false;
    case kPickSaveFile:
        return confirm_save(out);
    default:
        break;
    }
    // The name may have been typed rather than picked from the filtered list, so both existence
    // and filters are checked here.
    const fs::path file = fs::path(g_picker.name);
    if (g_picker.name[0] && is_file(file) && builtin_picker_matches(file)) {
        out = g_picker.name;
        return true;
    }
    if (!g_picker.filter_desc.empty())
        set_text(g_picker.message, "Select an existing file matching: " + g_picker.filter_desc);
    else
        set_text(g_picker.message, kNeedFile);
    return false;
}

const char* builtin_picker_confirm_label() {
    switch (g_picker.kind) {
    case kPickFolder:
        return "Use this folder";
    case kPickSaveFile:
        return g_picker.overwrite_armed ? "Overwrite" : "Save here";
    default:
        return "Use selected file";
    }
}

void builtin_picker_reset_for_tests() {
    g_picker = BuiltinPickerState{};
}

/*
 * Runs the desktop's file and folder dialogs and hands the chosen path back in the caller's
 * buffer. A call checks and empties the buffer, builds the dialog arguments, runs
 * platform_file_dialog_run and lets store turn the optional path into a result code. The try
 * functions carry this flow, and launcher_pick_folder, launcher_pick_file and
 * launcher_pick_save_file narrow their three answers to 1 or 0. Opening a file adds a type check
 * after the dialog closes. The state kept between calls is the cached zenity lookup.
 */
#include "launcher/launcher_pickers.h"

#include "platform/platform_env.h"
#include "platform/platform_file_dialog.h"
#include "platform/platform_process.h"
#include "platform/platform_sdl3.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// Result codes of the try functions. The narrowing wrappers compare with kChosen, so -1 becomes 0
// there and their callers cannot tell a bad buffer from a cancel.
constexpr int kBadBuffer = -1;
constexpr int kCancelled = 0;
constexpr int kChosen = 1;
// The self-test keeps this many bytes of the chosen path.
constexpr size_t kSelftestPathBytes = 4096;

constexpr const char* kRomTitle = "Select game file";
constexpr const char* kFolderTitle = "Select folder";
constexpr const char* kFileTitle = "Select file";
constexpr const char* kSaveTitle = "Save file";
constexpr const char* kRefusedText =
    "That file type is not allowed for this picker.\nPlease choose a file matching the filter "
    "(for PlayStation discs, select the .cue sheet).";

// Has to pass before any write, since the callers set buf[0] right after it. A size of 1 passes
// and leaves room for just the terminator.
bool usable(const char* buf, size_t size) {
    return buf && size != 0;
}

// An empty optional leaves the buffer as the caller emptied it. Cutting a long path does not
// change the answer: with size 8, "/a/game.cue" is stored as "/a/game" and still gives kChosen.
int store(const std::optional<std::string>& picked, char* buf, size_t size) {
    if (!picked) return kCancelled;
    std::snprintf(buf, size, "%s", picked->c_str());
    return kChosen;
}

// The dialog's filter argument from the caller's patterns; none without patterns.
void add_filter(std::vector<std::string>& args, const char* const* patterns, int count,
                const char* description) {
    if (!patterns || count <= 0) return;
    std::string joined;
    for (int i = 0; i < count; ++i) {
        // Null and empty entries leave no stray separator: "*.cue", null, "*.bin" joins to
        // "*.cue;*.bin".
        if (!patterns[i] || !patterns[i][0]) continue;
        if (!joined.empty()) joined += ';';
        joined += patterns[i];
    }
    if (!joined.empty())
        args.push_back(platform_file_dialog_filter(description ? description : "", joined));
}

// These patterns also accept names without a dot, which the extension comparison in
// launcher_picker_type_allowed would turn down.
bool matches_everything(const char* pattern) {
    return std::strcmp(pattern, "*") == 0 || std::strcmp(pattern, "*.*") == 0;
}

bool has_display() {
    for (const PlatformEnvName name :
         {PlatformEnvName("DISPLAY"), PlatformEnvName("WAYLAND_DISPLAY")}) {
        const std::optional<std::string> value = platform_env_get(name);
        if (value && !value->empty()) return true;
    }
    return false;
}

// Shows the warning; standard error gets it when no box can be shown. Without a display SDL
// would try other ways to show a box (a helper program), so none is tried.
void warn_refused(const char* title) {
    if (!has_display() ||
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, title, kRefusedText, nullptr) != 0)
        std::fprintf(stderr, "%s: %s\n", title, kRefusedText);
}

// Shared by both folder pickers; a null start folder is passed on as an empty string.
int pick_folder(const char* title, const char* start_folder, char* buf, size_t size) {
    if (!usable(buf, size)) return kBadBuffer;
    buf[0] = '\0';
    return store(platform_file_dialog_run(platform_folder_dialog_args(
                     title ? title : kFolderTitle, start_folder ? start_folder : "")),
                 buf, size);
}

} // namespace

int launcher_native_file_picker_available() {
    // Without zenity the dialogs would answer "cancelled" at once and the player could never reach
    // the launcher's own browser, so the desktop dialogs count only when zenity is there.
    static PlatformEnvCached<bool> found;
    return found.get([] {
        std::string path;
        return platform_process_find_in_path("zenity", path);
    })
               ? 1
               : 0;
}

// Unlike the try functions it answers 0 for an unusable buffer as well as for a cancel.
int launcher_pick_rom(char* buf, size_t size) {
    if (!usable(buf, size)) return 0;
    buf[0] = '\0';
    return store(
        platform_file_dialog_run({"--file-selection", std::string("--title=") + kRomTitle}), buf,
        size);
}

int launcher_try_pick_folder(const char* title, char* buf, size_t size) {
    return pick_folder(title, nullptr, buf, size);
}

int launcher_try_pick_folder_in(const char* title, const char* start_folder, char* buf,
                                size_t size) {
    return pick_folder(title, start_folder, buf, size);
}

int launcher_pick_folder(const char* title, char* buf, size_t size) {
    return launcher_try_pick_folder(title, buf, size) == kChosen ? 1 : 0;
}

// Compares the last extension, ignoring case: "/games/Disc.CUE" passes "*.cue" because ".CUE"
// equals ".cue". `path` must not be null, and a count of 0 allows nothing.
bool launcher_picker_type_allowed(const char* path, const char* const* patterns, int count) {
    const char* name = path;
    // The folders are cut off before the dot is looked for, so "/roms.v2/game" has no extension
    // instead of ".v2/game".
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    const char* ext = std::strrchr(name, '.');
    for (int i = 0; i < count; ++i) {
        const char* pattern = patterns[i];
        if (!pattern || !pattern[0]) continue;
        if (matches_everything(pattern)) return true;
        // Beyond the match-everything patterns, a pattern has to be "*." plus text. Since ext
        // starts at the last dot, "*.tar.gz" never matches: "a.tar.gz" yields ".gz".
        if (ext && pattern[0] == '*' && pattern[1] == '.' && pattern[2] != '\0' &&
            strcasecmp(pattern + 1, ext) == 0)
            return true;
    }
    return false;
}

int launcher_try_pick_file(const char* title, const char* const* patterns, int count,
                           const char* description, char* buf, size_t size) {
    if (!usable(buf, size)) return kBadBuffer;
    buf[0] = '\0';
    std::vector<std::string> args = {"--file-selection",
                                     std::string("--title=") + (title ? title : kFileTitle)};
    add_filter(args, patterns, count, description);
    const std::optional<std::string> picked = platform_file_dialog_run(args);
    if (!picked) return kCancelled;
    // Checked before store, so a refused file leaves the buffer empty and looks like a cancel to
    // the caller.
    if (patterns && count > 0 && !launcher_picker_type_allowed(picked->c_str(), patterns, count)) {
        warn_refused(title && title[0] ? title : kFileTitle);
        return kCancelled;
    }
    return store(picked, buf, size);
}

int launcher_pick_file(const char* title, const char* const* patterns, int count,
                       const char* description, char* buf, size_t size) {
    return launcher_try_pick_file(title, patterns, count, description, buf, size) == kChosen ? 1
                                                                                             : 0;
}

// The patterns just shape the dialog's filter here: the returned name is not checked against them
// and no extension is added.
int launcher_try_pick_save_file(const char* title, const char* const* patterns, int count,
                                const char* description, char* buf, size_t size) {
    if (!usable(buf, size)) return kBadBuffer;
    buf[0] = '\0';
    std::vector<std::string> args = {"--file-selection", "--save",
                                     std::string("--title=") + (title ? title : kSaveTitle)};
    add_filter(args, patterns, count, description);
    return store(platform_file_dialog_run(args), buf, size);
}

int launcher_pick_save_file(const char* title, const char* const* patterns, int count,
                            const char* description, char* buf, size_t size) {
    return launcher_try_pick_save_file(title, patterns, count, description, buf, size) == kChosen
               ? 1
               : 0;
}

int launcher_file_picker_selftest() {
    const std::optional<std::string> value = platform_env_get("RECOMP_UI_PICKER_SELFTEST");
    // The comparison is exact, so "False" or "no" still starts the test.
    if (!value || value->empty() || *value == "0" || *value == "false") return 0;
    std::printf("[picker-selftest] native_available=%d\n", launcher_native_file_picker_available());
    char path[kSelftestPathBytes];
    const int chosen = launcher_pick_rom(path, sizeof(path));
    std::printf("[picker-selftest] result=%d path=[%s]\n", chosen, chosen ? path : "");
    std::printf("[picker-selftest] builtin_fallback=%s\n", "no");
    std::fflush(stdout);
    return 1;
}

/*
 * Builds zenity arguments and runs the program as a child process, turning its output and exit
 * code into an answer. The optional-returning runner sits on the status runner, which reads the
 * child's output to its end before collecting the exit code. A process-wide stop callback can end
 * an open dialog early.
 */
#include "platform/platform_file_dialog.h"

#include "platform/platform_process.h"

#include <algorithm>

namespace {

constexpr const char* kDialogProgram = "zenity";
constexpr int kDialogConfirmed = 0;
constexpr int kDialogCancelled = 1;
constexpr int kDialogNotStarted = 127; // the shell's code for a program it cannot run
// How often an open dialog asks whether the program is ending, and how long its end may take.
constexpr int kStopPollMs = 20;
constexpr int kStopKillMs = 200;

bool (*s_stop_check)() = nullptr;

std::string with_case(std::string text, bool upper) {
    std::transform(text.begin(), text.end(), text.begin(), [upper](char c) {
        if (upper && c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
        if (!upper && c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
        return c;
    });
    return text;
}

} // namespace

// For example, "*.cue;*.bin" becomes "*.cue *.CUE *.bin *.BIN" after the bar. Empty pieces, as
// from a trailing ";", are dropped, and a pattern without letters is listed once because both its
// cases are equal.
std::string platform_file_dialog_filter(const std::string& description,
                                        const std::string& patterns) {
    std::vector<std::string> list;
    const auto add = [&list](const std::string& p) {
        if (!p.empty() && std::find(list.begin(), list.end(), p) == list.end()) list.push_back(p);
    };
    size_t start = 0;
    while (start <= patterns.size()) {
        size_t end = patterns.find(';', start);
        if (end == std::string::npos) end = patterns.size();
        std::string p = patterns.substr(start, end - start);
        if (p == "*.*") p.resize(1); // "*.*" means every file: "*"
        add(with_case(p, false));
        add(with_case(p, true));
        start = end + 1;
    }
    std::string text = "--file-filter=" + description + " |";
    for (const std::string& p : list)
        text += " " + p;
    return text;
}

std::vector<std::string> platform_folder_dialog_args(const std::string& title,
                                                     const std::string& start_folder) {
    std::vector<std::string> args = {"--file-selection", "--directory", "--save",
                                     "--title=" + title};
    std::string start = start_folder;
    // Trailing slashes go so that the last path part is a folder name: "/games/psx/" becomes
    // "/games/psx". The size test keeps a lone "/" intact.
    while (start.size() > 1 && start.back() == '/')
        start.pop_back();
    if (!start.empty()) args.push_back("--filename=" + start);
    return args;
}

int platform_file_dialog_run_status(const std::vector<std::string>& args, std::string* line) {
    std::vector<std::string> argv = {kDialogProgram};
    argv.insert(argv.end(), args.begin(), args.end());
    PlatformSpawnOptions options;
    options.capture_output = true;
    options.capture_stdout_only = true;
    PlatformProcess child;
    line->clear();
    if (!platform_process_spawn(argv, options, child)) return kDialogNotStarted;
    std::string out;
    for (;;) {
        // Without a stop check there is nothing to poll for, so -1 is passed in place of the 20 ms
        // limit. A timeout only leads to asking the check again; any result other than data or a
        // timeout ends the reading.
        const PlatformReadResult read =
            platform_process_read(child, out, s_stop_check ? kStopPollMs : -1);
        if (read == PlatformReadResult::Data) continue;
        if (read != PlatformReadResult::TimedOut) break;
        if (s_stop_check()) {
            // The program is ending: the dialog goes with it, as if the player cancelled it.
            platform_process_kill(child, kStopKillMs);
            platform_process_close(child);
            return kDialogCancelled;
        }
    }
    platform_process_close(child);
    if (platform_process_wait(child, -1) != 1) return kDialogNotStarted;
    // Without a line end, find_first_of gives npos and substr keeps the whole output.
    const size_t end = out.find_first_of("\r\n");
    *line = out.substr(0, end);
    return child.exit_code;
}

void platform_file_dialog_set_stop_check(bool (*stop)()) {
    s_stop_check = stop;
}

std::optional<std::string> platform_file_dialog_run(const std::vector<std::string>& args) {
    std::string out;
    // Both tests are needed: a cancelled dialog has another status, and a confirmed one may still
    // have printed nothing.
    if (platform_file_dialog_run_status(args, &out) != kDialogConfirmed || out.empty())
        return std::nullopt;
    return out;
}

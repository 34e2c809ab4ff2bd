/*
 * Runs the generator script as a child process for one chosen disc and turns its output into
 * progress calls and, on failure, one sentence for the player. The entry point first refuses a bad
 * set-up or folder, then finds Python, records a multi-disc set, settles the BIOS image and saves
 * the choices before it spawns the generator. Output goes through take_lines, which hands each
 * line both to the progress parser and to the notes that explain a failure. The choices live in
 * the shared CodegenHostState, so the BIOS has to be settled before the argument list is built
 * from it.
 */
#include "overlay/codegen_host/codegen_host_generate.h"

#include "overlay/codegen_host/codegen_host_env.h"
#include "overlay/codegen_host/codegen_host_paths.h"
#include "overlay/codegen_host/codegen_host_persist.h"
#include "overlay/codegen_host/codegen_host_progress.h"
#include "overlay/codegen_host/codegen_host_python.h"
#include "overlay/codegen_host/codegen_host_state.h"
#include "overlay/codegen_host/codegen_host_toolchain.h"
#include "overlay/codegen_host/codegen_host_toolchain_calls.h"
#include "platform/platform_env.h"
#include "platform/platform_process.h"

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kGenerateStamp = ".fenwarp_last_generate";
constexpr const char* kWriteProbe = ".fenwarp_write_probe";
constexpr const char* kGeneratorName = "fenwarp generate";
// Longer output lines are cut to this many characters before they are parsed or noted.
constexpr size_t kLineChars = 16383;
constexpr int kDiscVerificationFailed = 3;
constexpr float kStartFraction = 0.02f;
constexpr float kDiscSetFraction = 0.03f;
constexpr const char* kBiosSidecar = "bios.cfg";
// The launcher's "ensure" mode that may install (here: checks readiness again).
constexpr int32_t kEnsureInstall = 1;
constexpr float kDoneFraction = 1.0f;

int32_t refuse(char* message, size_t size, const std::string& text) {
    if (message != nullptr && size > 0) std::snprintf(message, size, "%s", text.c_str());
    return 0;
}

// Tests by creating a real file and removing it again, so read-only mounts and full permission
// rules are covered, not just the mode bits. A root too long to join with the probe name counts as
// not writable.
bool root_writable(const std::string& root) {
    std::string probe;
    if (!codegen_join_path(probe, kCodegenPathBytes, root, kWriteProbe)) return false;
    // O_CREAT with O_TRUNC, and no O_EXCL, lets a probe left by an interrupted run be reused
    // instead of failing the test.
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

void write_stamp(const std::string& root) {
    std::string path;
    // The stamp is optional: a path that does not fit or a file that does not open is passed over,
    // and generate still succeeds.
    if (!codegen_join_path(path, kCodegenPathBytes, root, kGenerateStamp)) return;
    if (std::FILE* f = std::fopen(path.c_str(), "w")) {
        std::fprintf(f, "%lld\n", static_cast<long long>(std::time(nullptr)));
        std::fclose(f);
    }
}

// Feeds every complete line (and a last unterminated one at the end) to the reader and notes.
void take_lines(std::string& pending, bool at_end, CodegenNotes& notes, PrepProgressFn progress,
                void* user) {
    // With "a\nb" pending and at_end false, "a" is handed on, begin becomes 2 and "b" stays
    // pending until the next read completes it. A later call with at_end true hands on "b" as
    // well.
    size_t begin = 0;
    for (;;) {
        const size_t end = pending.find('\n', begin);
        if (end == std::string::npos && !(at_end && begin < pending.size())) break;
        const size_t stop = end == std::string::npos ? pending.size() : end;
        std::string line = pending.substr(begin, stop - begin);
        // Drops carriage returns anywhere in the line, so CRLF output and bare CR progress updates
        // parse like plain lines.
        std::erase(line, '\r');
        line.resize(std::min(line.size(), kLineChars));
        codegen_handle_progress_line(line, progress, user);
        codegen_tail_note(notes, line);
        begin = stop + 1;
        if (end == std::string::npos) break;
    }
    // After an unterminated last line begin is one past the end: "b" gives stop 1 and begin 2. The
    // min keeps the erase count within the text.
    pending.erase(0, std::min(begin, pending.size()));
}

// The BIOS image a sidecar names: the first line of "bios.cfg" in the project root, beside the
// product, then in the working folder; the first naming an existing file wins (as a full path).
// Empty when none does.
std::string bios_from_sidecars() {
    const CodegenHostState& s = codegen_host_state();
    std::vector<std::string> folders = {s.project_root};
    if (!s.exe_path.empty()) folders.push_back(codegen_parent_folder(s.exe_path));
    std::error_code error;
    const std::filesystem::path cwd = std::filesystem::current_path(error);
    if (!error) folders.push_back(cwd.string());
    for (const std::string& folder : folders) {
        std::string path;
        std::string line;
        // The limit for the line counts characters without the NUL, hence one less than the byte
        // limit used for joined paths.
        if (!codegen_join_path(path, kCodegenPathBytes, folder, kBiosSidecar) ||
            !codegen_read_first_line(path, kCodegenPathBytes - 1, line))
            continue;
        line = codegen_trim_right(line);
        if (line.empty()) continue;
        // A relative name is looked up from the working folder, the project root and the product's
        // folder, not only from the folder of the sidecar that holds it. A sidecar naming a
        // missing file does not end the search.
        const std::string full = codegen_absolutize_existing_file(line);
        if (!full.empty()) return full;
    }
    return {};
}

// Records a chosen disc set of two or more discs in game.toml through the generator script. An
// empty entry skips the step; a failure is reported and generate goes on with the boot disc.
void update_disc_set(PrepProgressFn progress, void* user) {
    const CodegenHostState& s = codegen_host_state();
    // A single disc needs no recording, because generate receives it through --disc. The script
    // also needs an interpreter, so this runs after codegen_find_python has filled s.python.
    if (s.wizard_discs.size() < 2 || s.python.empty() || !codegen_is_file(s.cli_path) ||
        s.game_toml.empty())
        return;
    std::vector<std::string> argv = {s.python, s.cli_path, "update-disc-set", "--game-toml",
                                     s.game_toml};
    for (const std::string& disc : s.wizard_discs) {
        // Leaves before anything is spawned, so a set with a gap is not recorded in part.
        if (disc.empty()) return;
        argv.push_back(disc);
    }
    if (progress != nullptr) progress(user, kDiscSetFraction, "Recording the disc set\xE2\x80\xA6");
    PlatformSpawnOptions options;
    PlatformProcess process;
    // The order matters: the environment must be filled before the spawn, and the exit code means
    // something only once the wait reports 1. The first step that fails skips the rest.
    const bool ran = codegen_env_prepare_child(argv, options.environment) &&
                     platform_process_spawn(argv, options, process) &&
                     platform_process_wait(process, -1) == 1 && process.exit_code == 0;
    if (!ran && progress != nullptr)
        progress(user, kDiscSetFraction,
                 "Could not record every disc \xE2\x80\x94 continuing with the boot disc.");
}

} // namespace

bool codegen_root_in_temp_folder(const std::string& root) {
    std::string temp = platform_env_string("TMPDIR", "");
    if (temp.empty()) temp = "/tmp";
    // "/var/tmp/" becomes "/var/tmp", so the character after the prefix can be tested for a
    // separator. A lone "/" is kept.
    while (temp.size() > 1 && temp.back() == '/')
        temp.pop_back();
    if (root.compare(0, temp.size(), temp) != 0) return false;
    // With "/tmp" the root "/tmp/game" matches because its character at index 4 is "/", while
    // "/tmpfiles" has "f" there and does not. When the temporary folder is "/" itself, the
    // separator is already part of the prefix, so it needs its own case.
    return root.size() == temp.size() || root[temp.size()] == '/' || temp == "/";
}

int32_t codegen_prepare_generate(const char* disc, char* out, size_t out_size, char* message,
                                 size_t message_size, PrepProgressFn progress, void* user) {
    CodegenHostState& s = codegen_host_state();
    if (!s.ready || s.cfg == nullptr)
        return refuse(message, message_size, "Local codegen tools are not available.");
    if (disc == nullptr || disc[0] == '\0')
        return refuse(message, message_size, "No disc selected.");
    // Tested before the write probe, because a temporary folder is normally writable and would
    // pass that one.
    if (codegen_root_in_temp_folder(s.project_root))
        return refuse(message, message_size,
                      "This game is running from a temporary folder (" + s.project_root +
                          "), usually because the downloaded ZIP was opened without extracting "
                          "it. Extract the whole ZIP to a normal folder, then run the game from "
                          "there.");
    if (!root_writable(s.project_root))
        return refuse(message, message_size,
                      "The install folder is not writable: " + s.project_root +
                          ". Move the game folder somewhere writable (e.g. your user folder) or "
                          "fix its permissions, then retry.");
    // Done before the first Python search, so that search already sees the activated path.
    codegen_activate_toolchain_path();
    if (!codegen_find_python(s.python)) {
        // A missing Python is not final yet: the toolchain step gets one chance to provide it.
        // When that step returns 0, its own use of the message buffer stands and no second text is
        // written over it.
        if (codegen_ensure_toolchain(kEnsureInstall, nullptr, message, message_size, progress,
                                     user) == 0)
            return 0;
        // Searched again because the step above may have changed what can be found.
        if (!codegen_find_python(s.python))
            return refuse(message, message_size,
                          "No usable Python. Run tools/setup.sh (python3), or set MORRANT_PYTHON.");
    }
    if (progress != nullptr)
        progress(user, kStartFraction, "Starting fenwarp generate\xE2\x80\xA6");
    update_disc_set(progress, user);
    // A staged BIOS must still exist, and a missing one stops the run rather than being replaced
    // silently. Sidecars are consulted only when no BIOS is staged and no explicit choice was
    // made; an explicit empty choice therefore keeps the built-in BIOS even if a "bios.cfg" names
    // an image.
    if (!s.wizard_bios.empty()) {
        const std::string full = codegen_absolutize_existing_file(s.wizard_bios);
        if (full.empty())
            return refuse(message, message_size, "Staged BIOS not found: " + s.wizard_bios);
        s.wizard_bios = full;
    } else if (!s.wizard_bios_explicit) {
        s.wizard_bios = bios_from_sidecars();
    }
    const std::string bios = s.wizard_bios;
    // Saved before the generator runs, so the choices survive a failed run. An empty BIOS is
    // passed as null, which leaves the explicit flag and the "bios.cfg" files alone; an empty
    // string would delete them.
    codegen_persist_setup(nullptr, disc, bios.empty() ? nullptr : bios.c_str());
    std::fprintf(stderr, "fenwarp-codegen: generate disc=%s bios=%s\n", disc,
                 bios.empty() ? "(OpenBIOS)" : bios.c_str());
    std::vector<std::string> argv = {s.python,         s.cli_path,     "generate",
                                     "--project-root", s.project_root, "--config",
                                     s.game_toml,      "--disc",       disc};
    if (!bios.empty()) argv.insert(argv.end(), {"--bios", bios});
    // The marker is passed as a bare file name, the last component of the dispatch path, not as a
    // path below the root.
    argv.insert(argv.end(), {"--gen-marker", codegen_last_component(codegen_game_dispatch(*s.cfg)),
                             "--json-progress"});
    PlatformSpawnOptions options;
    options.capture_output = true;
    options.working_dir = s.project_root;
    PlatformProcess process;
    if (!codegen_env_prepare_child(argv, options.environment) ||
        !platform_process_spawn(argv, options, process))
        return refuse(message, message_size,
                      std::string("Failed to spawn ") + kGeneratorName + ".");
    CodegenNotes notes;
    std::string pending;
    // Reading goes on while the child runs, which keeps progress live and stops a full pipe from
    // blocking the child. Partial lines stay in pending between reads.
    while (platform_process_read(process, pending, -1) == PlatformReadResult::Data)
        take_lines(pending, false, notes, progress, user);
    // The final text may lack a newline, and it can be the very line that explains a failure.
    take_lines(pending, true, notes, progress, user);
    platform_process_close(process);
    platform_process_wait(process, -1);
    if (process.exit_code != 0) {
        // The last line that looked like an error is preferred over the last line of all, which
        // may be mere closing chatter.
        const std::string& note = notes.error.empty() ? notes.last : notes.error;
        // Exit code 3 gets its own wording, so the player learns that the disc image is at fault
        // and not the generator.
        if (process.exit_code == kDiscVerificationFailed)
            return refuse(message, message_size,
                          note.empty() ? std::string("Disc verification failed (wrong dump).")
                                       : "Disc verification failed: " + note);
        const std::string code = std::to_string(process.exit_code);
        return refuse(message, message_size,
                      note.empty()
                          ? std::string(kGeneratorName) + " failed (exit " + code + ")."
                          : std::string(kGeneratorName) + " failed (exit " + code + "): " + note);
    }
    // Reached only on exit code 0, so the stamp's time is that of the last successful generate.
    write_stamp(s.project_root);
    if (out != nullptr && out_size > 0) std::snprintf(out, out_size, "%s", disc);
    if (progress != nullptr) progress(user, kDoneFraction, "Generate complete");
    return 1;
}

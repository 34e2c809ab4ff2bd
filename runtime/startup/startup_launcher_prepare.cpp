/*
 * Runs the launcher's two slow jobs and turns their failures into text the launcher can show. The
 * disc job checks the source, finds the script's root folder, runs the script through a Python
 * interpreter and looks for the image it leaves in the output folder; an empty string from the
 * inner step means success, and any other string is the message. The BIOS job resolves the path
 * and acquires a backend, with the module's progress callback routed to the launcher for the
 * length of the call. Both entry points catch exceptions and return 0 for them.
 */
#include "startup/startup_launcher_prepare.h"

#include "platform/platform_fs.h"
#include "platform/platform_process.h"
#include "psx/core/psx_bios_module.h"
#include "startup/startup_bios_match.h"
#include "startup/startup_disc_guard.h"
#include "startup/startup_launcher_disc.h"
#include "startup/startup_paths.h"

#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kToolRelative = "tools/prepare_disc.py";
constexpr size_t kBuilderMessageBytes = 256;
// The steps of a preparation job as the launcher's progress bar shows them.
constexpr float kConvertStarted = 0.05f;
// The script runs between 0.05 and 0.9 with no reports of its own, so the bar stands still during
// the conversion.
constexpr float kConvertChecking = 0.9f;
constexpr float kProgressDone = 1.0f;

// Pairs the launcher's callback with its user pointer, and accepts a null callback so the jobs can
// report without checking.
struct ProgressForwarder {
    LauncherProgressFn fn;
    void* user;
    void report(float fraction, const char* text) const {
        if (fn != nullptr) fn(user, fraction, text);
    }
};

// Adapts the BIOS module's callback shape: the opaque pointer is the ProgressForwarder that
// ae_bios_prepare holds on its stack.
void ae_bios_prepare_progress(void* forwarder, float fraction, const char* text) {
    if (forwarder != nullptr)
        static_cast<const ProgressForwarder*>(forwarder)->report(fraction, text);
}

// The error_code overload makes a missing or unreadable path give false instead of an exception.
bool is_regular(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// The interpreter: python3, else python, on the search path.
std::string python_interpreter() {
    std::string found;
    if (platform_process_find_in_path("python3", found)) return found;
    if (platform_process_find_in_path("python", found)) return found;
    return {};
}

// Returns an empty string on success, otherwise the message for the user. `out` is written only
// once an image has been found.
std::string prepare(const char* source, char* out, size_t out_size, const char* argv0,
                    const ProgressForwarder& progress) {
    if (!is_regular(source)) return "Source dump not found.";
    const fs::path root = find_disc_preparation_tool(argv0);
    if (root.empty()) return "tools/prepare_disc.py not found near the executable.";
    const fs::path out_dir = root / "qvar";
    std::error_code ec;
    fs::create_directories(out_dir, ec);
    const std::string python = python_interpreter();
    if (python.empty()) return "prepare_disc.py cannot run: no python3 or python on PATH.";
    progress.report(kConvertStarted, "Converting the 2448-byte dump\xE2\x80\xA6");
    std::string output, error;
    int exit_code = -1;
    const std::vector<std::string> argv = {python, (root / kToolRelative).string(), source,
                                           "--out-dir", out_dir.string()};
    // A result other than 1 means the process did not run, so `error` is shown; a script that ran
    // and failed is told apart by its exit code below.
    if (platform_process_run(argv, -1, output, exit_code, &error) != 1)
        return "prepare_disc.py cannot run: " + error;
    if (exit_code != 0)
        return "prepare_disc.py failed (exit " + std::to_string(exit_code) +
               "). Check the dump is 2448 bytes/sector.";
    progress.report(kConvertChecking, "Checking the prepared image\xE2\x80\xA6");
    const fs::path cue = out_dir / "Qvar (USA).cue";
    // The cue sheet is preferred; the bare .bin is used when no cue was written, and must exist
    // itself.
    const fs::path image = is_regular(cue) ? cue : out_dir / "Qvar (USA).bin";
    if (!is_regular(image)) return "prepare_disc finished but no .cue/.bin was written.";
    copy_bounded(out, out_size, normalize_disc_path_for_launch(image).string());
    progress.report(kProgressDone, "Disc ready.");
    return {};
}

} // namespace

fs::path find_disc_preparation_tool(const char* argv0) {
    // The search climbs from the executable's folder and yields the folder that contains tools/,
    // not the script's own path.
    const fs::path root = find_upward(exe_dir_from_argv(argv0), kToolRelative);
    if (root.empty()) return {};
    // The script runs with the user's rights; one others could change counts as absent.
    return platform_fs_check_trusted((root / kToolRelative).string(), "disc preparation")
               ? root
               : fs::path();
}

int32_t ae_prepare_disc(const char* source, char* out, size_t out_size, char* error,
                        size_t error_size, LauncherProgressFn progress, void* user) {
    if (source == nullptr || *source == '\0' || out == nullptr || out_size == 0) return 0;
    // Both buffers are emptied first, so a failed job leaves no old path or message behind.
    copy_bounded(out, out_size, "");
    copy_bounded(error, error_size, "");
    try {
        const std::string failure =
            prepare(source, out, out_size, nullptr, ProgressForwarder{progress, user});
        if (failure.empty()) return 1;
        copy_bounded(error, error_size, failure);
    } catch (const std::exception& e) {
        copy_bounded(error, error_size, std::string("Disc preparation failed: ") + e.what());
    } catch (...) {
        copy_bounded(error, error_size, "Disc preparation failed.");
    }
    return 0;
}

int32_t ae_bios_prepare(const char* path, char* error, size_t error_size,
                        LauncherProgressFn progress, void* user) {
    copy_bounded(error, error_size, "");
    if (path == nullptr || *path == '\0') {
        copy_bounded(error, error_size, "No BIOS selected.");
        return 0;
    }
    try {
        fs::path file = resolve_bios_path(path, nullptr);
        // A path that cannot be resolved is passed on as given, which leaves the module to report
        // what is wrong with it.
        if (file.empty()) file = path;
        ProgressForwarder forwarder{progress, user};
        // The module now holds the address of a local object, so the callback must be cleared on
        // the normal path and in the handler; otherwise it would outlive `forwarder`.
        psx_bios_module_set_progress(ae_bios_prepare_progress, &forwarder);
        char message[kBuilderMessageBytes] = {};
        const std::string base = exe_dir_from_argv(nullptr).string();
        const PsxBiosBackend* backend =
            psx_bios_module_acquire(file.c_str(), base.c_str(), 1, message, sizeof message);
        psx_bios_module_set_progress(nullptr, nullptr);
        if (backend == nullptr) {
            copy_bounded(error, error_size, message);
            return 0;
        }
        forwarder.report(kProgressDone, "BIOS ready.");
        return 1;
    } catch (...) {
        psx_bios_module_set_progress(nullptr, nullptr);
        copy_bounded(error, error_size, "BIOS preparation failed.");
        return 0;
    }
}

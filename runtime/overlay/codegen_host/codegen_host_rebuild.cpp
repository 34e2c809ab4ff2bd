/*
 * Schedules a rebuild of the running game and later replaces this process. A program cannot be
 * relinked in place while it runs, so codegen_rebuild_game_ex only checks the conditions and
 * writes a shell script into the build folder. codegen_relaunch_or_exit, called afterwards, starts
 * that script detached and exits; the script waits for this process to end, rebuilds and starts
 * the new executable. The two halves are joined by helper_path and relaunch_is_helper in the
 * shared CodegenHostState, and without the flag the recorded executable is started directly.
 */
#include "overlay/codegen_host/codegen_host_rebuild.h"

#include "launcher/launcher_session.h"
#include "overlay/codegen_host/codegen_host.h"
#include "overlay/codegen_host/codegen_host_env.h"
#include "overlay/codegen_host/codegen_host_paths.h"
#include "overlay/codegen_host/codegen_host_persist.h"
#include "overlay/codegen_host/codegen_host_python.h"
#include "overlay/codegen_host/codegen_host_sources.h"
#include "overlay/codegen_host/codegen_host_state.h"
#include "overlay/codegen_host/codegen_host_toolchain.h"
#include "platform/platform_process.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <unistd.h>

namespace {

constexpr const char* kHelperName = "recomp_deferred_rebuild.sh";
constexpr const char* kHelperLog = "recomp_deferred_rebuild.log";
constexpr const char* kShell = "/bin/sh";
constexpr size_t kRelaunchPathBytes = 512;
constexpr float kScheduleFraction = 0.40f;
constexpr float kDoneFraction = 1.0f;

// The steps after the assignments. GAME_NAME stands where the Windows helper used DISPLAY, which
// here would replace the X display of every program the helper starts.
constexpr const char* kHelperSteps = R"SH(printf 'Waiting for %s to exit...\n' "$GAME_NAME"
while kill -0 "$PARENT_PID" 2>/dev/null; do
    # An exited parent that is not reaped yet still answers kill -0.
    state=$(sed 's/^.*) //' "/proc/$PARENT_PID/stat" 2>/dev/null | cut -c1)
    [ "$state" = Z ] && break
    sleep 1
done
echo "Ensuring toolchain..."
cd "$ROOT" || exit 1
if [ -n "${TC_BIN:-}" ]; then PATH="$TC_BIN:$PATH"; export PATH; fi
if ! "$PYTHON" "$CLI" ensure-toolchain --project-root "$ROOT"; then
    echo
    echo "Toolchain missing. Run tools/setup.sh or set"
    echo "MORRANT_TOOLCHAIN_DIR."
    exit 1
fi
if [ -n "${DISC:-}" ]; then
    echo "PGO optimize (instrument + train + rebuild)..."
    set -- --disc "$DISC" --force-pgo --pgo-video
else
    echo "Building..."
    set -- --no-pgo --prune-after build-intermediates
fi
if ! "$PYTHON" "$CLI" rebuild --project-root "$ROOT" --config "$CONFIG" --build-dir "$BUILD_DIR" \
        --target "$TARGET" --exe-basename "$EXE_BASE" "$@"
then
    echo
    echo "Build failed. Fix the errors above, then rebuild manually."
    exit 1
fi
EXE_FINAL="$EXE"
NAME_FILE="$BUILD_DIR/fenwarp_exe_name-$TARGET.txt"
if [ -f "$NAME_FILE" ]; then
    PUBLISHED=$(head -n 1 "$NAME_FILE")
    if [ -n "$PUBLISHED" ] && [ -f "$BUILD_DIR/$PUBLISHED" ]; then EXE_FINAL="$BUILD_DIR/$PUBLISHED"; fi
fi
if [ -n "${GEN_MARKER:-}" ] && [ ! -f "$GEN_MARKER" ]; then
    echo
    echo "Build finished but the generated game code is missing:"
    printf '  %s\n' "$GEN_MARKER"
    echo "Launching now would reopen setup in a loop. Please report"
    echo "this to the port maintainer: the boot-EXE name in"
    echo "game.toml disagrees with GEN_MARKER in CMakeLists.txt."
    exit 1
fi
if [ ! -f "$EXE_FINAL" ]; then
    echo
    echo "Build finished but the game executable is missing:"
    printf '  %s\n' "$EXE_FINAL"
    exit 1
fi
printf 'Starting %s...\n' "$GAME_NAME"
setsid "$EXE_FINAL" --launcher </dev/null >>"$BUILD_DIR/recomp_deferred_rebuild.log" 2>&1 &
exit 0
)SH";

int32_t refuse(char* message, size_t size, const std::string& text) {
    if (message != nullptr && size > 0) std::snprintf(message, size, "%s", text.c_str());
    return 0;
}

// The error_code overload keeps a deleted working folder from throwing; the result is then empty.
std::string current_dir() {
    std::error_code error;
    const std::string cwd = std::filesystem::current_path(error).string();
    return error ? std::string() : cwd;
}

} // namespace

// Nothing is special to the shell inside single quotes except the quote itself, so each one closes
// the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. Paths with spaces,
// dollar signs or newlines thus reach the script unchanged.
std::string codegen_sh_quote(const std::string& value) {
    std::string out = "'";
    for (const char c : value) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// The assignments come first because the steps read them as shell variables. Values are quoted but
// names are not, so a name must be a valid shell identifier, and it has to match the spelling used
// in the steps.
std::string codegen_helper_script(const std::vector<std::pair<std::string, std::string>>& vars) {
    std::string text = "#!/bin/sh\n";
    for (const auto& [name, value] : vars)
        text += name + "=" + codegen_sh_quote(value) + "\n";
    return text + kHelperSteps;
}

namespace {

// The plain rebuild (`pgo` false) and the profile-guided one, trained on `disc`, share the
// helper; only its build step and texts differ.
int32_t codegen_rebuild_game_ex(const char* disc, bool pgo, char* out, size_t out_size,
                                char* message, size_t message_size, PrepProgressFn progress,
                                void* user) {
    CodegenHostState& s = codegen_host_state();
    // Cleared first, so a refusal below cannot leave the flag of an earlier success and make the
    // relaunch start an old script.
    s.relaunch_is_helper = false;
    if (!s.ready || s.build_dir.empty())
        return refuse(message, message_size, "CMake build environment is not available.");
    std::string disc_path;
    // Training plays the built game from a disc, so both the generated sources and a disc image
    // are required here. The plain rebuild ignores its disc argument.
    if (pgo) {
        if (s.cfg == nullptr || codegen_sources_missing(s.cfg))
            return refuse(message, message_size,
                          "Generated game C is missing \xE2\x80\x94 finish Generate & rebuild in "
                          "the setup wizard first.");
        std::error_code error;
        if (disc == nullptr || disc[0] == '\0' || !std::filesystem::is_regular_file(disc, error))
            return refuse(message, message_size,
                          "Select a playable disc image before optimizing FMV.");
        // Made absolute because the script changes to the project root, where a relative path
        // would point elsewhere.
        disc_path = std::filesystem::absolute(disc, error).string();
    }
    // The toolchain and Python are checked now, while a message can still be shown in the
    // launcher; once the script runs, this process is gone and problems reach only the log.
    if (!codegen_toolchain_ready())
        return refuse(message, message_size,
                      "No working toolchain found. Run tools/setup.sh (cmake, ninja, g++, the "
                      "mipsel cross compiler), or set MORRANT_TOOLCHAIN_DIR.");
    if (!codegen_find_python(s.python))
        return refuse(message, message_size,
                      "No usable Python. Run tools/setup.sh (python3), or set MORRANT_PYTHON.");
    if (progress != nullptr)
        progress(user, kScheduleFraction,
                 pgo ? "Scheduling PGO optimize after exit\xE2\x80\xA6"
                     : "Scheduling rebuild after exit\xE2\x80\xA6");
    if (!codegen_join_path(s.helper_path, kCodegenPathBytes, s.build_dir, kHelperName))
        return refuse(message, message_size, "Failed to form helper path.");
    std::error_code error;
    std::filesystem::create_directories(s.build_dir, error);
    // Success is judged by the folder's presence, not by the error code, so an existing build
    // folder is fine.
    if (!codegen_is_dir(s.build_dir))
        return refuse(message, message_size, "Failed to create build dir: " + s.build_dir);
    // These names are the script's whole input. It waits for PARENT_PID, changes to ROOT, runs CLI
    // with PYTHON to ensure the toolchain and rebuild TARGET, and then starts EXE. If the build
    // left a file in BUILD_DIR naming another existing executable, that one is started in place of
    // EXE.
    std::vector<std::pair<std::string, std::string>> vars = {
        {"PARENT_PID", std::to_string(::getpid())},
        {"PYTHON", s.python},
        {"CLI", s.cli_path},
        {"ROOT", s.project_root},
        {"CONFIG", s.game_toml},
        {"BUILD_DIR", s.build_dir},
        {"TARGET", s.cmake_target},
        {"EXE_BASE", s.exe_basename},
        {"EXE", s.exe_path},
        {"GAME_NAME", s.display},
    };
    std::string marker;
    // A marker that does not fit is left out, and the script then skips its test. With one set,
    // the script refuses to launch when the generated file is absent, since the game would only
    // open the set-up again.
    if (codegen_join_path(marker, kCodegenPathBytes, s.project_root, codegen_game_dispatch(*s.cfg)))
        vars.emplace_back("GEN_MARKER", marker);
    // The presence of DISC selects the script's branch: with it the rebuild gets --force-pgo and
    // the disc, without it --no-pgo. It must therefore stay unset for the plain rebuild.
    if (pgo) vars.emplace_back("DISC", disc_path);
    // The script puts this folder at the front of PATH; when it is not set, PATH stays as
    // inherited.
    if (!s.toolchain_bin.empty()) vars.emplace_back("TC_BIN", s.toolchain_bin);
    {
        // The block closes the file before success is reported. The flush is tested because an
        // open or write error, such as a full disk, would otherwise go unnoticed and leave a cut
        // script to be run.
        std::ofstream script(s.helper_path, std::ios::binary | std::ios::trunc);
        script << codegen_helper_script(vars);
        if (!script.flush())
            return refuse(message, message_size,
                          "Failed to write rebuild helper: " + s.helper_path);
    }
    // Set only once the script is completely written, because from here on the relaunch will run
    // it.
    s.relaunch_is_helper = true;
    if (out != nullptr && out_size > 0) std::snprintf(out, out_size, "%s", s.helper_path.c_str());
    if (progress != nullptr)
        progress(user, kDoneFraction,
                 pgo ? "Exiting so the PGO train + rebuild can replace the program\xE2\x80\xA6"
                     : "Exiting so the rebuild can replace the program\xE2\x80\xA6");
    return 1;
}

} // namespace

int32_t codegen_rebuild_game(const char* disc, char* out, size_t out_size, char* message,
                             size_t message_size, PrepProgressFn progress, void* user) {
    return codegen_rebuild_game_ex(disc, false, out, out_size, message, message_size, progress,
                                   user);
}

int32_t codegen_pgo_optimize(const char* disc, char* out, size_t out_size, char* message,
                             size_t message_size, PrepProgressFn progress, void* user) {
    return codegen_rebuild_game_ex(disc, true, out, out_size, message, message_size, progress,
                                   user);
}

// Does not return: it starts the successor and leaves through _exit with 0, or with 1 if there is
// none to start. _exit skips exit handlers and stream flushing, which is why fflush(nullptr) comes
// before each one.
void codegen_relaunch_or_exit(const char* disc) {
    CodegenHostState& s = codegen_host_state();
    char recorded[kRelaunchPathBytes] = {};
    // A recorded path is required in both cases, although with the helper only its presence
    // matters and s.helper_path is what runs.
    if (!recomp_launcher_relaunch_exe(recorded, sizeof recorded) || recorded[0] == '\0') {
        std::fprintf(stderr, "fenwarp-codegen: relaunch requested but no path\n");
        std::fflush(nullptr);
        ::_exit(1);
    }
    // The null BIOS means no new choice, so only the disc is saved here.
    if (disc != nullptr && disc[0] != '\0') codegen_persist_setup(nullptr, disc, nullptr);
    // An explicit choice of the built-in BIOS removes the "bios.cfg" files, so the next run does
    // not pick up an earlier image from them.
    if (s.wizard_bios_explicit && s.wizard_bios.empty()) codegen_write_sidecars("bios.cfg", "");
    PlatformDetachedOptions options;
    options.working_dir = s.project_root.empty() ? current_dir() : s.project_root;
    std::vector<std::string> argv;
    if (s.relaunch_is_helper) {
        std::fprintf(stderr, "fenwarp-codegen: starting deferred rebuild helper\n");
        std::string log;
        codegen_join_path(log, kCodegenPathBytes, s.build_dir, kHelperLog);
        options.output_append = log;
        // Passed to the shell as an argument, so the script file needs no execute permission. Its
        // output is appended to the log, to which the script also sends the output of the game it
        // starts.
        argv = {kShell, s.helper_path};
    } else {
        std::fprintf(stderr, "fenwarp-codegen: relaunching %s\n", recorded);
        argv = {recorded, "--launcher"};
    }
    options.environment = codegen_env_block();
    std::fflush(nullptr);
    std::string error;
    // The successor must be detached to outlive this process, and the helper makes no headway
    // until this process has exited.
    if (!platform_process_spawn_detached(argv, &error, options)) {
        std::fprintf(stderr, "fenwarp-codegen: could not start %s: %s\n", argv[0].c_str(),
                     error.c_str());
        std::fflush(nullptr);
        ::_exit(1);
    }
    std::fflush(nullptr);
    ::_exit(0);
}

void psx_game_codegen_relaunch_or_exit(const char* disc) {
    codegen_relaunch_or_exit(disc);
}

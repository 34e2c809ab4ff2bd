// The program's start-up: everything main does, as a library so that test programs link it with
// other compiled-in guest code.
#pragma once

#include "startup/startup_config.h"
#include "startup/startup_options.h"

#include <cstddef>
#include <filesystem>

struct RecompLauncherCSettings;
struct RecompLauncherCGameInfo;

// The launcher's window as start-up runs it: the result codes of LauncherResult, and `out_path`
// receives the image to play.
using LauncherWindowFn = int (*)(const char* title, RecompLauncherCSettings* settings,
                                 RecompLauncherCGameInfo* game_info, const char* extra_path,
                                 const char* disc_path, char* out_path, size_t out_size);

// What a program hands the start-up library from what it links: the launcher's window (the real
// one, or a test program's scripted one) and the identity of its compiled-in guest code. The
// library links neither, so each program chooses its own.
struct StartupProgram {
    LauncherWindowFn launcher_window;
    const char* identity;
};

// Runs the start-up sequence, one session and its end; the process exit code.
int fenwarp_main(int argc, char** argv, const StartupProgram& program);
// The SHA-256, as 64 lower-case hexadecimal digits, of the generated guest code compiled into this
// executable; defined by a file the build generates for each program.
const char* fenwarp_build_identity();
// Sets up the session on the chosen disc (empty: none), runs the guest and ends the session.
int session_setup_and_run(const StartupOptions& o, StartupValues& v,
                          const std::filesystem::path& disc, const char* argv0);

// The program's start-up: everything main does, as a library so that test programs link it with
// other compiled-in guest code.
#pragma once

#include "config/startup_config.h"
#include "config/startup_options.h"

#include <filesystem>

// Runs the start-up sequence, one session and its end; the process exit code.
int fenwarp_main(int argc, char** argv);
// The SHA-256, as 64 lower-case hexadecimal digits, of the generated guest code compiled into this
// executable; defined by a file the build generates for each program.
const char* fenwarp_build_identity();
// Sets up the session on the chosen disc (empty: none), runs the guest and ends the session.
int session_setup_and_run(const StartupOptions& o, StartupValues& v,
                          const std::filesystem::path& disc, const char* argv0);

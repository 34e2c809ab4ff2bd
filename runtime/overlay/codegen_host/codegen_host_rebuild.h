// The deferred rebuild: the running program cannot be rebuilt in place, so the rebuild action
// only writes a helper script into the build folder; after the program has ended, the helper
// checks the toolchain, rebuilds with the project's generator and starts the new program. The
// profile-guided form trains the build on movie playback from the chosen disc first.
#pragma once

#include "config/config_launcher_records.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// `value` as one POSIX shell word in single quotes ("'" becomes '\'').
std::string codegen_sh_quote(const std::string& value);
// The helper script: the variables (name, value) as assignments, then the fixed steps.
std::string codegen_helper_script(const std::vector<std::pair<std::string, std::string>>& vars);
// The launcher's rebuild callback: 1 with the helper's path in `out`, 0 with a sentence in
// `message`.
int32_t codegen_rebuild_game(const char* disc, char* out, size_t out_size, char* message,
                             size_t message_size, PrepProgressFn progress, void* user);
// The launcher's "Optimize FMV Playback": the same helper, building an instrumented program,
// training it on movie playback from `disc` and rebuilding with the profile.
int32_t codegen_pgo_optimize(const char* disc, char* out, size_t out_size, char* message,
                             size_t message_size, PrepProgressFn progress, void* user);
// Starts the helper (or the recorded program with "--launcher") detached and ends the process;
// never returns.
[[noreturn]] void codegen_relaunch_or_exit(const char* disc);

// Autocompile: runs the user's outside recompiler command as a child process while the game
// plays, watches its output for finished shard libraries and its result line, and hands each
// library to the loader so that it takes effect without a restart. Offered to the host frame,
// the scheduler and the debug server as one code provider.
#pragma once

#include "psx/ports/overlay_loader_table.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The active provider ("gcc").
const PsxCodeProvider* code_provider_active();
// Picks the shard compiler tier (see overlay_backend_resolve) and answers it.
int code_provider_init(const char* backend, bool gcc_available);

// ---- configuration (the start-up worker) ----
void autocompile_set_cache_paths(const char* cache_dir, const char* captures);
// Stores and checks the command and the child's working folder: a command over 8191 characters
// disables autocompile; an interpreter not on PATH or a missing --recompiler/--runtime-include
// path marks the configuration degraded (it still runs when asked).
void autocompile_configure(const char* command, const char* cwd);
// 1 unless the toolchain's header names another codegen hash than `expected` (then degraded).
int autocompile_check_toolchain_hash(const char* include_dir, uint32_t expected);
// 1 when gcc, cc or clang is in a folder of PATH; computed once.
int autocompile_toolchain_available();

// ---- runs ----
int autocompile_configured();
int autocompile_busy();
// Starts a run; 1 when a child was started.
int autocompile_request();
// Main thread, once per host frame: commits at most one prepared shard, collects a finished run.
void autocompile_poll_main();
// Counts a failed run and arms the back-off.
void autocompile_note_failure();
// Stops the child (its whole process group) and both threads of a run.
void autocompile_shutdown();

// ---- reports ----
// The first degraded reason of the process, or null.
const char* autocompile_degraded_reason();
void autocompile_set_degraded(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The status record (compact JSON object); the snprintf result.
int autocompile_status_json(char* buffer, size_t size);
// "idle", "running" or "done".
const char* autocompile_state_name();

// ---- pure pieces ----
// The wait before the next run after `consecutive` failures in a row: 1, 2, 4 ... 256 s, then
// 300 s.
uint64_t autocompile_backoff_ms(uint32_t consecutive);
// The inside of a JSON string: tab, line feed, quote and backslash escaped, carriage returns
// dropped, other control bytes and bytes from 0x80 as \u00xx; stops at capacity - 8.
void json_escape_into(char* out, size_t capacity, const char* text, size_t length);
// Case-insensitive order of two "NAME=value" entries.
int ac_env_compare(const std::string& a, const std::string& b);
// The first token of a command (up to the first blank, or between leading double quotes).
std::string autocompile_first_token(const std::string& command);
// The value of `option` in a command ("" when absent).
std::string autocompile_option_value(const std::string& command, const char* option);

// Tests only: forgets the configuration, the counters and the degraded reason.
void autocompile_reset_for_tests();

// Inert stand-ins for overlay capture, autocompile and the code provider until they land.
#pragma once

#include <cstdint>

// The autocapture's counts: triggers, overlays captured and the dispatch delta at the last
// capture; all 0 here.
void overlay_autocapture_get_status(uint32_t* triggers, int* overlays,
                                    uint64_t* last_dispatch_delta);
// 1 while an overlay compile runs; never here.
int autocompile_busy();
// Why autocompile runs degraded; null (it is not degraded) here.
const char* autocompile_degraded_reason();

// Whether a C compiler is on the search path: an executable "gcc", "cc" or "clang" in a PATH
// folder.
int autocompile_toolchain_available();

void overlay_autocapture_set_enabled(int on);
// Whether the toolchain's code-generation stamp matches `hash`: never here.
bool autocompile_check_toolchain_hash(const char* include_folder, uint32_t hash);
// Where the autocompile service keeps shards and reads captures, and the command it runs in a
// working folder; no compiler runs here.
void autocompile_set_cache_paths(const char* cache_folder, const char* capture_file);
void autocompile_configure(const char* command, const char* working_folder);
// The code provider for the chosen backend; none here.
void code_provider_init(const char* name, bool gcc_available);

// Overlay autocapture's once-per-frame tick: nothing is captured here.
void overlay_autocapture_tick();
// The active code provider (its poll callback runs once per host frame); none here.
struct PsxCodeProvider {
    void (*poll)();
};
const PsxCodeProvider* code_provider_active();
// The shutdown hooks have no compiler or autocapture to stop.
void autocompile_shutdown();
void overlay_autocapture_shutdown();

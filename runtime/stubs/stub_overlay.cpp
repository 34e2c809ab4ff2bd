#include "stubs/stub_overlay.h"

#include "platform/platform_process.h"

#include <string>

void overlay_autocapture_get_status(uint32_t* triggers, int* overlays,
                                    uint64_t* last_dispatch_delta) {
    *triggers = 0;
    *overlays = 0;
    *last_dispatch_delta = 0;
}
int autocompile_busy() {
    return 0;
}
const char* autocompile_degraded_reason() {
    return nullptr;
}

int autocompile_toolchain_available() {
    static const int available = [] {
        std::string path;
        return platform_process_find_in_path("gcc", path) ||
                       platform_process_find_in_path("cc", path) ||
                       platform_process_find_in_path("clang", path)
                   ? 1
                   : 0;
    }();
    return available;
}

void overlay_autocapture_set_enabled(int) {}
bool autocompile_check_toolchain_hash(const char*, uint32_t) {
    return false;
}
void autocompile_set_cache_paths(const char*, const char*) {}
void autocompile_configure(const char*, const char*) {}
void code_provider_init(const char*, bool) {}

void overlay_autocapture_tick() {}
const PsxCodeProvider* code_provider_active() {
    return nullptr;
}
void autocompile_shutdown() {}
void overlay_autocapture_shutdown() {}

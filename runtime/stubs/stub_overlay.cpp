#include "stubs/stub_overlay.h"

#include "platform/platform_process.h"

#include <cstdio>
#include <cstring>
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
void overlay_capture_before_dma(uint32_t, uint32_t) {}
void overlay_capture_on_dma(uint32_t, uint32_t, const uint8_t*) {}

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

namespace {

// Paths of this many bytes or more are refused by the capture service.
constexpr size_t kCapturePathLimit = 768;

} // namespace

bool overlay_capture_set_path(const char* path) {
    const size_t length = path ? std::strlen(path) : 0;
    if (length >= kCapturePathLimit) {
        std::fprintf(stderr, "fenwarp: overlay capture path refused (%zu bytes, limit %zu)\n",
                     length, kCapturePathLimit - 1);
        return false;
    }
    return true;
}
void overlay_capture_set_enabled(int) {}
void overlay_capture_configure_history(int, const char*, const char*) {}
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
void overlay_capture_wait_pending() {}
void overlay_capture_write_json() {}

#include "stubs/stub_overlay.h"

#include "platform/platform_process.h"
#include "psx_guest_calls.h"

#include <cstdio>
#include <cstring>
#include <string>

void psx_native_bad_entry(CPUState*, uint32_t, uint32_t) {}
int psx_overlay_shadow_diff_active() {
    return 0;
}
void (*g_overlay_flush_pending_cycles)() = nullptr;
void overlay_loader_shadow_scheduler_escape_fixup() {}
uint32_t overlay_loader_get_inprogress() {
    return 0;
}
uint32_t overlay_loader_native_inprogress() {
    return 0;
}
void overlay_loader_report_values(OverlayLoaderReport* out) {
    *out = OverlayLoaderReport{};
}
void overlay_autocapture_get_status(uint32_t* triggers, int* overlays,
                                    uint64_t* last_dispatch_delta) {
    *triggers = 0;
    *overlays = 0;
    *last_dispatch_delta = 0;
}
void overlay_loader_take_hot_native(uint32_t* owner, uint64_t* activations) {
    *owner = 0;
    *activations = 0;
}
void overlay_loader_get_shadow_summary(uint64_t* shadow_runs, uint64_t* divergences,
                                       uint32_t* first_divergence) {
    *shadow_runs = 0;
    *divergences = 0;
    *first_divergence = 0;
}
void overlay_loader_get_load_timing(double* wall_ms, double* max_ms, double* last_ms) {
    *wall_ms = 0.0;
    *max_ms = 0.0;
    *last_ms = 0.0;
}
void overlay_loader_get_ci_skip_diag(OverlayCiSkipDiag* out) {
    *out = OverlayCiSkipDiag{};
}
int autocompile_busy() {
    return 0;
}
const char* autocompile_degraded_reason() {
    return nullptr;
}
void overlay_capture_before_dma(uint32_t, uint32_t) {}
void overlay_capture_on_dma(uint32_t, uint32_t, const uint8_t*) {}

PsxOverlayCallbacks* overlay_loader_callbacks() {
    static PsxOverlayCallbacks table{};
    return &table;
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
void overlay_loader_init(const char*, const char*, uint32_t) {}
void overlay_loader_native_block_add(uint32_t) {}
void overlay_autocapture_set_enabled(int) {}
uint32_t overlay_loader_codegen_hash() {
    return 0;
}
bool autocompile_check_toolchain_hash(const char*, uint32_t) {
    return false;
}
void autocompile_set_cache_paths(const char*, const char*) {}
void autocompile_configure(const char*, const char*) {}
void code_provider_init(const char*, bool) {}

void overlay_loader_note_code_write() {}
void overlay_loader_active_write_check(uint32_t, uint32_t) {}
void overlay_loader_resync_validation_after_restore() {}
int overlay_loader_is_candidate(uint32_t) {
    return 0;
}
int overlay_loader_dispatch(CPUState*, uint32_t) {
    return 0;
}
int overlay_loader_call_native(CPUState*, uint32_t) {
    return 0;
}
int psx_overlay_static_code_matches(const PsxCodeRange*, uint32_t, uint32_t) {
    return 0;
}

int overlay_fp_enabled() {
    return 0;
}
void overlay_regs_snap(OverlayRegsSnapshot* snapshot, const CPUState* ctx) {
    if (snapshot == nullptr || ctx == nullptr) return;
    std::memcpy(snapshot->gpr, ctx->gpr, sizeof(snapshot->gpr));
    snapshot->hi = ctx->hi;
    snapshot->lo = ctx->lo;
}
void overlay_fp_log(uint32_t, const OverlayRegsSnapshot*, const CPUState*, int) {}
uint32_t psx_overlay_resident_crc_at(uint32_t, int* found) {
    if (found) *found = 0;
    return 0;
}

void overlay_autocapture_tick() {}
const PsxCodeProvider* code_provider_active() {
    return nullptr;
}
void autocompile_shutdown() {}
void overlay_autocapture_shutdown() {}
void overlay_capture_wait_pending() {}
void overlay_capture_write_json() {}

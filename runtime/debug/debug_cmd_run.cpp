// Run control, save states and overlay status: the retired pause and step commands, turbo, save
// state requests, the rewind and save-state overlays, the frame-history counters and the dirty
// break.
#include "debug/debug_commands.h"
#include "debug/debug_dirty_break.h"
#include "debug/debug_frame_records.h"
#include "debug/debug_pictures.h"
#include "debug/debug_probes.h"
#include "debug/debug_requests.h"

#include "host_base/host_frame_count.h"
#include "psx/core/psx_interrupts.h"
#include "psx/ports/mod_core_hooks.h"
#include "psx/ports/psx_netplay.h"
#include "psx/ports/savestate_hooks.h"
#include "psx_cycles.h"
#include "psx_mod_plugin.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kSlotMax = 11;
constexpr unsigned kOpArgMax = 16;
constexpr unsigned kPanelArgMax = 32;
constexpr unsigned kPathArgMax = 1024;
constexpr int kOverlaySideMax = 2048;
// The status members with room for a failure reason that names a slot file.
constexpr int kStatusBuffer = 1536;
constexpr uint32_t kGprA0 = 4;
constexpr uint32_t kGprSp = 29;
constexpr uint32_t kGprRa = 31;

DebugDirtyBreak s_dirty_break;

const char* flag(int v) {
    return v ? "true" : "false";
}

using OverlayImageFn = int (*)(uint32_t**, int*, int*);

} // namespace

DebugDirtyBreak& debug_dirty_break() {
    return s_dirty_break;
}

int debug_server_dirty_break_maybe_pause(uint32_t target, const CPUState* cpu) {
    cyc_watch_note(target, psx_get_cycle_count());
    DebugDirtyBreak& b = s_dirty_break;
    if (!b.active || target < b.lo || target >= b.hi) return 0;
    b.active = 0;
    ++b.hits;
    b.target = target;
    b.ra = cpu ? cpu->gpr[kGprRa] : 0;
    b.a0 = cpu ? cpu->gpr[kGprA0] : 0;
    b.a1 = cpu ? cpu->gpr[kGprA0 + 1] : 0;
    b.a2 = cpu ? cpu->gpr[kGprA0 + 2] : 0;
    b.a3 = cpu ? cpu->gpr[kGprA0 + 3] : 0;
    b.sp = cpu ? cpu->gpr[kGprSp] : 0;
    b.frame = static_cast<uint32_t>(s_frame_count);
    return 1;
}

void debug_cmd_pause(int id, const char*) {
    send_error(id, "pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, "
                   "gpu_frame_dump, etc.) instead of synthesizing a snapshot");
}

void debug_cmd_continue(int id, const char*) {
    send_error(id, "continue is removed (pause is removed; nothing to resume)");
}

void debug_cmd_step(int id, const char*) {
    send_error(id, "step is removed; query a ring buffer over the window of interest instead of "
                   "advancing N frames synchronously");
}

void debug_cmd_run_to_frame(int id, const char*) {
    send_error(id, "run_to_frame is removed; use frame_range / read_frame_ram against the live "
                   "frame ring buffer instead");
}

void debug_cmd_savestate(int id, const char* line) {
    const int slot = json_get_int(line, "slot", -1);
    if (slot < 0) return send_error(id, "missing slot");
    if (slot > kSlotMax) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"slot %d out of range (0..%d)\"}",
                              id, slot, kSlotMax);
        return;
    }
    char op[kOpArgMax];
    if (json_get_str(line, "op", op, sizeof op) == nullptr) return send_error(id, "missing op");
    const bool save = std::strcmp(op, "save") == 0;
    if (!save && std::strcmp(op, "load") != 0) return send_error(id, "op must be save|load");
    int accepted = 0;
    if (psx_netplay_active()) {
        if (!psx_netplay_is_host())
            return send_error(id, "savestate refused (netplay guest; host-only)");
        accepted = save ? psx_netplay_request_save(slot) : psx_netplay_request_load(slot);
    } else {
        const SavestateHooks& service = savestate_hooks();
        accepted = save ? service.request_save(slot) : service.request_load(slot);
    }
    if (!accepted)
        return send_error(id, "savestate request refused (LLE run cannot load states; check slot / "
                              "configuration / netplay host)");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"op\":\"%s\",\"slot\":%d}", id, op, slot);
}

void debug_cmd_savestate_status(int id, const char*) {
    char fields[kStatusBuffer] = {};
    savestate_hooks().status_json(fields, sizeof fields);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, fields);
}

void debug_cmd_snapshot_status(int id, const char*) {
    const uint32_t pc = psx_irq_resume_context_snapshot_pc();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"callback_active\":%d,\"host_call_depth\":%u,"
                          "\"site\":%d,\"pc\":\"0x%08X\",\"safe\":%d}",
                          id, mod_hooks().function_entry_active(), psx_snapshot_host_call_depth(),
                          psx_irq_resume_context_snapshot_site(), pc,
                          psx_irq_resume_context_snapshot_safe_at(pc));
}

void debug_cmd_rewind_status(int id, const char*) {
    const SavestateHooks& service = savestate_hooks();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%s,\"open\":%s,\"title_blocked\":%s,"
                          "\"snaps\":%d}\n",
                          id, flag(service.rewind_enabled()), flag(service.rewind_is_open()),
                          flag(service.rewind_title_blocked()), service.rewind_snap_count());
}

void debug_cmd_overlay_status(int id, const char*) {
    int open = 0, slot = 0, unavailable = 0;
    const SavestateHooks& service = savestate_hooks();
    service.menu_get_state(&open, &slot, &unavailable);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"save_menu_open\":%s,\"save_slot\":%d,"
                          "\"save_unavailable\":%s,\"rewind_open\":%s,\"rewind_blocked\":%s}",
                          id, flag(open), slot, flag(unavailable), flag(service.rewind_is_open()),
                          flag(service.rewind_title_blocked()));
}

void debug_cmd_overlay_image(int id, const char* line) {
    char panel[kPanelArgMax];
    char path[kPathArgMax];
    if (json_get_str(line, "panel", panel, sizeof panel) == nullptr ||
        json_get_str(line, "path", path, sizeof path) == nullptr)
        return send_error(id, "panel and path required");
    OverlayImageFn compose = nullptr;
    if (std::strcmp(panel, "save_states") == 0)
        compose = savestate_hooks().menu_overlay_image;
    else if (std::strcmp(panel, "rewind") == 0)
        compose = savestate_hooks().rewind_overlay_image;
    else
        return send_error(id, "panel must be save_states or rewind");
    uint32_t* pixels = nullptr;
    int w = 0, h = 0;
    if (!compose(&pixels, &w, &h) || pixels == nullptr || w < 1 || h < 1 || w > kOverlaySideMax ||
        h > kOverlaySideMax)
        return send_error(id, "overlay is not open");
    const auto rgb = debug_pixels_to_rgb(pixels, static_cast<size_t>(w) * static_cast<size_t>(h));
    if (!rgb) return send_error(id, "overlay allocation failed");
    if (debug_png_publish(path, rgb.get(), w, h) != DiagPublish::ok)
        return send_error(id, "overlay PNG write failed");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"width\":%d,\"height\":%d}", id, w, h);
}

void debug_cmd_history(int id, const char*) {
    const uint64_t count = frame_history_count();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%llu,\"oldest\":%llu,\"newest\":%llu}",
                          id, static_cast<unsigned long long>(count),
                          static_cast<unsigned long long>(
                              count < FRAME_HISTORY_SIZE ? 0 : count - FRAME_HISTORY_SIZE),
                          static_cast<unsigned long long>(count ? count - 1 : 0));
}

void debug_cmd_dirty_break_range(int id, const char* line) {
    char probe[2];
    if (json_get_str(line, "lo", probe, sizeof probe) == nullptr)
        return send_error(id, "missing lo");
    if (json_get_str(line, "hi", probe, sizeof probe) == nullptr)
        return send_error(id, "missing hi");
    const uint32_t lo = json_get_hex(line, "lo", 0);
    const uint32_t hi = json_get_hex(line, "hi", 0);
    if (lo >= hi) return send_error(id, "invalid range");
    DebugDirtyBreak& b = s_dirty_break;
    const uint64_t hits = b.hits;
    b = DebugDirtyBreak{};
    b.hits = hits;
    b.lo = lo;
    b.hi = hi;
    b.active = 1;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"active\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, lo, hi);
}

void debug_cmd_dirty_break_clear(int id, const char*) {
    s_dirty_break.active = 0;
    send_ok(id);
}

void debug_cmd_dirty_break_state(int id, const char*) {
    const DebugDirtyBreak& b = s_dirty_break;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"active\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"hits\":%llu,"
        "\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
        "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u,\"paused\":false}",
        id, flag(b.active), b.lo, b.hi, static_cast<unsigned long long>(b.hits), b.target, b.ra,
        b.a0, b.a1, b.a2, b.a3, b.sp, b.frame);
}

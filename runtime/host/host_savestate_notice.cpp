#include "host/host_savestate_notice.h"

#include "gl/gl_renderer.h"
#include "gl/vk_renderer.h"
#include "host/host_cadence.h"
#include "host/host_dynres_sample.h"
#include "host/host_fps_telemetry.h"
#include "host/host_keymap.h"
#include "host/host_local_mouse.h"
#include "host/host_osd.h"
#include "host/host_pad_sample.h"
#include "host/host_post_load_probe.h"
#include "host/host_present.h"
#include "host/host_smooth.h"
#include "host_base/host_netpad.h"
#include "platform/platform_sdl3.h"
#include "psx/cdrom/cdrom.h"
#include "psx/gpu/gpu.h"
#include "psx/mdec/mdec.h"
#include "psx/ports/mod_core_hooks.h"
#include "psx/ports/psx_netplay.h"
#include "psx/spu/sdl_audio.h"
#include "renderpass/api/render_pass.h"
#include "savestate/api/savestate_menu.h"
#include "savestate/savestate_register.h"

#include <cstdio>

namespace {

constexpr int kNoticeMs = 2000;
constexpr int kRefusedMs = 3000;
constexpr uint32_t kMdecMovieSpan = 8;

bool display_is_24bit() {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    return info.depth24 != 0;
}

void restage_renderers() {
    gl_renderer_restage_vram_after_savestate();
    vk_renderer_restage_vram_after_savestate();
    gl_renderer_invalidate_present();
}

} // namespace

void psx_frontend_on_savestate_notify(int is_load, unsigned slot, int ok) {
    const bool quick = slot == kQuickSaveSlot;
    const unsigned shown = slot + 1;
    char text[64];
    if (ok != 0 && is_load == 0) {
        psx_savestate_menu_note_slots_changed();
        if (quick)
            std::snprintf(text, sizeof text, "Quick saved");
        else
            std::snprintf(text, sizeof text, "Saved slot %u", shown);
    } else if (ok != 0) {
        psx_local_mouse_reset();
        savestate_input_guard_arm();
        if (quick)
            std::snprintf(text, sizeof text, "Quick loaded");
        else
            std::snprintf(text, sizeof text, "Loaded slot %u", shown);
    } else if (is_load == 0) {
        if (quick)
            std::snprintf(text, sizeof text, "Quick save failed");
        else
            std::snprintf(text, sizeof text, "Save failed slot %u", shown);
    } else if (quick) {
        std::snprintf(text, sizeof text, "Quick load failed");
    } else {
        std::snprintf(text, sizeof text, "Load failed slot %u", shown);
    }
    host_osd_push(text, kNoticeMs);
}

void psx_frontend_on_savestate_refused(int, unsigned, const char* reason) {
    host_osd_push(reason != nullptr ? reason : "", kRefusedMs);
}

void psx_frontend_on_savestate_loaded() {
    ++g_host_present.fmv_timeline_epoch;
    render_pass_answers().projection_reset_session();
    psx_local_mouse_reset();
    mod_runtime_on_savestate_loaded();
    dynres_hold_after_load();
    const bool is24 = display_is_24bit();
    present_force_after_load(is24 ? 1 : 0);
    smooth_60_reset_if_valid();
    g_host_cadence.frame_pacer.next_deadline = 0;
    fps_counters_session_reset();
    g_sdl_audio.g_audio_cycle_resync = true;
    gpu_depth24_on_savestate_loaded();
    restage_renderers();
    post_load_probe_on_load();
}

void psx_frontend_on_rb_snap_loaded() {
    ++g_host_present.fmv_timeline_epoch;
    g_sdl_audio.g_audio_cycle_resync = true;
    depth24_cutover_clear_blank();
    const bool is24 = display_is_24bit();
    const bool movie = mdec_recently_active(kMdecMovieSpan) != 0;
    if (is24 || movie || cdrom_fmv_stream_pending() != 0 || cdrom_xa_stream_active() != 0)
        present_force_after_load(is24 || movie ? 1 : 0);
    restage_renderers();
    psx_netplay_on_rb_snap_loaded();
}

const SavestateFrontend* host_savestate_frontend() {
    static const SavestateFrontend frontend{
        .osd_push = host_osd_push,
        .keymap_label = host_keymap_label,
        .pad_apply_to_sio = psx_pad_apply_to_sio,
        .on_savestate_notify = psx_frontend_on_savestate_notify,
        .on_savestate_refused = psx_frontend_on_savestate_refused,
        .on_savestate_loaded = psx_frontend_on_savestate_loaded,
        .on_rb_snap_loaded = psx_frontend_on_rb_snap_loaded,
    };
    return &frontend;
}

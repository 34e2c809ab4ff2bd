// Rewind control: settings, capture into the ring, the overlay's navigation and the load of the
// chosen snapshot.
#include "savestate/psx_rewind.h"

#include "savestate/boot_state.h"
#include "savestate/rbe_snap_ring.h"
#include "savestate/savestate_resume.h"
#include "savestate/savestate_slots.h"

#include "debug/debug_input.h"
#include "platform/platform_switch_read.h"
#include "psx/cdrom/cdrom.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_scheduler.h"
#include "psx/gpu/gpu.h"
#include "psx/mdec/mdec.h"
#include "psx_mod_plugin.h"
#include "savestate/psx_netplay.h"
#include "savestate/savestate_register.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>

namespace {

constexpr int kUnset = -1;
constexpr int kDefaultDepth = 50;
constexpr int kDefaultInterval = 15;
constexpr int kDefaultFmvInterval = 4;
constexpr int kDepths[] = {50, 100, 150, 200};
constexpr int kIntervals[] = {1, 4, 8, 12, 15};
constexpr long kEnvDepthMin = 4, kEnvDepthFloor = 5, kEnvDepthMax = 200;
constexpr long kEnvIntervalMax = 60;
constexpr long kEnvFmvMax = 16;
constexpr double kFramesPerSecond = 60.0;
constexpr uint32_t kVideoSpan = 8;
constexpr double kSlideMs = 180.0;
constexpr float kSlideOpen = 0.999f, kSlideClosed = 0.001f, kSlideShown = 0.01f;
constexpr unsigned kRepeatFirstMs = 280, kRepeatNextMs = 70;
constexpr int kOsdShortMs = 1200, kOsdMs = 1500, kOsdOffMs = 1800;

int s_enabled_pref = kUnset, s_depth_pref = kUnset, s_interval_pref = kUnset;
int s_enabled = kUnset;
int s_depth = kDefaultDepth;
int s_interval = kDefaultInterval;
int s_fmv_interval = kDefaultFmvInterval;

uint32_t s_bios = 0, s_entry = 0;
RbeSnapRing* s_ring = nullptr;
std::unique_ptr<RewindThumb[]> s_thumbs;
int s_count = 0;
int s_sel = 0;
bool s_configured = false;
uint32_t s_frame = 0;
int64_t s_last_capture_frame = kUnset;
bool s_capture_due = false;
bool s_open = false;
bool s_load_pending = false;
uint32_t s_load_tick = 0;
float s_slide = 0.0f;
int s_anim_dir = 0;
unsigned s_anim_t0 = 0;
bool s_left_was = false, s_right_was = false, s_acc_was = false, s_can_was = false;
int s_rep_dir = 0;
unsigned s_rep_next = 0;
bool s_title_blocked = false;
bool s_recompose = true;

// The nearest allowed value; the smaller one on a tie.
template <size_t N> int snap(long value, const int (&allowed)[N]) {
    int best = allowed[0];
    for (int a : allowed)
        if (std::labs(value - a) < std::labs(value - best)) best = a;
    return best;
}

// A decimal environment value; a negative one counts as `large`.
std::optional<long> env_number(const std::optional<int64_t>& value, long large) {
    if (!value) return std::nullopt;
    return *value < 0 ? large : static_cast<long>(*value);
}

void resolve() {
    s_enabled = s_enabled_pref > 0 ? 1 : 0;
    s_depth = s_depth_pref > 0 ? s_depth_pref : kDefaultDepth;
    s_interval = s_interval_pref > 0 ? s_interval_pref : kDefaultInterval;
    if (const std::optional<bool> on = fenwarp_switch::PSX_REWIND()) s_enabled = *on ? 1 : 0;
    if (auto v = env_number(fenwarp_switch::PSX_REWIND_INTERVAL(), kEnvIntervalMax))
        s_interval = snap(std::clamp(*v, 1L, kEnvIntervalMax), kIntervals);
    if (auto v = env_number(fenwarp_switch::PSX_REWIND_FMV_INTERVAL(), kEnvFmvMax))
        s_fmv_interval = static_cast<int>(std::clamp(*v, 1L, kEnvFmvMax));
    if (auto v = env_number(fenwarp_switch::PSX_REWIND_DEPTH(), kEnvDepthMax))
        s_depth = snap(std::min(*v < kEnvDepthFloor ? kEnvDepthMin : *v, kEnvDepthMax), kDepths);
}

void free_all() {
    rbe_snap_ring_destroy(s_ring);
    s_ring = nullptr;
    s_thumbs.reset();
    s_configured = false;
    s_count = 0;
    s_sel = 0;
}

bool video_playing() {
    return gpu_display_is_depth24() || mdec_recently_active(kVideoSpan) || cdrom_xa_stream_active();
}

bool active() {
    return rewind_wanted() && s_configured && s_ring != nullptr;
}

void mark() {
    s_recompose = true;
}

void close_overlay() {
    s_open = false;
    s_anim_dir = -1;
    s_anim_t0 = 0;
    mark();
}

void choose_selected() {
    s_load_tick = s_thumbs[s_sel].tick;
    s_load_pending = true;
    close_overlay();
}

void capture(CPUState* cpu, uint32_t hint) {
    if (!s_capture_due || s_open || psx_netplay_active() || s_title_blocked || cpu == nullptr)
        return;
    const uint32_t pc = resume_pc_resolve(cpu, hint);
    if (!psx_irq_resume_context_snapshot_safe_at(pc) || !resume_pc_ok(pc)) return;
    CPUState copy = *cpu;
    copy.pc = pc;
    const uint32_t tick = s_frame;
    if (!psx_capture_ring_save(s_ring, tick, &copy, s_bios, s_entry)) return;
    int at = 0;
    while (at < s_count && s_thumbs[at].tick != tick)
        ++at;
    if (at == s_count) {
        if (s_count == s_depth) {
            std::move(&s_thumbs[1], &s_thumbs[s_count], &s_thumbs[0]);
            --s_count;
        }
        at = s_count++;
        s_sel = at;
    }
    s_thumbs[at].tick = tick;
    savestate_sample_thumb(s_thumbs[at].pixels, 0);
    s_last_capture_frame = tick;
    s_capture_due = false;
    mark();
}

void load(CPUState* cpu, uint32_t hint) {
    if (!psx_irq_resume_context_snapshot_safe_at(resume_pc_resolve(cpu, hint))) return;
    s_load_pending = false;
    close_overlay();
    if (!psx_hle_scheduler_enabled()) {
        std::printf("fenwarp: rewind load needs HLE scheduler\n");
        std::fflush(stdout);
        return;
    }
    const uint32_t tick = s_load_tick;
    size_t length = 0;
    const uint8_t* snapshot = rbe_snap_ring_peek(s_ring, tick, &length);
    if (snapshot == nullptr) return;
    uint8_t* rollback = nullptr;
    size_t rollback_len = 0;
    if (!boot_state_save_buffer_raw(cpu, s_bios, s_entry, &rollback, &rollback_len)) return;
    if (!boot_state_load_buffer_checked(snapshot, length, s_bios, s_entry, cpu, resume_pc_ok)) {
        savestate_restore_rollback(rollback, rollback_len, s_bios, s_entry, cpu);
        std::free(rollback);
        return;
    }
    std::free(rollback);
    rbe_snap_ring_drop_after(s_ring, tick);
    int kept = 0;
    for (int i = 0; i < s_count; ++i)
        if (s_thumbs[i].tick <= tick) {
            if (kept != i) s_thumbs[kept] = s_thumbs[i];
            ++kept;
        }
    s_count = kept;
    s_sel = std::clamp(s_sel, 0, std::max(s_count - 1, 0));
    s_frame = tick;
    s_last_capture_frame = tick;
    mark();
    savestate_rederive_after_load(cpu);
    savestate_frontend().on_savestate_loaded();
    savestate_frontend().osd_push("Rewind loaded", kOsdShortMs);
    debug_server_note_savestate_loaded();
    psx_scheduler_resume_at(cpu->pc);
}

void select(int index) {
    const int clamped = std::clamp(index, 0, std::max(s_count - 1, 0));
    if (clamped != s_sel) mark();
    s_sel = clamped;
}

} // namespace

void psx_rewind_set_enabled(int flag) {
    s_enabled_pref = flag;
    if (s_enabled != kUnset && !fenwarp_switch::PSX_REWIND()) s_enabled = flag > 0 ? 1 : 0;
}

void psx_rewind_set_depth(int depth) {
    s_depth_pref = depth > 0 ? snap(depth, kDepths) : depth;
    if (s_enabled != kUnset) s_depth = s_depth_pref > 0 ? s_depth_pref : kDefaultDepth;
}

void psx_rewind_set_interval(int frames) {
    s_interval_pref = frames > 0 ? snap(frames, kIntervals) : frames;
    if (s_enabled != kUnset) s_interval = s_interval_pref > 0 ? s_interval_pref : kDefaultInterval;
}

int rewind_wanted() {
    if (s_enabled == kUnset) resolve();
    return s_enabled;
}

void psx_rewind_configure(uint32_t bios_checksum, uint32_t entry_pc) {
    if (!rewind_wanted()) return;
    free_all();
    s_bios = bios_checksum;
    s_entry = entry_pc;
    s_ring = rbe_snap_ring_create(static_cast<uint32_t>(s_depth));
    s_thumbs.reset(new (std::nothrow) RewindThumb[static_cast<size_t>(s_depth)]());
    if (s_ring == nullptr || !s_thumbs) {
        free_all();
        s_enabled = 0;
        std::printf("fenwarp: rewind alloc failed — disabled\n");
        std::fflush(stdout);
        return;
    }
    s_configured = true;
    s_frame = 0;
    s_last_capture_frame = kUnset;
    std::printf("fenwarp: rewind on (interval=%u fmv=%u depth=%u ~%.1fs) — F8 / View / L3\n",
                s_interval, s_fmv_interval, s_depth, s_depth * s_interval / kFramesPerSecond);
    std::fflush(stdout);
}

void psx_rewind_shutdown() {
    free_all();
    s_open = false;
    s_slide = 0.0f;
    s_anim_dir = 0;
    s_anim_t0 = 0;
    s_load_pending = false;
    s_capture_due = false;
    mark();
}

int psx_rewind_discard_history() {
    const int former = s_count;
    rbe_snap_ring_clear(s_ring);
    s_count = 0;
    s_sel = 0;
    s_load_pending = false;
    s_last_capture_frame = kUnset;
    mark();
    return former;
}

int psx_rewind_set_title_blocked(int blocked) {
    s_title_blocked = blocked != 0;
    if (s_title_blocked) {
        s_capture_due = false;
        if (s_open) close_overlay();
    }
    return 1;
}

int psx_rewind_title_blocked() {
    return s_title_blocked ? 1 : 0;
}

int psx_rewind_enabled() {
    return active() ? 1 : 0;
}

int psx_rewind_is_open() {
    return s_open ? 1 : 0;
}

int psx_rewind_snap_count() {
    return s_count;
}

float psx_rewind_slide() {
    return s_slide;
}

int psx_rewind_needs_present() {
    return s_anim_dir != 0 || s_slide > kSlideShown || s_open ? 1 : 0;
}

void psx_rewind_note_frame() {
    if (!rewind_wanted() || !s_configured || s_open || psx_netplay_active() || s_title_blocked)
        return;
    ++s_frame;
    const int interval = video_playing() ? std::min(s_interval, s_fmv_interval) : s_interval;
    if (s_last_capture_frame == kUnset || int64_t{s_frame} - s_last_capture_frame >= interval)
        s_capture_due = true;
}

void psx_rewind_present_tick(unsigned now_ms) {
    if (s_anim_dir == 0) return;
    if (s_anim_t0 == 0) s_anim_t0 = now_ms != 0 ? now_ms : 1;
    const double t = std::min(1.0, (now_ms - s_anim_t0) / kSlideMs);
    const double rest = (1.0 - t) * (1.0 - t);
    s_slide = static_cast<float>(s_anim_dir > 0 ? 1.0 - rest : rest);
    if (s_anim_dir > 0 && s_slide > kSlideOpen) {
        s_slide = 1.0f;
        s_anim_dir = 0;
    } else if (s_anim_dir < 0 && s_slide < kSlideClosed) {
        s_slide = 0.0f;
        s_anim_dir = 0;
    }
}

int psx_rewind_poll(CPUState* cpu, int32_t resume_pc_hint) {
    if (!active() || psx_mod_snapshot_ready() == 0) return 0;
    const uint32_t hint = static_cast<uint32_t>(resume_pc_hint);
    if (s_load_pending) {
        if (cpu != nullptr) load(cpu, hint);
        return 0;
    }
    capture(cpu, hint);
    return 0;
}

int psx_rewind_toggle() {
    if (!active()) {
        savestate_frontend().osd_push("Rewind is off — switch on\nEnhancements › Extras › Rewind",
                                      kOsdOffMs);
        return 0;
    }
    if (psx_netplay_active()) {
        savestate_frontend().osd_push("Rewind off during netplay", kOsdMs);
        return 0;
    }
    if (s_open) {
        close_overlay();
        return 1;
    }
    if (s_title_blocked) {
        savestate_frontend().osd_push("Rewind is off in this mode", kOsdMs);
        return 0;
    }
    s_open = true;
    s_anim_dir = 1;
    s_anim_t0 = 0;
    s_left_was = s_right_was = s_acc_was = s_can_was = true;
    s_rep_dir = 0;
    s_rep_next = 0;
    s_sel = std::max(s_count - 1, 0);
    mark();
    savestate_frontend().osd_push(s_count > 0 ? "Rewind" : "Rewind (no snaps yet)", kOsdShortMs);
    return 1;
}

void psx_rewind_move(int delta) {
    if (s_open && s_count > 0) select(s_sel + delta);
}

int psx_rewind_accept() {
    if (!s_open || s_count == 0) return 0;
    choose_selected();
    return 1;
}

int psx_rewind_cancel() {
    if (!s_open) return 0;
    close_overlay();
    return 1;
}

void psx_rewind_nav_held(int left, int right, int accept, int cancel, unsigned now_ms) {
    if (!s_open) return;
    const bool l = left != 0, r = right != 0, a = accept != 0, c = cancel != 0;
    if (c && !s_can_was) {
        close_overlay();
    } else if (a && !s_acc_was) {
        if (s_count > 0) choose_selected();
    } else if (l && !s_left_was) {
        select(s_sel - 1);
        s_rep_dir = -1;
        s_rep_next = now_ms + kRepeatFirstMs;
    } else if (r && !s_right_was) {
        select(s_sel + 1);
        s_rep_dir = 1;
        s_rep_next = now_ms + kRepeatFirstMs;
    } else if (!l && !r) {
        s_rep_dir = 0;
    } else if ((l ? -1 : 1) == s_rep_dir && now_ms >= s_rep_next) {
        select(s_sel + s_rep_dir);
        s_rep_next = now_ms + kRepeatNextMs;
    }
    s_left_was = l;
    s_right_was = r;
    s_acc_was = a;
    s_can_was = c;
}

RewindView psx_rewind_view() {
    return RewindView{s_count, s_sel, s_thumbs.get()};
}

int psx_rewind_take_recompose() {
    const bool v = s_recompose;
    s_recompose = false;
    return v ? 1 : 0;
}

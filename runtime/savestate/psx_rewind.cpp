// Rewind control: settings, capture into the ring, the overlay's navigation and the load of the
// chosen snapshot.
#include "savestate/api/psx_rewind.h"

#include "savestate/api/boot_state.h"
#include "savestate/api/savestate_slots.h"
#include "savestate/rbe_snap_ring.h"
#include "savestate/savestate_resume.h"

#include "debug/debug_input.h"
#include "platform/platform_switch_read.h"
#include "psx/cdrom/cdrom.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_scheduler.h"
#include "psx/gpu/gpu.h"
#include "psx/mdec/mdec.h"
#include "psx/ports/psx_netplay.h"
#include "psx_mod_plugin.h"
#include "savestate/savestate_register.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>

namespace {

// Marks a preference never set, settings not yet resolved and, for last_capture_frame, no capture
// yet.
constexpr int kUnset = -1;
constexpr int kDefaultDepth = 50;
constexpr int kDefaultInterval = 15;
constexpr int kDefaultFmvInterval = 4;
// Ascending order matters: snap replaces its choice only for a strictly nearer value, so the first
// of two equally near ones stays.
constexpr int kDepths[] = {50, 100, 150, 200};
constexpr int kIntervals[] = {1, 4, 8, 12, 15};
constexpr long kEnvDepthMin = 4, kEnvDepthFloor = 5, kEnvDepthMax = 200;
constexpr long kEnvIntervalMax = 60;
constexpr long kEnvFmvMax = 16;
// Used only for the duration in the start message, not for timing captures.
constexpr double kFramesPerSecond = 60.0;
constexpr uint32_t kVideoSpan = 8;
constexpr double kSlideMs = 180.0;
// Past the first two limits a slide is finished and set to exactly 1 or 0. The third is the least
// opening that still asks for a redraw.
constexpr float kSlideOpen = 0.999f, kSlideClosed = 0.001f, kSlideShown = 0.01f;
constexpr unsigned kRepeatFirstMs = 280, kRepeatNextMs = 70;
constexpr int kOsdShortMs = 1200, kOsdMs = 1500, kOsdOffMs = 1800;

// The rewind: the preferences and the values in use, the snapshot ring and its thumbnails, the
// browser's selection, slide and key repeat.
struct RewindState {
    // The three preferences hold what the setters were given. The values in use below are derived
    // from them and the environment.
    int enabled_pref = kUnset;
    int depth_pref = kUnset;
    int interval_pref = kUnset;
    // While this is kUnset, resolve has not run, and the setters store preferences only.
    int enabled = kUnset;
    int depth = kDefaultDepth;
    int interval = kDefaultInterval;
    int fmv_interval = kDefaultFmvInterval;

    uint32_t bios = 0;
    uint32_t entry = 0;
    // Owned here and released by free_all. Its snapshots are found by the same tick that the
    // thumbnails carry.
    RbeSnapRing* ring = nullptr;
    // The first count entries are in use, oldest first.
    std::unique_ptr<RewindThumb[]> thumbs;
    int count = 0;
    int sel = 0;
    bool configured = false;
    // Counts only frames on which rewind may capture, and goes back to the snapshot's tick on a
    // load. Its value is the tick of a new snapshot.
    uint32_t frame = 0;
    // Wider than frame, so that -1 cannot collide with a real frame number.
    int64_t last_capture_frame = kUnset;
    // Raised by psx_rewind_note_frame and kept until a capture succeeds, because the CPU may not
    // be at a point where a snapshot is possible.
    bool capture_due = false;
    bool open = false;
    bool load_pending = false;
    uint32_t load_tick = 0;
    float slide = 0.0f;
    int anim_dir = 0;
    // A 0 means the slide has been requested but its clock has not started.
    unsigned anim_t0 = 0;
    // The buttons' state at the previous poll, which tells a new press from a held one.
    bool left_was = false;
    bool right_was = false;
    bool acc_was = false;
    bool can_was = false;
    int rep_dir = 0;
    unsigned rep_next = 0;
    bool title_blocked = false;
    bool recompose = true;
};
RewindState g_rewind{};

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

// Preferences or defaults come first, then environment values override them. The video interval
// has no preference and comes from the environment alone.
void resolve() {
    g_rewind.enabled = g_rewind.enabled_pref > 0 ? 1 : 0;
    g_rewind.depth = g_rewind.depth_pref > 0 ? g_rewind.depth_pref : kDefaultDepth;
    g_rewind.interval = g_rewind.interval_pref > 0 ? g_rewind.interval_pref : kDefaultInterval;
    if (const std::optional<bool> on = fenwarp_switch::PSX_REWIND()) g_rewind.enabled = *on ? 1 : 0;
    // The clamp runs before the snap: 10 lies between 8 and 12 and becomes 8, while a negative
    // value counts as 60 and becomes 15.
    if (auto v = env_number(fenwarp_switch::PSX_REWIND_INTERVAL(), kEnvIntervalMax))
        g_rewind.interval = snap(std::clamp(*v, 1L, kEnvIntervalMax), kIntervals);
    if (auto v = env_number(fenwarp_switch::PSX_REWIND_FMV_INTERVAL(), kEnvFmvMax))
        g_rewind.fmv_interval = static_cast<int>(std::clamp(*v, 1L, kEnvFmvMax));
    // Small values end at the lowest depth and negative ones at 200; 130 becomes 150.
    if (auto v = env_number(fenwarp_switch::PSX_REWIND_DEPTH(), kEnvDepthMax))
        g_rewind.depth =
            snap(std::min(*v < kEnvDepthFloor ? kEnvDepthMin : *v, kEnvDepthMax), kDepths);
}

// Settings survive, which lets psx_rewind_configure call this first and then allocate by the depth
// in use.
void free_all() {
    rbe_snap_ring_destroy(g_rewind.ring);
    g_rewind.ring = nullptr;
    g_rewind.thumbs.reset();
    g_rewind.configured = false;
    g_rewind.count = 0;
    g_rewind.sel = 0;
}

// Any one sign is enough, so XA sound streaming without a picture also selects the video interval.
bool video_playing() {
    return gpu_display_is_depth24() || mdec_recently_active(kVideoSpan) || cdrom_xa_stream_active();
}

bool active() {
    return rewind_wanted() && g_rewind.configured && g_rewind.ring != nullptr;
}

void mark() {
    g_rewind.recompose = true;
}

// The browser counts as closed at once, while the picture still slides out. Clearing the start
// time lets the next present tick begin the new slide.
void close_overlay() {
    g_rewind.open = false;
    g_rewind.anim_dir = -1;
    g_rewind.anim_t0 = 0;
    mark();
}

// Needs at least one thumbnail. It stores the tick, not the index, because the load happens in a
// later psx_rewind_poll. The CPU state is not touched here.
void choose_selected() {
    g_rewind.load_tick = g_rewind.thumbs[g_rewind.sel].tick;
    g_rewind.load_pending = true;
    close_overlay();
}

// Takes a snapshot if one is due. Every early return leaves capture_due as it was, so a due
// capture is tried again at the next poll.
void capture(CPUState* cpu, uint32_t hint) {
    if (!g_rewind.capture_due || g_rewind.open || psx_netplay_active() || g_rewind.title_blocked ||
        cpu == nullptr)
        return;
    const uint32_t pc = resume_pc_resolve(cpu, hint);
    // A snapshot is useful only if execution can restart at its pc, so both checks must pass
    // before anything is stored.
    if (!psx_irq_resume_context_snapshot_safe_at(pc) || !resume_pc_ok(pc)) return;
    // The resolved pc goes into a copy, so the running CPU is not changed by a capture.
    CPUState copy = *cpu;
    copy.pc = pc;
    const uint32_t tick = g_rewind.frame;
    if (!psx_capture_ring_save(g_rewind.ring, tick, &copy, g_rewind.bios, g_rewind.entry)) return;
    int at = 0;
    // A tick already listed has its picture replaced in place, which keeps the list free of
    // duplicates.
    while (at < g_rewind.count && g_rewind.thumbs[at].tick != tick)
        ++at;
    if (at == g_rewind.count) {
        // A full list drops its oldest entry by moving the rest down: at depth 50, entries 1 to 49
        // become 0 to 48 and the new one takes 49.
        if (g_rewind.count == g_rewind.depth) {
            std::move(&g_rewind.thumbs[1], &g_rewind.thumbs[g_rewind.count], &g_rewind.thumbs[0]);
            --g_rewind.count;
        }
        at = g_rewind.count++;
        // The selection follows the newest snapshot.
        g_rewind.sel = at;
    }
    g_rewind.thumbs[at].tick = tick;
    savestate_sample_thumb(g_rewind.thumbs[at].pixels, 0);
    g_rewind.last_capture_frame = tick;
    g_rewind.capture_due = false;
    mark();
}

// Replaces the machine state with the chosen snapshot, or puts the former state back if that
// fails. At an unsuitable pc it returns with load_pending still set, so the next poll tries again.
void load(CPUState* cpu, uint32_t hint) {
    if (!psx_irq_resume_context_snapshot_safe_at(resume_pc_resolve(cpu, hint))) return;
    // Cleared before the attempt, so a load that fails from here on is not repeated.
    g_rewind.load_pending = false;
    close_overlay();
    if (!psx_hle_scheduler_enabled()) {
        std::printf("fenwarp: rewind load needs HLE scheduler\n");
        std::fflush(stdout);
        return;
    }
    const uint32_t tick = g_rewind.load_tick;
    size_t length = 0;
    // The buffer still belongs to the ring: it is not freed here, and it is read before the ring
    // is trimmed below.
    const uint8_t* snapshot = rbe_snap_ring_peek(g_rewind.ring, tick, &length);
    if (snapshot == nullptr) return;
    uint8_t* rollback = nullptr;
    size_t rollback_len = 0;
    // The present state is saved first, because a failed load may have changed part of it already.
    // Without this copy no load is attempted.
    if (!boot_state_save_buffer_raw(cpu, g_rewind.bios, g_rewind.entry, &rollback, &rollback_len))
        return;
    if (!boot_state_load_buffer_checked(snapshot, length, g_rewind.bios, g_rewind.entry, cpu,
                                        resume_pc_ok)) {
        savestate_restore_rollback(rollback, rollback_len, g_rewind.bios, g_rewind.entry, cpu);
        std::free(rollback);
        return;
    }
    std::free(rollback);
    // Play continues from the loaded point, so later snapshots belong to an abandoned course. The
    // thumbnails are cut at the same tick to keep both stores in step.
    rbe_snap_ring_drop_after(g_rewind.ring, tick);
    int kept = 0;
    // Compacts in place and keeps the order: ticks 15, 30, 45 and 60 with a load of 30 leave two
    // entries.
    for (int i = 0; i < g_rewind.count; ++i)
        if (g_rewind.thumbs[i].tick <= tick) {
            if (kept != i) g_rewind.thumbs[kept] = g_rewind.thumbs[i];
            ++kept;
        }
    g_rewind.count = kept;
    g_rewind.sel = std::clamp(g_rewind.sel, 0, std::max(g_rewind.count - 1, 0));
    // Counting resumes from the snapshot: with interval 15, a load of tick 30 makes the next
    // capture due at 45.
    g_rewind.frame = tick;
    g_rewind.last_capture_frame = tick;
    mark();
    savestate_rederive_after_load(cpu);
    savestate_frontend().on_savestate_loaded();
    savestate_frontend().osd_push("Rewind loaded", kOsdShortMs);
    debug_server_note_savestate_loaded();
    // The pc now comes from the loaded state, not from the hint that was passed in.
    psx_scheduler_resume_at(cpu->pc);
}

// Stops at both ends instead of wrapping, and asks for a new picture only if the selection moved.
// An empty list gives 0.
void select(int index) {
    const int clamped = std::clamp(index, 0, std::max(g_rewind.count - 1, 0));
    if (clamped != g_rewind.sel) mark();
    g_rewind.sel = clamped;
}

} // namespace

// Before settings are resolved this only stores the preference. Afterwards it acts at once, unless
// the environment sets the switch, which then keeps priority.
void psx_rewind_set_enabled(int flag) {
    g_rewind.enabled_pref = flag;
    if (g_rewind.enabled != kUnset && !fenwarp_switch::PSX_REWIND())
        g_rewind.enabled = flag > 0 ? 1 : 0;
}

void psx_rewind_set_depth(int depth) {
    g_rewind.depth_pref = depth > 0 ? snap(depth, kDepths) : depth;
    if (g_rewind.enabled != kUnset)
        g_rewind.depth = g_rewind.depth_pref > 0 ? g_rewind.depth_pref : kDefaultDepth;
}

// Positive values snap to the list, so 10 becomes 8; zero or less restores the default.
void psx_rewind_set_interval(int frames) {
    g_rewind.interval_pref = frames > 0 ? snap(frames, kIntervals) : frames;
    if (g_rewind.enabled != kUnset)
        g_rewind.interval = g_rewind.interval_pref > 0 ? g_rewind.interval_pref : kDefaultInterval;
}

// Resolves the settings on first use, so preferences set earlier are included.
int rewind_wanted() {
    if (g_rewind.enabled == kUnset) resolve();
    return g_rewind.enabled;
}

// Starts a new, empty history and discards the old one. The checksum and entry pc are kept because
// every save and load of a snapshot passes them on. If rewind is off, nothing changes.
void psx_rewind_configure(uint32_t bios_checksum, uint32_t entry_pc) {
    if (!rewind_wanted()) return;
    free_all();
    g_rewind.bios = bios_checksum;
    g_rewind.entry = entry_pc;
    g_rewind.ring = rbe_snap_ring_create(static_cast<uint32_t>(g_rewind.depth));
    // The nothrow form reports exhaustion as null, so a failed allocation switches rewind off and
    // the game goes on.
    g_rewind.thumbs.reset(new (std::nothrow) RewindThumb[static_cast<size_t>(g_rewind.depth)]());
    if (g_rewind.ring == nullptr || !g_rewind.thumbs) {
        free_all();
        g_rewind.enabled = 0;
        std::printf("fenwarp: rewind alloc failed — disabled\n");
        std::fflush(stdout);
        return;
    }
    g_rewind.configured = true;
    g_rewind.frame = 0;
    g_rewind.last_capture_frame = kUnset;
    // The duration assumes the ordinary interval: 50 snapshots of 15 frames at 60 per second are
    // 12.5 s. Video captures come closer together and cover less.
    std::printf("fenwarp: rewind on (interval=%u fmv=%u depth=%u ~%.1fs) — F8 / View / L3\n",
                g_rewind.interval, g_rewind.fmv_interval, g_rewind.depth,
                g_rewind.depth * g_rewind.interval / kFramesPerSecond);
    std::fflush(stdout);
}

// Sets the slide to closed at once instead of animating it, since the pictures are gone.
void psx_rewind_shutdown() {
    free_all();
    g_rewind.open = false;
    g_rewind.slide = 0.0f;
    g_rewind.anim_dir = 0;
    g_rewind.anim_t0 = 0;
    g_rewind.load_pending = false;
    g_rewind.capture_due = false;
    mark();
}

// Empties the history but keeps the ring for further use, and returns how many snapshots were
// listed. With no last capture, the next counted frame is due immediately.
int psx_rewind_discard_history() {
    const int former = g_rewind.count;
    rbe_snap_ring_clear(g_rewind.ring);
    g_rewind.count = 0;
    g_rewind.sel = 0;
    g_rewind.load_pending = false;
    g_rewind.last_capture_frame = kUnset;
    mark();
    return former;
}

// Blocking cancels a due capture and closes the browser, but keeps the existing snapshots.
int psx_rewind_set_title_blocked(int blocked) {
    g_rewind.title_blocked = blocked != 0;
    if (g_rewind.title_blocked) {
        g_rewind.capture_due = false;
        if (g_rewind.open) close_overlay();
    }
    return 1;
}

int psx_rewind_title_blocked() {
    return g_rewind.title_blocked ? 1 : 0;
}

int psx_rewind_enabled() {
    return active() ? 1 : 0;
}

int psx_rewind_is_open() {
    return g_rewind.open ? 1 : 0;
}

int psx_rewind_snap_count() {
    return g_rewind.count;
}

float psx_rewind_slide() {
    return g_rewind.slide;
}

// Stays 1 after closing until the slide has ended, so the closing animation is still drawn.
int psx_rewind_needs_present() {
    return g_rewind.anim_dir != 0 || g_rewind.slide > kSlideShown || g_rewind.open ? 1 : 0;
}

// Counts a frame and decides whether a capture is due; psx_rewind_poll takes it later. The count
// stands still while the browser is open, during netplay and in a blocked title.
void psx_rewind_note_frame() {
    if (!rewind_wanted() || !g_rewind.configured || g_rewind.open || psx_netplay_active() ||
        g_rewind.title_blocked)
        return;
    ++g_rewind.frame;
    // The smaller value is used, so video never makes captures rarer than the chosen interval.
    const int interval =
        video_playing() ? std::min(g_rewind.interval, g_rewind.fmv_interval) : g_rewind.interval;
    if (g_rewind.last_capture_frame == kUnset ||
        int64_t{g_rewind.frame} - g_rewind.last_capture_frame >= interval)
        g_rewind.capture_due = true;
}

void psx_rewind_present_tick(unsigned now_ms) {
    if (g_rewind.anim_dir == 0) return;
    if (g_rewind.anim_t0 == 0) g_rewind.anim_t0 = now_ms != 0 ? now_ms : 1;
    const double t = std::min(1.0, (now_ms - g_rewind.anim_t0) / kSlideMs);
    // The squared remainder makes the slide start fast and end gently. After 90 of 180 ms it is
    // 0.25, so an opening panel stands at 0.75 and a closing one at 0.25.
    const double rest = (1.0 - t) * (1.0 - t);
    g_rewind.slide = static_cast<float>(g_rewind.anim_dir > 0 ? 1.0 - rest : rest);
    if (g_rewind.anim_dir > 0 && g_rewind.slide > kSlideOpen) {
        g_rewind.slide = 1.0f;
        g_rewind.anim_dir = 0;
    } else if (g_rewind.anim_dir < 0 && g_rewind.slide < kSlideClosed) {
        g_rewind.slide = 0.0f;
        g_rewind.anim_dir = 0;
    }
}

// Carries out what the other calls requested. A pending load comes before a capture, and the two
// never happen in the same call. The result is always 0.
int psx_rewind_poll(CPUState* cpu, int32_t resume_pc_hint) {
    if (!active() || psx_mod_snapshot_ready() == 0) return 0;
    const uint32_t hint = static_cast<uint32_t>(resume_pc_hint);
    if (g_rewind.load_pending) {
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
    // Closing is tested before the title block, so an open browser can still be closed.
    if (g_rewind.open) {
        close_overlay();
        return 1;
    }
    if (g_rewind.title_blocked) {
        savestate_frontend().osd_push("Rewind is off in this mode", kOsdMs);
        return 0;
    }
    g_rewind.open = true;
    g_rewind.anim_dir = 1;
    g_rewind.anim_t0 = 0;
    // Buttons already down count as held, so the press that opened the browser cannot also move,
    // accept or cancel. They must be released first.
    g_rewind.left_was = g_rewind.right_was = g_rewind.acc_was = g_rewind.can_was = true;
    g_rewind.rep_dir = 0;
    g_rewind.rep_next = 0;
    g_rewind.sel = std::max(g_rewind.count - 1, 0);
    mark();
    savestate_frontend().osd_push(g_rewind.count > 0 ? "Rewind" : "Rewind (no snaps yet)",
                                  kOsdShortMs);
    return 1;
}

void psx_rewind_move(int delta) {
    if (g_rewind.open && g_rewind.count > 0) select(g_rewind.sel + delta);
}

// With an empty list it returns 0 and leaves the browser open.
int psx_rewind_accept() {
    if (!g_rewind.open || g_rewind.count == 0) return 0;
    choose_selected();
    return 1;
}

int psx_rewind_cancel() {
    if (!g_rewind.open) return 0;
    close_overlay();
    return 1;
}

// Handles one action per call, in the order cancel, accept, left, right. A press acts at once;
// holding it repeats after 280 ms and then every 70 ms, so a press at 1000 repeats at 1280 and
// 1350.
void psx_rewind_nav_held(int left, int right, int accept, int cancel, unsigned now_ms) {
    if (!g_rewind.open) return;
    const bool l = left != 0, r = right != 0, a = accept != 0, c = cancel != 0;
    if (c && !g_rewind.can_was) {
        close_overlay();
    } else if (a && !g_rewind.acc_was) {
        if (g_rewind.count > 0) choose_selected();
    } else if (l && !g_rewind.left_was) {
        select(g_rewind.sel - 1);
        g_rewind.rep_dir = -1;
        g_rewind.rep_next = now_ms + kRepeatFirstMs;
    } else if (r && !g_rewind.right_was) {
        select(g_rewind.sel + 1);
        g_rewind.rep_dir = 1;
        g_rewind.rep_next = now_ms + kRepeatFirstMs;
    } else if (!l && !r) {
        g_rewind.rep_dir = 0;
    } else if ((l ? -1 : 1) == g_rewind.rep_dir && now_ms >= g_rewind.rep_next) {
        select(g_rewind.sel + g_rewind.rep_dir);
        g_rewind.rep_next = now_ms + kRepeatNextMs;
    }
    g_rewind.left_was = l;
    g_rewind.right_was = r;
    g_rewind.acc_was = a;
    g_rewind.can_was = c;
}

// The thumbnails are lent, not copied: a later capture may move them, and free_all releases them.
RewindView psx_rewind_view() {
    return RewindView{g_rewind.count, g_rewind.sel, g_rewind.thumbs.get()};
}

// Reading clears the request, so one change gives one recomposition and only one caller should
// consume it.
int psx_rewind_take_recompose() {
    const bool v = g_rewind.recompose;
    g_rewind.recompose = false;
    return v ? 1 : 0;
}

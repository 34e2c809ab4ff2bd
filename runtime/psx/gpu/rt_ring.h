// The render-thread command ring: the emulation thread writes one record per renderer operation
// into a single-producer, single-consumer byte ring and a render thread executes the records in
// order on the OpenGL context. What the records mean, how they run and how the context is made
// current belong to the OpenGL renderer, which hands them in as callbacks.
#pragma once

#include <cstdint>

// One ring record's header; the payload follows it, padded to a multiple of 16 bytes.
struct RtCmdHeader {
    uint32_t size;    // whole record: header plus payload rounded up to 16 bytes
    uint16_t opcode;  // 1 or more for a command; 0 for filler records and frame-end markers
    uint16_t tag;     // the writer's own; bit 15 marks a frame-end marker
    uint32_t payload; // payload bytes as requested
    uint32_t seq;     // grows per command and per frame-end marker; 0 in filler records
};
static_assert(sizeof(RtCmdHeader) == 16);

inline constexpr uint16_t RT_TAG_FRAME_END = 0x8000;
inline constexpr uint64_t RT_MIN_RING_BYTES = 0x100000;

using RtExecFn = void (*)(uint64_t ctx, const RtCmdHeader* header, const void* payload);
using RtContextFn = void (*)(uint64_t ctx, int on);
// Returns the next time (nanoseconds) the tick wants to run, 0 for none.
using RtTickFn = uint64_t (*)(uint64_t ctx, uint64_t now_ns);
// Runs on the render thread when it reaches a frame-end marker, after the frame's commands.
using RtFrameEndFn = void (*)(uint64_t ctx);

struct RtStartConfig {
    uint64_t ring_bytes;
    int max_frames_ahead;
    RtExecFn exec;
    RtContextFn context;
    uint64_t ctx;
    RtTickFn tick;          // may be null
    RtFrameEndFn frame_end; // may be null
};

struct RtStats {
    uint64_t records;
    uint64_t bytes;
    uint64_t frames_produced;
    uint64_t frames_consumed;
    uint64_t acquires;
    uint64_t releases;
    uint64_t oversize;
    uint64_t frame_limit_waits;
    uint64_t ring_full_waits;
    uint64_t frame_limit_wait_ns;
    uint64_t ring_full_wait_ns;
    uint64_t acquire_wait_ns;
    uint64_t busy_ns;
    uint64_t idle_ns;
    uint64_t ring_high_water;
    uint32_t max_frames;
    uint32_t running;
    uint32_t held;
};

struct RtAcquireEvent {
    uint64_t frames_produced;
    uint64_t wait_ns;
    const char* reason;
};

int rt_start(const RtStartConfig* config);
void rt_stop();
void* rt_cmd_begin(uint32_t opcode, uint16_t tag, uint32_t payload_bytes);
void rt_cmd_commit();
void rt_frame_end();
void rt_drain();
void rt_acquire(const char* reason);
void rt_release();
void rt_tick_at(uint64_t ns);

int rt_running();
int rt_on_render_thread();
int rt_held();
uint64_t rt_frames_ahead();
uint64_t rt_now_ns();
uint64_t rt_render_idle_ns();
uint64_t rt_backpressure_events();
void rt_get_stats(RtStats* out);
int rt_acquire_events(RtAcquireEvent* out, int max);

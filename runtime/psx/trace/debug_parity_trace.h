// Two recorders for comparing runs event by event. The parity trace follows control flow between
// the guest's threads: every dispatch and thread yield is recorded with the current BIOS thread,
// two words of a watched thread control block and up to six watched guest words with their last
// writers; it freezes itself when its trigger address is dispatched. The device trace records
// every interrupt request a device raises. Both are off until armed and run on the emulation
// thread.
#pragma once

#include "psx_cpu_state.h"

#include <cstdint>
#include <memory>

inline constexpr uint32_t PARITY_RING_SIZE = 131072;
inline constexpr uint32_t DEVICE_TRACE_RING_SIZE = 1048576;
inline constexpr int PARITY_WATCH_MAX = 6;

enum ParityKind : uint32_t {
    PARITY_DISPATCH = 0,
    PARITY_CHANGETHREAD = 1,
    PARITY_RFE = 2,
    PARITY_YIELD = 3,
    PARITY_SAVE = 4,
    PARITY_RESTORE = 5,
    PARITY_TRIGGER = 6,
};

struct ParityRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t frame;
    uint32_t kind;
    uint32_t cur_tcb;
    uint32_t pc;
    uint32_t ra;
    uint32_t sp;
    uint32_t epc;
    uint32_t state;
    uint32_t target;
    uint32_t w[PARITY_WATCH_MAX];
    uint32_t wwpc[PARITY_WATCH_MAX];
    uint64_t wwcy[PARITY_WATCH_MAX];
    uint32_t wwf[PARITY_WATCH_MAX];
    uint32_t wwt[PARITY_WATCH_MAX];
};

struct DeviceEvent {
    uint64_t seq;
    uint64_t cycle;
    uint32_t frame;
    uint32_t source;
    uint32_t detail;
};

// The word the BIOS's thread control block keeps the "epc" at unless configured otherwise.
inline constexpr int32_t PARITY_EPC_OFFSET_DEFAULT = 136;

// The last writer of a watched word.
struct ParityLastWriter {
    uint32_t pc;
    uint64_t cycle;
    uint32_t frame;
    uint32_t tcb;
};

struct ParityTraceState {
    int32_t frozen = 0;
    uint32_t tcb_filter = 0;
    uint32_t trigger = 0;
    int32_t epc_off = PARITY_EPC_OFFSET_DEFAULT;
    int32_t state_off = 0;
    uint32_t watch[PARITY_WATCH_MAX]{};
    int32_t watch_count = 0;
    ParityLastWriter writer[PARITY_WATCH_MAX]{};
    uint32_t last_current_tcb = 0;
    uint64_t seq = 0;
    uint64_t reads_seq = 0;
    int32_t device_armed = 0;
    uint64_t device_seq = 0;
};

// The two traces' record. Each has one armed flag (g_parity_trace_armed, s_parity.device_armed)
// that its hooks test before they call, so that the dispatcher, the guest stores and the
// interrupt requests pay nothing for an unarmed trace. The rings are allocated zero-filled at
// first use, so an unarmed program never commits them.
struct ParityTraceRecord {
    int32_t g_parity_trace_armed = 0;
    ParityTraceState s_parity;
    std::unique_ptr<ParityRecord[]> s_ring;
    std::unique_ptr<ParityRecord[]> s_reads;
    std::unique_ptr<DeviceEvent[]> s_device;
};

extern ParityTraceRecord g_parity_trace;

// Reads one guest word for the recorder's user context.
using ParityReadWord = uint32_t (*)(void* user, uint32_t address);

// Stores the thread filter (0: none), the trigger (0: none), the offsets of the "epc" and "state"
// words in the watched control block and the watch list (count clamped to 0..6; null zeroes the
// list). Clears every last-writer record. Does not arm.
void parity_trace_config(uint32_t watched_tcb, uint32_t trigger, int epc_off, int state_off,
                         const uint32_t* watch, int count);
void parity_trace_arm(int on);
int parity_trace_is_armed();
int parity_trace_is_frozen();
uint64_t parity_trace_total();
// Count 0, unfrozen, ring and last-writer data cleared; arming and configuration stay.
void parity_trace_reset();
void parity_trace_record(int kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t target,
                         ParityReadWord read, void* user);
void parity_trace_record_dispatch(CPUState* cpu, uint32_t target);
void parity_trace_record_write(uint32_t address, uint32_t size, uint32_t writer_pc);
// The dispatch hook's record (kind 0), reading guest words through the CPU's own callbacks.
inline void parity_trace_note_dispatch(CPUState* cpu, uint32_t target) {
    if (g_parity_trace.g_parity_trace_armed) parity_trace_record_dispatch(cpu, target);
}
// A guest store of `size` bytes (0 counts as 1) at the physical address.
inline void parity_trace_note_write(uint32_t address, uint32_t size, uint32_t writer_pc) {
    if (g_parity_trace.g_parity_trace_armed) parity_trace_record_write(address, size, writer_pc);
}
// A guest word read, kept in a second ring (offered; nothing calls it).
void parity_trace_note_read(uint32_t address, uint32_t reader_pc, uint32_t value);
uint64_t parity_trace_reads_total();
unsigned parity_trace_reads_get(ParityRecord* out, unsigned n);
// The latest min(n, total, ring) records, oldest first; the number copied.
unsigned parity_trace_get(ParityRecord* out, unsigned n);
const char* parity_kind_str(unsigned kind);
uint64_t parity_host_frame();
uint64_t parity_host_cycle();
// A guest word read through the CPU state's read callback (the `user` is the CPUState).
uint32_t traps_parity_rw(void* cpu, uint32_t address);

void device_trace_arm(int on);
int device_trace_is_armed();
uint64_t device_trace_total();
void device_trace_reset();
void device_trace_record(int source, uint32_t detail);
// Called for every interrupt request (and the scheduled VBlank with source 0, detail 0).
inline void device_trace_note(int source, uint32_t detail) {
    if (g_parity_trace.s_parity.device_armed) device_trace_record(source, detail);
}
unsigned device_trace_get(DeviceEvent* out, unsigned n);
const char* device_source_str(unsigned source);

// Arms both traces from PSX_PARITY_TRACE, PSX_PARITY_TCB, PSX_PARITY_TRIGGER, PSX_PARITY_WATCH
// and PSX_DEVTRACE, printing a line for each trace armed.
void parity_trace_arm_from_env();

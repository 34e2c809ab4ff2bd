#include "psx/core/psx_ls_verifier.h"

#include "host/host_frame_count.h"
#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_interp.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_text_out.h"
#include "psx_cycles.h"
#include "psx_guest_calls.h"

#include <algorithm>

int32_t g_ls_mode = 0;
int32_t g_ls_replay_active = 0;
int32_t g_ls_suppress_record = 0;
int32_t g_ls_dirty_observe = 0;

namespace {

constexpr uint32_t kTraceSize = 65536;
constexpr uint32_t kKeptTrace = 48;
constexpr uint32_t kFuncStepCap = 250000;
constexpr uint32_t kBlockStepCap = 512;

struct LsRecord {
    uint8_t kind; // 0 read, 1 write
    uint8_t width;
    uint32_t address;
    uint32_t value;
};

LsRecord s_ls_trace[kTraceSize];
uint32_t s_ls_trace_n = 0;
uint32_t s_ls_trace_idx = 0;
bool s_ls_overflow = false, s_ls_unreplayable = false, s_ls_mismatch = false,
     s_ls_replay_done = false;
uint32_t s_ls_m_kind = 0, s_ls_m_pc = 0, s_ls_m_addr = 0, s_ls_m_exp = 0, s_ls_m_act = 0;
uint32_t s_ls_cur_pc = 0;
int s_ls_shadow_owner = 0; // 1 recording, 2 replaying
bool s_ls_shadow_saw_exception = false;

struct Divergence {
    uint32_t found, kind, frame, entry, pc, address, interp, compiled, reg;
    uint32_t trace_ops, replay_ops, steps;
    LsRecord trace[kKeptTrace];
    uint32_t trace_n;
    int32_t idx;
};

// Function level.
uint32_t s_lsf_frame_lo = 0, s_lsf_frame_hi = 0;
int s_lsf_record_only = 0;
bool s_lsf_active = false, s_lsf_saw_irq = false, s_lsf_recording = false;
uint32_t s_lsf_dispatch_entry = 0, s_lsf_entry = 0, s_lsf_frame = 0;
CPUState s_lsf_R0;
Divergence s_lsf_div{};
uint64_t s_lsf_checked = 0, s_lsf_skip_irq = 0, s_lsf_skip_overflow = 0, s_lsf_skip_unhandled = 0,
         s_lsf_skip_conflict = 0, s_lsf_skip_disabled = 0;

// Block level.
uint32_t s_ls_frame_lo = 0, s_ls_frame_hi = 0;
int s_ls_record_only = 0;
bool s_ls_prev_valid = false;
uint32_t s_ls_block = 0;
CPUState s_ls_R0;
Divergence s_ls_div{};
uint64_t s_ls_blocks_checked = 0;

const char* const kFuncKinds[] = {"none",
                                  "gpr",
                                  "hi",
                                  "lo",
                                  "pc",
                                  "write-val",
                                  "read-addr",
                                  "write-addr",
                                  "trace-exhausted",
                                  "trace-leftover",
                                  "path-cap",
                                  "unsupported"};
const char* const kBlockKinds[] = {"none",
                                   "reg",
                                   "hi",
                                   "lo",
                                   "write-val",
                                   "read-addr",
                                   "write-addr",
                                   "trace-exhausted",
                                   "compiled-extra-ops",
                                   "path-cap"};

void mismatch(uint32_t kind, uint32_t address, uint32_t expected, uint32_t actual) {
    if (s_ls_mismatch) return;
    s_ls_mismatch = true;
    s_ls_m_kind = kind;
    s_ls_m_pc = s_ls_cur_pc;
    s_ls_m_addr = address;
    s_ls_m_exp = expected;
    s_ls_m_act = actual;
}

void record(uint8_t kind, uint32_t address, uint32_t width, uint32_t value) {
    if (s_ls_trace_n >= kTraceSize) {
        s_ls_overflow = true;
        return;
    }
    s_ls_trace[s_ls_trace_n++] = {kind, static_cast<uint8_t>(width), address, value};
}

void clear_trace() {
    s_ls_trace_n = 0;
    s_ls_trace_idx = 0;
    s_ls_overflow = s_ls_unreplayable = s_ls_mismatch = s_ls_replay_done = false;
    s_ls_m_kind = 0;
}

void rewind() {
    s_ls_trace_idx = 0;
    s_ls_mismatch = s_ls_replay_done = false;
    s_ls_m_kind = 0;
}

uint32_t physical(uint32_t a) {
    return a & 0x1FFFFFFF;
}

bool in_checked_ram(uint32_t a) {
    return physical(a) >= 0x10000 && physical(a) < g_psx_ram_size;
}

// What a replay must leave as it found: the interpreter's unsupported record and the debug pcs.
struct ReplayScope {
    uint8_t seen = g_unsupported_seen;
    uint32_t pc = g_unsupported_pc, insn = g_unsupported_insn;
    const char* reason = g_unsupported_reason;
    uint32_t store_pc = g_debug_last_store_pc, func = g_debug_current_func_addr;
    ReplayScope() {
        g_ls_replay_active = 1;
        g_ls_mode = 2;
    }
    ~ReplayScope() {
        g_ls_mode = 0;
        g_ls_replay_active = 0;
        g_unsupported_seen = seen;
        g_unsupported_pc = pc;
        g_unsupported_insn = insn;
        g_unsupported_reason = reason;
        g_debug_last_store_pc = store_pc;
        g_debug_current_func_addr = func;
    }
};

// One interpreted step; false when the instruction is unsupported.
bool step(CPUState& r, uint32_t& pc, bool& transfer) {
    s_ls_cur_pc = pc;
    g_unsupported_seen = 0;
    uint32_t next = pc + 4;
    transfer = exec_one_fetched(&r, pc, fetch_word(pc), &next) != 0;
    if (g_unsupported_seen) return false;
    pc = transfer ? r.pc : next;
    return true;
}

void keep_trace(Divergence& d) {
    d.trace_n = std::min(s_ls_trace_n, kKeptTrace);
    std::copy(s_ls_trace, s_ls_trace + d.trace_n, d.trace);
    d.idx = static_cast<int32_t>(s_ls_trace_idx);
    d.trace_ops = s_ls_trace_n;
    d.replay_ops = s_ls_trace_idx;
}

void replay_block(uint32_t new_leader) {
    CPUState r = s_ls_R0;
    uint32_t pc = s_ls_block | 0x80000000u;
    r.pc = pc;
    rewind();
    {
        ReplayScope scope;
        for (uint32_t n = 0; n < kBlockStepCap; ++n) {
            bool transfer = false;
            if (!step(r, pc, transfer) || transfer) break;
            if (physical(pc) == physical(new_leader) || s_ls_mismatch || s_ls_replay_done) break;
        }
    }
    ++s_ls_blocks_checked;
    if (!s_ls_mismatch && !s_ls_replay_done) return;
    Divergence& d = s_ls_div;
    d.found = 1;
    d.kind = !s_ls_mismatch ? 7 : s_ls_m_kind == 1 ? 5 : s_ls_m_kind == 2 ? 6 : 4;
    d.frame = s_frame_count;
    d.entry = s_ls_block;
    d.pc = s_ls_mismatch ? s_ls_m_pc : s_ls_cur_pc;
    d.address = s_ls_m_addr;
    d.interp = s_ls_m_exp;
    d.compiled = s_ls_m_act;
    keep_trace(d);
}

void block_level(uint32_t block, const CPUState* cpu) {
    if (cpu == nullptr || s_ls_frame_hi == 0 || g_ls_replay_active || s_ls_div.found) return;
    const uint32_t frame = s_frame_count;
    if (frame < s_ls_frame_lo || frame > s_ls_frame_hi) {
        if (s_ls_prev_valid) g_ls_mode = 0;
        s_ls_prev_valid = false;
        return;
    }
    if (s_ls_prev_valid) {
        g_ls_mode = 0;
        s_ls_prev_valid = false;
        if (s_ls_record_only)
            ++s_ls_blocks_checked;
        else
            replay_block(block);
    }
    if (in_checked_ram(block) && !g_ls_dirty_observe && g_ls_mode == 0 && s_ls_shadow_owner == 0 &&
        !s_ls_div.found) {
        s_ls_R0 = *cpu;
        s_ls_block = block;
        clear_trace();
        s_ls_prev_valid = true;
        g_ls_mode = 1;
    }
}

void trace_json(PsxTextOut& out, const Divergence& d) {
    out.add(",\"trace\":[");
    for (uint32_t i = 0; i < d.trace_n && out.room(48); ++i)
        out.add("%s\"%c%d:%08X=%08X\"", i ? "," : "", d.trace[i].kind ? 'W' : 'R', d.trace[i].width,
                d.trace[i].address, d.trace[i].value);
    out.add("]}");
}

} // namespace

uint32_t ls_read_hook(uint32_t address, uint32_t width, uint32_t value) {
    if (g_ls_mode == 1) {
        record(0, address, width, value);
        return value;
    }
    if (g_ls_mode != 2) return value;
    if (s_ls_trace_idx >= s_ls_trace_n) {
        s_ls_replay_done = true;
        return 0;
    }
    const LsRecord& r = s_ls_trace[s_ls_trace_idx];
    if (r.kind == 0 && r.width == width && r.address == address) {
        ++s_ls_trace_idx;
        return r.value;
    }
    mismatch(1, address, address, r.address);
    return 0;
}

void ls_write_hook(uint32_t address, uint32_t width, uint32_t value) {
    if (g_ls_mode == 1) {
        record(1, address, width, value);
        return;
    }
    if (g_ls_mode != 2) return;
    if (s_ls_trace_idx >= s_ls_trace_n) {
        s_ls_replay_done = true;
        return;
    }
    const LsRecord& r = s_ls_trace[s_ls_trace_idx];
    if (r.kind == 1 && r.width == width && r.address == address) {
        ++s_ls_trace_idx;
        if (r.value != value) mismatch(3, address, value, r.value);
        return;
    }
    mismatch(2, address, address, r.address);
}

int ls_shadow_record_begin() {
    if (s_ls_shadow_owner || g_ls_mode || g_ls_replay_active || s_lsf_active || s_ls_prev_valid)
        return 0;
    clear_trace();
    s_ls_shadow_saw_exception = false;
    s_ls_shadow_owner = 1;
    g_ls_mode = 1;
    return 1;
}

int ls_shadow_record_end(uint32_t* records, int* saw_exception) {
    if (s_ls_shadow_owner != 1) return 0;
    g_ls_mode = 0;
    s_ls_shadow_owner = 0;
    if (records) *records = s_ls_trace_n;
    if (saw_exception) *saw_exception = s_ls_shadow_saw_exception ? 1 : 0;
    return !s_ls_overflow && !s_ls_unreplayable ? 1 : 0;
}

void ls_shadow_record_unreplayable() {
    if (s_ls_shadow_owner == 1) s_ls_unreplayable = true;
}

int ls_shadow_replay_begin() {
    if (s_ls_shadow_owner || g_ls_mode || g_ls_replay_active || s_ls_overflow || s_ls_unreplayable)
        return 0;
    rewind();
    s_ls_shadow_owner = 2;
    g_ls_mode = 2;
    g_ls_replay_active = 1;
    return 1;
}

int ls_shadow_replay_end(uint32_t* replayed, uint32_t* kind, uint32_t* pc, uint32_t* address,
                         uint32_t* interp_value, uint32_t* recorded_value) {
    if (s_ls_shadow_owner != 2) return 0;
    g_ls_mode = 0;
    g_ls_replay_active = 0;
    s_ls_shadow_owner = 0;
    if (replayed) *replayed = s_ls_trace_idx;
    if (kind) *kind = s_ls_mismatch ? s_ls_m_kind : 0;
    if (pc) *pc = s_ls_m_pc;
    if (address) *address = s_ls_m_addr;
    if (interp_value) *interp_value = s_ls_m_exp;
    if (recorded_value) *recorded_value = s_ls_m_act;
    return s_ls_trace_idx == s_ls_trace_n && !s_ls_replay_done && !s_ls_mismatch ? 1 : 0;
}

void ls_shadow_abort() {
    g_ls_mode = 0;
    g_ls_replay_active = 0;
    s_ls_shadow_owner = 0;
}

void ls_suppress_begin() {
    ++g_ls_suppress_record;
    psx_block_end_attention_refresh();
}

void ls_suppress_end() {
    if (g_ls_suppress_record <= 0) return;
    --g_ls_suppress_record;
    psx_block_end_attention_refresh();
}

void ls_note_exception_entry() {
    if (s_lsf_active) s_lsf_saw_irq = true;
    if (s_ls_shadow_owner == 1) s_ls_shadow_saw_exception = true;
}

void ls_set_window(uint32_t lo, uint32_t hi) {
    s_ls_frame_lo = lo;
    s_ls_frame_hi = hi;
}

void ls_set_record_only(int flag) {
    s_ls_record_only = flag;
}

void ls_func_set_window(uint32_t lo, uint32_t hi) {
    s_lsf_frame_lo = lo;
    s_lsf_frame_hi = hi;
}

void ls_func_set_record_only(int flag) {
    s_lsf_record_only = flag;
}

void ls_func_enter(uint32_t target, int has_context) {
    if (s_lsf_frame_hi == 0 || s_lsf_div.found || !has_context) return;
    if (g_ls_replay_active || g_ls_mode || s_lsf_active) {
        ++s_lsf_skip_conflict;
        return;
    }
    if (psx_get_in_exception()) {
        ++s_lsf_skip_irq;
        return;
    }
    const uint32_t frame = s_frame_count;
    if (frame < s_lsf_frame_lo || frame > s_lsf_frame_hi) {
        ++s_lsf_skip_disabled;
        return;
    }
    if (!in_checked_ram(target)) return;
    s_lsf_active = true;
    s_lsf_entry = target;
    s_lsf_dispatch_entry = target;
    s_lsf_frame = frame;
    s_lsf_saw_irq = false;
    s_lsf_recording = false;
}

void ls_at_leader(uint32_t block, const CPUState* cpu) {
    if (!s_lsf_active) {
        block_level(block, cpu);
        return;
    }
    if (cpu == nullptr || s_lsf_recording || s_lsf_div.found || g_ls_mode != 0) return;
    s_lsf_R0 = *cpu;
    s_lsf_entry = block | 0x80000000u;
    clear_trace();
    s_lsf_recording = true;
    g_ls_mode = 1;
}

void ls_func_exit(uint32_t target, CPUState* context, int handled) {
    if (!s_lsf_active) return;
    s_lsf_active = false;
    const bool recorded = s_lsf_recording;
    s_lsf_recording = false;
    g_ls_mode = 0;
    if (target != s_lsf_dispatch_entry) {
        ++s_lsf_skip_conflict;
    } else if (!recorded || !handled || context == nullptr || s_ls_trace_n == 0) {
        ++s_lsf_skip_unhandled;
    } else if (s_lsf_saw_irq) {
        ++s_lsf_skip_irq;
    } else if (s_ls_overflow) {
        ++s_lsf_skip_overflow;
    } else if (s_lsf_record_only) {
        ++s_lsf_checked;
    } else {
        lsf_replay_and_compare(context, s_lsf_frame, s_lsf_entry);
    }
}

void lsf_replay_and_compare(const CPUState* after, uint32_t frame, uint32_t entry) {
    CPUState r = s_lsf_R0;
    r.pc = entry;
    rewind();
    const uint32_t e = after->pc;
    uint32_t pc = entry, steps = 0, unsupported_word = 0;
    bool cap = false, unsupported = false;
    {
        ReplayScope scope;
        for (;;) {
            const bool consumed = s_ls_trace_idx == s_ls_trace_n;
            if (e != 0 ? consumed && physical(pc) == physical(e) : consumed) break;
            if (s_ls_mismatch || s_ls_replay_done) break;
            if (steps >= kFuncStepCap) {
                cap = true;
                break;
            }
            const uint32_t at = pc;
            bool transfer = false;
            ++steps;
            if (!step(r, pc, transfer)) {
                unsupported = true;
                unsupported_word = fetch_word(at);
                break;
            }
        }
    }
    ++s_lsf_checked;
    Divergence d{};
    d.frame = frame;
    d.entry = entry;
    d.pc = s_ls_cur_pc;
    if (s_ls_mismatch) {
        d.kind = s_ls_m_kind == 1 ? 6 : s_ls_m_kind == 2 ? 7 : 5;
        d.pc = s_ls_m_pc;
        d.address = s_ls_m_addr;
        d.interp = s_ls_m_exp;
        d.compiled = s_ls_m_act;
    } else if (s_ls_replay_done) {
        d.kind = 8;
    } else if (cap) {
        d.kind = 10;
    } else if (unsupported) {
        d.kind = 11;
        d.compiled = unsupported_word;
    } else if (s_ls_trace_idx < s_ls_trace_n) {
        d.kind = 9;
    } else if (e != 0 && physical(pc) != physical(e)) {
        d.kind = 4;
        d.interp = pc;
        d.compiled = e;
    } else {
        for (uint32_t i = 0; i < 32 && d.kind == 0; ++i)
            if (r.gpr[i] != after->gpr[i]) {
                d.kind = 1;
                d.reg = i;
                d.interp = r.gpr[i];
                d.compiled = after->gpr[i];
            }
        if (d.kind == 0 && r.hi != after->hi) {
            d.kind = 2;
            d.interp = r.hi;
            d.compiled = after->hi;
        } else if (d.kind == 0 && r.lo != after->lo) {
            d.kind = 3;
            d.interp = r.lo;
            d.compiled = after->lo;
        }
    }
    if (d.kind == 0) return;
    d.found = 1;
    d.steps = steps;
    keep_trace(d);
    s_lsf_div = d;
}

int ls_get_diverge_json(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return 0;
    buffer[0] = '\0';
    const Divergence& d = s_ls_div;
    PsxTextOut out(buffer, size);
    out.add("{\"found\":%d,\"kind\":\"%s\",\"frame\":%u,\"block\":\"0x%08X\",\"pc\":\"0x%08X\","
            "\"addr\":\"0x%08X\",\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\","
            "\"reg\":%d,\"blocks_checked\":%llu,\"window\":[%u,%u],\"div_idx\":%d",
            static_cast<int>(d.found), d.kind < 10 ? kBlockKinds[d.kind] : "none", d.frame, d.entry,
            d.pc, d.address, d.interp, d.compiled, 0,
            static_cast<unsigned long long>(s_ls_blocks_checked), s_ls_frame_lo, s_ls_frame_hi,
            d.idx);
    trace_json(out, d);
    return out.length();
}

int ls_get_func_json(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return 0;
    buffer[0] = '\0';
    const Divergence& d = s_lsf_div;
    const auto u = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    PsxTextOut out(buffer, size);
    out.add("{\"found\":%d,\"kind\":\"%s\",\"frame\":%u,\"entry\":\"0x%08X\",\"pc\":\"0x%08X\","
            "\"addr\":\"0x%08X\",\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\","
            "\"reg\":%d,\"segments_checked\":%llu,\"skipped_irq\":%llu,"
            "\"skipped_overflow\":%llu,\"skipped_unhandled\":%llu,\"skipped_conflict\":%llu,"
            "\"skipped_disabled\":%llu,\"window\":[%u,%u],\"trace_ops\":%u,\"replay_ops\":%u,"
            "\"steps\":%u,\"div_idx\":%d",
            static_cast<int>(d.found), d.kind < 12 ? kFuncKinds[d.kind] : "none", d.frame, d.entry,
            d.pc, d.address, d.interp, d.compiled, static_cast<int>(d.reg), u(s_lsf_checked),
            u(s_lsf_skip_irq), u(s_lsf_skip_overflow), u(s_lsf_skip_unhandled),
            u(s_lsf_skip_conflict), u(s_lsf_skip_disabled), s_lsf_frame_lo, s_lsf_frame_hi,
            d.trace_ops, d.replay_ops, d.steps, d.idx);
    trace_json(out, d);
    return out.length();
}

void ls_verifier_reset() {
    g_ls_mode = 0;
    g_ls_replay_active = 0;
    g_ls_suppress_record = 0;
    psx_block_end_attention_refresh();
    g_ls_dirty_observe = 0;
    s_ls_trace_n = s_ls_trace_idx = 0;
    s_ls_overflow = s_ls_unreplayable = s_ls_mismatch = s_ls_replay_done = false;
    s_ls_m_kind = s_ls_m_pc = s_ls_m_addr = s_ls_m_exp = s_ls_m_act = 0;
    s_ls_cur_pc = 0;
    s_ls_shadow_owner = 0;
    s_ls_shadow_saw_exception = false;
    s_lsf_frame_lo = s_lsf_frame_hi = 0;
    s_lsf_record_only = 0;
    s_lsf_active = s_lsf_saw_irq = s_lsf_recording = false;
    s_lsf_dispatch_entry = s_lsf_entry = s_lsf_frame = 0;
    s_lsf_R0 = CPUState{};
    s_lsf_div = Divergence{};
    s_lsf_checked = s_lsf_skip_irq = s_lsf_skip_overflow = s_lsf_skip_unhandled = 0;
    s_lsf_skip_conflict = s_lsf_skip_disabled = 0;
    s_ls_frame_lo = s_ls_frame_hi = 0;
    s_ls_record_only = 0;
    s_ls_prev_valid = false;
    s_ls_block = 0;
    s_ls_R0 = CPUState{};
    s_ls_div = Divergence{};
    s_ls_blocks_checked = 0;
}

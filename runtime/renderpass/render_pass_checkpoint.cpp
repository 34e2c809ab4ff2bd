/*
 * Takes a snapshot of the guest machine before a render pass, puts it back afterwards, and gives
 * two ways to check the result: a hash over the live state and a comparison of nesting depths. The
 * snapshot is a single static record plus heap copies of RAM and the DMA state, so only one
 * checkpoint exists at a time. checkpoint_save must have succeeded before checkpoint_restore or
 * the nesting checks have anything valid to work with. The GPU, the mod arenas and the GTE
 * precision data keep their own undo state and are driven from here through calls.
 */
#include "renderpass/render_pass_checkpoint.h"

#include "mod_runtime/mod_call_bracket.h"
#include "overlay_loader/overlay_loader.h"
#include "psx/cdrom/cdrom.h"
#include "psx/core/psx_cycle_scale.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_dma.h"
#include "psx/core/psx_hle_poll_skip.h"
#include "psx/core/psx_icache.h"
#include "psx/core/psx_interp.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_mmio.h"
#include "psx/core/psx_mod_arenas.h"
#include "psx/core/psx_precise_slice.h"
#include "psx/core/psx_timers.h"
#include "psx/geometry/gte_precision.h"
#include "psx/geometry/gte_projection.h"
#include "psx/gpu/gpu_snapshot.h"
#include "psx/mdec/mdec.h"
#include "psx/ports/mod_core_hooks.h"
#include "psx/sio/sio_snapshot.h"
#include "psx/spu/spu_snapshot.h"
#include "psx_cycles.h"
#include "psx_guest_calls.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using FenwarpV4::ModCallContext;

constexpr int kTimerParts = 3;
// The cycle scale snapshot is hashed as one 8-byte word followed by 4 single bytes.
constexpr size_t kCycleScaleRecord = 12;
constexpr size_t kCycleScaleWordBytes = 8;

struct RootCounters {
    uint16_t count[kTimerParts];
    uint32_t mode[kTimerParts];
    uint16_t target[kTimerParts];
    uint32_t toggle[kTimerParts];
    uint32_t frac[kTimerParts];
};

// Where execution stands on the host side: call and DMA depths, interpreter flags, the pending
// load, the mod call context and the like. A pass that is cut short can leave these changed
// although guest memory is back, so they are saved and also compared.
struct RenderNestingState {
    int32_t call_unit_depth;
    int32_t dma_exec_depth;
    int32_t dma_channel;
    int32_t host_store_depth;
    uint32_t dma_initiator_pc;
    int32_t interp_active;
    int32_t exec_phase;
    int32_t precise;
    uint32_t safe_resume_pc;
    DirtyLdDelay ld_delay;
    int32_t shard_depth;
    uint32_t shard_address;
    void (*shard_cycle_hook)();
    ModCallContext mod;
    uint32_t host_adapter_depth;
    GteRenderPose pose;
    uint32_t span_start, span_end;
};

// RAM and the DMA state live in separate heap buffers. Their sizes are kept here to tell whether
// an old checkpoint still fits the machine and how much to copy back.
struct RenderCheckpoint {
    CPUState cpu;
    uint8_t scratchpad[PSX_SCRATCHPAD_SIZE];
    uint32_t icache_tags[sizeof g_icache.g_psx_icache_tv / sizeof g_icache.g_psx_icache_tv[0]];
    uint32_t i_stat, i_mask;
    uint32_t cycles_since_vblank;
    RootCounters timers;
    uint32_t dma_size;
    uint32_t ram_length;
    uint64_t guest_store_count;
    uint64_t mmio_access_count;
    uint32_t last_store_pc;
    uint32_t current_function;
    int32_t dispatch_depth;
    int32_t call_bail;
    RenderNestingState nesting;
};

RenderCheckpoint s_ck{};
// Both buffers are kept between saves. The RAM buffer only grows, so its capacity can exceed the
// length held in s_ck.
uint8_t* s_ram_copy = nullptr;
uint32_t s_ram_capacity = 0;
uint8_t* s_dma_copy = nullptr;
// Null or a string literal, so nobody has to free it.
const char* s_failure = nullptr;

void read_timers(RootCounters* t) {
    timers_get_snapshot(t->count, t->mode, t->target, t->toggle, t->frac);
}

// Used for the saved and the live side alike, so that both come from the same sources. A field
// added here also needs a line in checkpoint_restore, and in the two nesting checks if a pass must
// leave it balanced.
void read_nesting(RenderNestingState* n) {
    *n = RenderNestingState{};
    n->call_unit_depth = g_dirty_ram.g_call_unit_depth;
    n->dma_exec_depth = g_dma_exec_depth;
    n->dma_channel = g_dma_transfer.g_dma_cur_ch;
    n->host_store_depth = g_memory_bus.g_host_store_depth;
    n->dma_initiator_pc = g_dma_transfer.g_dma_initiator_pc;
    n->interp_active = g_dirty_ram.g_dirty_interp_active;
    n->exec_phase = g_dirty_ram.g_exec_phase;
    n->precise = g_precise_slices.g_precise_mode;
    n->safe_resume_pc = g_dirty_ram.g_dirty_safe_resume_pc;
    dirty_ram_ld_delay_save(&n->ld_delay);
    overlay_loader_native_nesting(&n->shard_depth, &n->shard_address);
    n->shard_cycle_hook = g_overlay_flush_pending_cycles;
    mod_runtime_function_entry_context_save(&n->mod);
    n->host_adapter_depth = psx_snapshot_host_call_depth();
    gte_render_pose_get(&n->pose);
    dirty_ram_span_get(&n->span_start, &n->span_end);
}

// Compares field by field, since padding bytes would make a memcmp unreliable.
bool mod_context_equal(const ModCallContext& a, const ModCallContext& b) {
    return a.entry_depth == b.entry_depth && a.plugin == b.plugin && a.cpu == b.cpu &&
           a.finished == b.finished;
}

// Appends one item, separated by ", ", as far as room remains.
struct Detail {
    char* out;
    size_t size;
    size_t used = 0;
    int items = 0;
    // The item is counted before the buffer is looked at, so the count is right even without a
    // buffer. In the format attribute the implicit this is argument 1, which makes the format
    // string argument 2.
    void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        ++items;
        if (out == nullptr || size == 0) return;
        char piece[96];
        va_list args;
        va_start(args, format);
        // Cuts an item off at 95 characters instead of overrunning piece.
        std::vsnprintf(piece, sizeof piece, format, args);
        va_end(args);
        append(items > 1 ? ", " : "");
        append(piece);
    }
    void append(const char* text) {
        // Leaves one byte for the terminator: a size of 8 takes at most 7 characters. add has
        // already turned away a size of 0, for which the write of the terminator would be out of
        // bounds.
        for (; *text && used + 1 < size; ++text)
            out[used++] = *text;
        out[used] = '\0';
    }
};

// Hashes the raw bytes of the object, so it suits arrays of plain integers; padding in a struct
// would bring in arbitrary values.
template <typename T> uint64_t mix_value(uint64_t h, const T& value) {
    return state_hash_buffer(h, reinterpret_cast<const uint8_t*>(&value), sizeof value);
}

// Takes four steps, lowest byte first, so the result does not depend on the byte order of the
// host.
uint64_t mix_bytes_of(uint64_t h, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        h = state_hash_mix(h, (v >> (8 * i)) & 0xFF);
    return h;
}

// A fresh device blob, left out when it is empty or cannot be allocated.
uint64_t mix_blob(uint64_t h, size_t size, void (*write)(uint8_t*)) {
    if (size == 0) return h;
    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(size));
    if (buffer == nullptr) return h;
    // The buffer is not cleared, so the writer has to fill all size bytes or equal states would
    // hash differently.
    write(buffer);
    h = state_hash_buffer(h, buffer, size);
    std::free(buffer);
    return h;
}

} // namespace

// Mixes whole 8-byte words and then the remaining bytes one by one: 12 bytes take one word step
// and four byte steps. The memcpy allows buffers that are not aligned to 8.
uint64_t state_hash_buffer(uint64_t h, const uint8_t* bytes, size_t size) {
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, bytes + i, 8);
        h = state_hash_mix(h, word);
    }
    for (; i < size; ++i)
        h = state_hash_mix(h, bytes[i]);
    return h;
}

// Describes the latest checkpoint_save only, because each save clears it first.
const char* checkpoint_failure() {
    return s_failure;
}

// The RAM length of the last full save, or 0 before there was one.
uint32_t checkpoint_ram_bytes() {
    return s_ck.ram_length;
}

// With reuse set, the caller vouches that the machine still equals the stored checkpoint; then
// only the GPU part is taken again and cpu is not read. Returns 0 with a reason in s_failure when
// memory or the GPU checkpoint fails.
int checkpoint_save(CPUState* cpu, int reuse) {
    const uint32_t dma_size = dma_snapshot_bytes();
    const uint32_t ram_size = g_memory_bus.g_psx_ram_size;
    s_failure = nullptr;
    // A different RAM or DMA size makes the stored copy unusable, so reuse then falls through to a
    // full save.
    if (reuse && s_ram_copy != nullptr && s_dma_copy != nullptr && s_ck.ram_length == ram_size &&
        s_ck.dma_size == dma_size) {
        if (!gpu_pass_checkpoint_save()) {
            s_failure = "checkpoint_gpu";
            return 0;
        }
        gte_precision_checkpoint_begin();
        return 1;
    }
    if (s_ram_capacity < ram_size) {
        // On failure realloc leaves the old block alone, and s_ram_copy and its capacity still
        // describe it.
        void* grown = std::realloc(s_ram_copy, ram_size);
        if (grown == nullptr) {
            s_failure = "checkpoint_ram";
            return 0;
        }
        s_ram_copy = static_cast<uint8_t*>(grown);
        s_ram_capacity = ram_size;
    }
    if (s_dma_copy == nullptr) {
        s_dma_copy = static_cast<uint8_t*>(std::malloc(dma_size));
        if (s_dma_copy == nullptr) {
            s_failure = "checkpoint_dma";
            return 0;
        }
    }
    // The last step that can fail. It comes before the first write to s_ck, so a failed save
    // leaves the earlier record and the contents of the RAM copy as they were.
    if (!gpu_pass_checkpoint_save()) {
        s_failure = "checkpoint_gpu";
        return 0;
    }
    s_ck.cpu = *cpu;
    s_ck.ram_length = ram_size;
    std::memcpy(s_ram_copy, ram, ram_size);
    std::memcpy(s_ck.scratchpad, scratchpad, PSX_SCRATCHPAD_SIZE);
    std::memcpy(s_ck.icache_tags, g_icache.g_psx_icache_tv, sizeof s_ck.icache_tags);
    s_ck.i_stat = i_stat;
    s_ck.i_mask = i_mask;
    s_ck.cycles_since_vblank = interrupts_get_cycles_since_vblank();
    read_timers(&s_ck.timers);
    s_ck.dma_size = dma_size;
    dma_snapshot_write(s_dma_copy);
    s_ck.guest_store_count = g_memory_bus.g_guest_store_count;
    s_ck.mmio_access_count = g_mmio.g_mmio_access_count;
    s_ck.last_store_pc = g_debug_last_store_pc;
    s_ck.current_function = g_dispatch.g_debug_current_func_addr;
    s_ck.dispatch_depth = g_dispatch.g_psx_dispatch_depth;
    s_ck.call_bail = g_dispatch.g_psx_call_bail;
    read_nesting(&s_ck.nesting);
    // Begun on both successful paths, because checkpoint_restore ends with the matching rollback.
    gte_precision_checkpoint_begin();
    return 1;
}

// Calls into the devices come first and plain variables after them, so a value that a device call
// changes on the way is overwritten with the saved one. The checkpoint itself is not used up and
// can be restored again.
void checkpoint_restore(CPUState* cpu) {
    gpu_pass_checkpoint_restore();
    dma_snapshot_read(s_dma_copy, static_cast<int>(s_ck.dma_size));
    const RootCounters& t = s_ck.timers;
    timers_set_snapshot(t.count, t.mode, t.target, t.toggle, t.frac);
    interrupts_set_cycles_since_vblank(s_ck.cycles_since_vblank);
    // Set after the GPU, DMA and timer calls, so that an interrupt bit raised by one of them does
    // not survive.
    i_stat = s_ck.i_stat;
    i_mask = s_ck.i_mask;
    // Copies the length that was saved, not the current RAM size, since the buffer holds only that
    // much valid data.
    if (s_ram_copy != nullptr) std::memcpy(ram, s_ram_copy, s_ck.ram_length);
    std::memcpy(scratchpad, s_ck.scratchpad, PSX_SCRATCHPAD_SIZE);
    std::memcpy(g_icache.g_psx_icache_tv, s_ck.icache_tags, sizeof s_ck.icache_tags);
    *cpu = s_ck.cpu;
    // Has to follow i_stat, i_mask and the CPU registers: the interrupt pending bit in the cause
    // register depends on the first two, and copying the registers afterwards would overwrite it.
    psx_irq_refresh_cause_ip2();
    g_memory_bus.g_guest_store_count = s_ck.guest_store_count;
    g_mmio.g_mmio_access_count = s_ck.mmio_access_count;
    psx_hle_poll_forget(); // the counts it compares went back
    g_debug_last_store_pc = s_ck.last_store_pc;
    g_dispatch.g_debug_current_func_addr = s_ck.current_function;
    g_dispatch.g_psx_dispatch_depth = s_ck.dispatch_depth;
    g_dispatch.g_psx_call_bail = s_ck.call_bail;
    const RenderNestingState& n = s_ck.nesting;
    // The nesting values are written directly, so levels that the pass entered and never left
    // simply disappear.
    g_dirty_ram.g_call_unit_depth = n.call_unit_depth;
    psx_ram_fast_set(g_dma_exec_depth, n.dma_exec_depth);
    g_memory_bus.g_host_store_depth = n.host_store_depth;
    g_dma_transfer.g_dma_cur_ch = n.dma_channel;
    g_dma_transfer.g_dma_initiator_pc = n.dma_initiator_pc;
    g_dirty_ram.g_dirty_interp_active = n.interp_active;
    g_dirty_ram.g_exec_phase = n.exec_phase;
    g_precise_slices.g_precise_mode = n.precise;
    g_dirty_ram.g_dirty_safe_resume_pc = n.safe_resume_pc;
    dirty_ram_ld_delay_restore(&n.ld_delay);
    overlay_loader_set_native_nesting(n.shard_depth, n.shard_address);
    g_overlay_flush_pending_cycles = n.shard_cycle_hook;
    mod_runtime_function_entry_context_restore(&n.mod);
    psx_snapshot_host_call_restore(n.host_adapter_depth);
    gte_render_pose_set(&n.pose);
    dirty_ram_span_set(n.span_start, n.span_end);
    // The arenas and the precision data are not in s_ck; these calls undo the changes from their
    // own records.
    render_pass_mod_arenas_rollback();
    gte_precision_checkpoint_rollback();
}

// Hashes the live machine, not the checkpoint. Equal hashes before a pass and after the restore
// show that nothing covered here leaked. The order of the steps is part of the result, so only
// hashes made by the same sequence can be compared.
uint64_t state_hash(CPUState* cpu) {
    uint64_t h = kStateHashStart;
    h = mix_value(h, cpu->gpr);
    h = mix_bytes_of(h, cpu->hi);
    h = mix_bytes_of(h, cpu->lo);
    h = mix_value(h, cpu->cop0);
    h = mix_value(h, cpu->gte_data);
    h = mix_value(h, cpu->gte_ctrl);
    h = state_hash_buffer(h, ram, g_memory_bus.g_psx_ram_size);
    h = state_hash_buffer(h, scratchpad, PSX_SCRATCHPAD_SIZE);
    h = state_hash_mix(h, render_pass_mod_arenas_hash());
    h = mix_value(h, g_icache.g_psx_icache_tv);
    h = mix_bytes_of(h, i_stat);
    h = mix_bytes_of(h, i_mask);
    h = mix_bytes_of(h, interrupts_get_cycles_since_vblank());
    h = state_hash_mix(h, psx_cycle_count);
    // Zeroed first, so that bytes the snapshot call might leave unwritten still hash the same
    // every time.
    uint8_t scale[kCycleScaleRecord] = {};
    psx_guest_cycle_scale_snapshot(scale);
    h = state_hash_buffer(h, scale, kCycleScaleWordBytes);
    for (size_t i = kCycleScaleWordBytes; i < kCycleScaleRecord; ++i)
        h = state_hash_mix(h, scale[i]);
    RootCounters t{};
    read_timers(&t);
    h = mix_value(h, t.count);
    h = mix_value(h, t.mode);
    h = mix_value(h, t.target);
    h = mix_value(h, t.toggle);
    h = mix_value(h, t.frac);
    // The DMA state joins in only once a checkpoint has allocated its buffer. Both hashes of a
    // comparison must therefore be taken after that point.
    if (s_dma_copy != nullptr) h = mix_blob(h, dma_snapshot_bytes(), dma_snapshot_write);
    h = state_hash_mix(h, gpu_pass_state_hash());
    // The CD, SPU, SIO and MDEC states are not among what checkpoint_save copies, so a pass that
    // disturbs one of them shows up here as a differing hash.
    h = mix_blob(h, cdrom_snapshot_bytes(), cdrom_snapshot_write);
    h = mix_blob(h, spu_snapshot_bytes(), spu_snapshot_write);
    h = mix_blob(h, sio_snapshot_bytes(), sio_snapshot_write);
    h = mix_blob(h, mdec_snapshot_bytes(), mdec_snapshot_write);
    return h;
}

// Has to run before checkpoint_restore, which would make both sides equal. Values that are only
// put back, such as the DMA channel and the render pose, do not count as an imbalance.
int nesting_balanced() {
    RenderNestingState live{};
    read_nesting(&live);
    const RenderNestingState& ck = s_ck.nesting;
    return live.call_unit_depth == ck.call_unit_depth && live.dma_exec_depth == ck.dma_exec_depth &&
           live.host_store_depth == ck.host_store_depth && live.interp_active == ck.interp_active &&
           live.exec_phase == ck.exec_phase && live.precise == ck.precise &&
           live.shard_depth == ck.shard_depth && live.shard_cycle_hook == ck.shard_cycle_hook &&
           live.span_start == ck.span_start && live.span_end == ck.span_end &&
           mod_context_equal(live.mod, ck.mod) && live.host_adapter_depth == ck.host_adapter_depth;
}

// Writes the differences as text and returns how many there are, including those that no longer
// fit into out. Like nesting_balanced it needs the state from before the restore. The cycle
// deferral is not part of the checkpoint, so the caller hands in the value it saved.
int nesting_describe(uint32_t saved_deferral, char* out, size_t size) {
    // Gives an empty string when nothing differs.
    if (out != nullptr && size > 0) out[0] = '\0';
    RenderNestingState live{};
    read_nesting(&live);
    const RenderNestingState& ck = s_ck.nesting;
    Detail d{out, size};
    // The saved value arrives unsigned and is compared as signed: 0xFFFFFFFC stands for -4.
    if (g_psx_cyc_bb_defer != static_cast<int32_t>(saved_deferral))
        d.add("cycle deferral %+d", g_psx_cyc_bb_defer - static_cast<int32_t>(saved_deferral));
    // Depths are shown as live minus saved, so 3 against a saved 2 prints "call unit +1", one
    // level entered and not left.
    if (live.call_unit_depth != ck.call_unit_depth)
        d.add("call unit %+d", live.call_unit_depth - ck.call_unit_depth);
    if (live.shard_depth != ck.shard_depth)
        d.add("shard stack %+d", live.shard_depth - ck.shard_depth);
    if (live.shard_cycle_hook != ck.shard_cycle_hook) d.add("shard cycle hook");
    if (live.dma_exec_depth != ck.dma_exec_depth)
        d.add("DMA depth %+d", live.dma_exec_depth - ck.dma_exec_depth);
    if (live.host_store_depth != ck.host_store_depth)
        d.add("host store depth %+d", live.host_store_depth - ck.host_store_depth);
    if (live.interp_active != ck.interp_active) d.add("interpreter flag");
    if (live.precise != ck.precise) d.add("precise flag");
    if (live.exec_phase != ck.exec_phase)
        d.add("exec phase %d->%d", live.exec_phase, ck.exec_phase);
    if (live.ld_delay.armed != ck.ld_delay.armed) d.add("pending load");
    if (live.mod.entry_depth != ck.mod.entry_depth)
        d.add("mod entries %+d", live.mod.entry_depth - ck.mod.entry_depth);
    if (live.mod.plugin != ck.mod.plugin) d.add("mod owner");
    if (live.mod.cpu != ck.mod.cpu || live.mod.finished != ck.mod.finished)
        d.add("mod completion context");
    if (live.host_adapter_depth != ck.host_adapter_depth)
        d.add("host adapter depth %u->%u", ck.host_adapter_depth, live.host_adapter_depth);
    if (live.span_end != ck.span_end) d.add("guest span");
    return d.items;
}

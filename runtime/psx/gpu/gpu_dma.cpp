// GPU linked-list DMA. A node is a header word (bits 24-31 the packet words that follow, bits
// 0-23 the next node, 0xFFFFFF ending the chain) followed by its GP0 words. The walk costs one
// guest cycle per header and per word; the guest CPU is held at the channel start until the walk
// ends, so the guest sees the list drawn as soon as it would on the console. A chain that loops
// never ends, as on the console: after the node limit the CPU runs again beside the walk, which
// goes on until the program stops the channel.
#include "psx/gpu/gpu_dma.h"

#include "psx/gpu/gpu.h"
#include "psx/ports/mod_core_hooks.h"

#include "host_base/host_frame_count.h"
#include "platform/platform_clock.h"
#include "psx/core/psx_cycle_accounting.h"
#include "psx/core/psx_dma.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_mod_arenas.h"
#include "psx/geometry/ws_prepass.h"
#include "psx/trace/event_ring.h"
#include "psx/trace/host_gpu_timeline.h"
#include "psx_cycles.h"
#include "psx_guest_calls.h"
#include "psx_mod_plugin.h"

#include <algorithm>
#include <cstring>

GpuDmaRecord g_gpu_dma;

namespace {

constexpr uint32_t kEndOfList = 0xFFFFFF;
constexpr uint32_t kMadr2 = 0x1F8010A0;
constexpr uint32_t kChcr2 = 0x1F8010A8;

bool host_draw_set() {
    return g_gpu_dma.s_host_draw[0].size != 0 || g_gpu_dma.s_host_draw[1].size != 0;
}

// Range index whose view covers [address, address + 4), else -1. Most walks have no range set.
[[gnu::always_inline]] inline int host_range_of(uint32_t address) {
    if (!host_draw_set()) return -1;
    const uint32_t a = address & 0xFFFFFF;
    for (int i = 0; i < 2; ++i) {
        const GpuHostDrawRange& r = g_gpu_dma.s_host_draw[i];
        if (r.view && r.size >= 4 && a >= r.base && a - r.base <= r.size - 4) return i;
    }
    return -1;
}

uint32_t host_range_word(int range, uint32_t address) {
    uint32_t w = 0;
    std::memcpy(&w,
                g_gpu_dma.s_host_draw[range].view +
                    ((address & 0xFFFFFF) - g_gpu_dma.s_host_draw[range].base),
                4);
    return w;
}

uint32_t ll_resolve_address(void*, uint32_t address) {
    return psx_mod_gpu_dma_resolve_address(address);
}

// A word of the list: from a host draw range's view when one covers it, else from the bus.
[[gnu::always_inline]] inline uint32_t list_word(uint32_t address) {
    const int range = host_range_of(address);
    return range >= 0 ? host_range_word(range, address) : psx_read_word(address);
}

uint32_t ll_read_word(void*, uint32_t address) {
    return list_word(address);
}

void ll_observe_header(void*, uint32_t address, uint32_t header) {
    gpu_ws_validate_linked_list_header(address, header);
}

int ll_begin_node(void*, uint32_t address, uint32_t words) {
    gpu_ws_validate_linked_list_node(address, words);
    gpu_set_gp0_linked_list_node(address, words);
    return 1;
}

void ll_emit_word(void*, uint32_t address, uint32_t word) {
    gpu_set_gp0_source(address);
    gpu_write_gp0(word);
}

void note_walk_end() {
    const GpuLinkedList& w = g_gpu_dma.gpu_linked_list;
    g_gpu_dma.gpu_ot_stats.last_nodes = w.nodes_walked;
    g_gpu_dma.gpu_ot_stats.last_steps = w.steps;
    g_gpu_dma.gpu_ot_stats.last_cycles = psx_cycle_count - g_gpu_dma.gpu_ot_start_cycle;
    g_gpu_dma.gpu_ot_stats.max_nodes = std::max(g_gpu_dma.gpu_ot_stats.max_nodes, w.nodes_walked);
    g_gpu_dma.gpu_ot_stats.max_steps = std::max(g_gpu_dma.gpu_ot_stats.max_steps, w.steps);
    g_gpu_dma.gpu_ot_stats.max_cycles =
        std::max(g_gpu_dma.gpu_ot_stats.max_cycles, g_gpu_dma.gpu_ot_stats.last_cycles);
}

void ll_complete(void*, int faulted) {
    ++g_gpu_dma.gpu_ot_stats.walks_completed;
    note_walk_end();
    gpu_timeline_note(5, static_cast<int32_t>(g_gpu_dma.gpu_linked_list.nodes_walked),
                      static_cast<int32_t>(g_gpu_dma.gpu_linked_list.steps));
    dma_write(kMadr2, faulted ? g_gpu_dma.gpu_linked_list.node_addr : kEndOfList);
    gpu_ws_end_linked_list();
    complete_transfer(2);
}

// A walk's callbacks taken from a table, where any slot but read_word may be empty.
struct TableCalls {
    const GpuLinkedListOps* ops;
    void* ctx;
    uint32_t resolve(uint32_t address) const {
        return ops->resolve_address ? ops->resolve_address(ctx, address) : address;
    }
    uint32_t read(uint32_t address) const { return ops->read_word(ctx, address); }
    void observe(uint32_t address, uint32_t header) const {
        if (ops->observe_header) ops->observe_header(ctx, address, header);
    }
    bool begin(uint32_t address, uint32_t words) const {
        return ops->begin_node ? ops->begin_node(ctx, address, words) != 0 : true;
    }
    bool emits() const { return ops->emit_word != nullptr; }
    void emit(uint32_t address, uint32_t word) const { ops->emit_word(ctx, address, word); }
    void complete(int faulted) const {
        if (ops->complete) ops->complete(ctx, faulted);
    }
};

// Channel 2's walk: gpu_ll_ops called directly, as the device service steps it at every cycle.
struct ChannelCalls {
    static uint32_t resolve(uint32_t address) { return ll_resolve_address(nullptr, address); }
    static uint32_t read(uint32_t address) { return list_word(address); }
    static void observe(uint32_t address, uint32_t header) {
        ll_observe_header(nullptr, address, header);
    }
    static bool begin(uint32_t address, uint32_t words) {
        return ll_begin_node(nullptr, address, words) != 0;
    }
    static bool emits() { return true; }
    static void emit(uint32_t address, uint32_t word) { ll_emit_word(nullptr, address, word); }
    static void complete(int faulted) { ll_complete(nullptr, faulted); }
};

template <class Calls> void end_walk(GpuLinkedList* walk, const Calls& calls) {
    walk->active = 0;
    walk->phase = 0;
    walk->delay = 0;
    calls.complete(walk->fault);
}

// The node's next word to the GPU (when its words go there), counted.
template <class Calls>
[[gnu::always_inline]] inline void emit_next_word(GpuLinkedList* walk, const Calls& calls) {
    const uint32_t address = calls.resolve(walk->node_addr + 4 * walk->words_emitted + 4);
    if (walk->emit && calls.emits()) calls.emit(address, calls.read(address));
    ++walk->words_emitted;
    ++walk->steps;
}

// One step of the walk; returns the delay owed before the next one.
template <class Calls> uint32_t step(GpuLinkedList* walk, const Calls& calls) {
    switch (walk->phase) {
    case 1: {
        walk->node_addr = calls.resolve(walk->node_addr);
        const uint32_t header = calls.read(walk->node_addr);
        calls.observe(walk->node_addr, header);
        walk->node_words = header >> 24;
        walk->words_emitted = 0;
        walk->next_addr = header & kEndOfList;
        ++walk->nodes_walked;
        ++walk->steps;
        if (walk->node_words > 0) {
            walk->phase = 2;
            walk->emit = 1;
            return 0;
        }
        ++walk->ot_rank;
        walk->emit = calls.begin(walk->node_addr, 0);
        if (walk->next_addr == kEndOfList) {
            end_walk(walk, calls);
            return 0;
        }
        walk->node_addr = calls.resolve(walk->next_addr);
        return 1;
    }
    case 2:
        walk->emit = calls.begin(walk->node_addr, walk->node_words);
        walk->phase = 3;
        return 1;
    case 3: {
        emit_next_word(walk, calls);
        if (walk->words_emitted >= walk->node_words) {
            if (walk->next_addr == kEndOfList) {
                end_walk(walk, calls);
                return 1;
            }
            walk->phase = 1;
            walk->node_addr = calls.resolve(walk->next_addr);
        }
        return 1;
    }
    default:
        walk->fault = 1;
        end_walk(walk, calls);
        return 0;
    }
}

template <class Calls> void advance(GpuLinkedList* walk, uint32_t cycles, const Calls& calls) {
    if (cycles == 0 || !walk->active) return;
    if (cycles < walk->delay) {
        walk->delay -= cycles;
        return;
    }
    for (;;) {
        const uint32_t owed = walk->delay;
        walk->delay = 0;
        const uint32_t next = step(walk, calls);
        cycles -= owed;
        walk->delay = walk->active ? next : 0;
        if (!walk->active || (cycles == 0 && walk->delay != 0) || cycles < walk->delay) return;
    }
}

// Words of one GP0 packet judged from its first word, or 0 when the shortcut cannot size it.
uint32_t host_packet_words(uint32_t word) {
    const uint32_t op = word >> 24;
    if (op >= 0xE1 && op <= 0xE6) return 1;
    if (op < 0x20 || op > 0x3F) return 0;
    const uint32_t v = (op & 0x08) ? 4 : 3;
    return 1 + v + ((op & 0x04) ? v : 0) + ((op & 0x10) ? v - 1 : 0);
}

// Moves the current node of a host draw range through the walker without guest time; false when
// the node is not one the shortcut can take.
bool host_draw_shortcut() {
    GpuLinkedList& w = g_gpu_dma.gpu_linked_list;
    const uint32_t node = psx_mod_gpu_dma_resolve_address(w.node_addr);
    const int range = host_range_of(node);
    if (range < 0) return false;
    const GpuHostDrawRange& r = g_gpu_dma.s_host_draw[range];
    const uint32_t offset = (node & 0xFFFFFF) - r.base;
    const uint32_t header = host_range_word(range, node);
    const uint32_t n = header >> 24;
    if (static_cast<uint64_t>(offset) + 4ull * (n + 1) > r.size) return false;
    uint32_t i = 0;
    while (i < n) {
        const uint32_t words = host_packet_words(host_range_word(range, node + 4 * (i + 1)));
        if (words == 0) return false;
        i += words;
    }
    if (i != n) return false;
    const uint32_t before = w.steps;
    const uint32_t cycles = w.phase == 1 ? n + 1 : n - w.words_emitted;
    psx_devices_distance_forget(); // the walk moves on outside a pass
    dma_gpu_ll_advance(&w, cycles == 0 ? 1 : cycles, &gpu_ll_ops, nullptr);
    ++g_gpu_dma.s_host_draw_nodes;
    g_gpu_dma.s_host_draw_words += w.steps - before;
    return true;
}

// A running walk implies CHCR 2 bit 24: completion clears both, and a CHCR write clearing the bit
// cancels the walk. Reading CHCR here would count as a guest poll, so the walk stands for it.
bool channel_running() {
    return g_gpu_dma.gpu_linked_list.active && (dma_get_dpcr() & (1u << 11));
}

// The walk still holds the CPU: it runs, and it has not yet walked its node limit since the
// nodes counted at the hold's start.
bool walk_holds_cpu(const void* start_nodes) {
    const GpuLinkedList& w = g_gpu_dma.gpu_linked_list;
    return channel_running() &&
           w.nodes_walked - *static_cast<const uint32_t*>(start_nodes) < w.node_limit;
}

// Up to `room` cycles of a hold in which the walk is the DMA controller's only timed work, each
// at its own guest time: the controller's advance, whose guard channel_running() is while the
// walk holds the CPU, steps the walk alone. Ends after the cycle that lets the CPU go; returns
// the cycles passed.
uint32_t run_holding_walk(const void* start_nodes, uint32_t room) {
    GpuLinkedList* walk = &g_gpu_dma.gpu_linked_list;
    uint32_t n = 0;
    do {
        ++psx_cycle_count;
        ++n;
        if (walk->phase == 3 && walk->delay == 1 && walk->words_emitted + 1 < walk->node_words) {
            // A word of a packet short of its last, as the advance makes it: the node goes on,
            // and the next word is owed a cycle later.
            emit_next_word(walk, ChannelCalls{});
            if (!walk->active) walk->delay = 0;
        } else {
            advance(walk, 1, ChannelCalls{});
        }
    } while (walk_holds_cpu(start_nodes) && n < room);
    return n;
}

void hold_cpu() {
    const uint64_t start_cycle = psx_cycle_count;
    const uint64_t start_ticks = platform_clock_ticks();
    const uint32_t start_steps = g_gpu_dma.gpu_linked_list.steps;
    const uint32_t start_nodes = g_gpu_dma.gpu_linked_list.nodes_walked;
    uint32_t iterations = 0;
    while (walk_holds_cpu(&start_nodes)) {
        ++iterations;
        if (host_draw_set()) {
            if (host_draw_shortcut()) {
                if (!g_gpu_dma.gpu_linked_list.active) break;
                continue;
            }
        } else if (const uint32_t alone =
                       psx_pass_cycles_dma_alone(run_holding_walk, &start_nodes)) {
            // Every cycle of the run stands for the iteration that would have passed it: the walk
            // owes one cycle before each of its steps.
            iterations += alone - 1;
            continue;
        }
        const uint32_t steps_before = g_gpu_dma.gpu_linked_list.steps;
        psx_pass_cycles(dma_gpu_ll_cycles_to_event(&g_gpu_dma.gpu_linked_list));
        if (!g_gpu_dma.gpu_linked_list.active || g_gpu_dma.gpu_linked_list.steps == steps_before)
            break;
    }
    GpuHoldRecord& r = g_gpu_dma.s_hold_ring[g_gpu_dma.s_hold_seq % kGpuHoldRingSize];
    r.seq = g_gpu_dma.s_hold_seq++;
    r.start_cycle = start_cycle;
    const uint64_t cycles = psx_cycle_count - start_cycle;
    const uint64_t micros = platform_clock_ticks_to_us(platform_clock_ticks() - start_ticks);
    r.cycles = static_cast<uint32_t>(std::min<uint64_t>(cycles, 0xFFFFFFFF));
    r.steps = g_gpu_dma.gpu_linked_list.steps - start_steps;
    r.iterations = iterations;
    r.micros = static_cast<uint32_t>(std::min<uint64_t>(micros, 0xFFFFFFFF));
    r.frame = s_frame_count;
    r.store_pc = g_debug_last_store_pc;
    r.madr = dma_read(kMadr2);
    r.in_exception = psx_get_in_exception() ? 1 : 0;
    r.walk_active = g_gpu_dma.gpu_linked_list.active;
    ++g_gpu_dma.s_hold_stats.holds;
    g_gpu_dma.s_hold_stats.cycles += cycles;
    g_gpu_dma.s_hold_stats.micros += micros;
    g_gpu_dma.s_hold_stats.steps += r.steps;
    g_gpu_dma.s_hold_stats.iterations += iterations;
    if (r.in_exception) {
        ++g_gpu_dma.s_hold_stats.exception_holds;
        g_gpu_dma.s_hold_stats.exception_cycles += cycles;
        g_gpu_dma.s_hold_stats.exception_micros += micros;
    }
}

} // namespace

const GpuLinkedListOps gpu_ll_ops = {ll_resolve_address, ll_read_word, ll_observe_header,
                                     ll_begin_node,      ll_emit_word, ll_complete};

void dma_gpu_ll_start(GpuLinkedList* walk, uint32_t address, uint32_t node_limit) {
    *walk = GpuLinkedList{};
    walk->active = 1;
    walk->phase = 1;
    walk->start_addr = walk->node_addr = address;
    walk->delay = 1;
    walk->node_limit = node_limit;
    walk->ot_rank = -1;
}

void dma_gpu_ll_cancel(GpuLinkedList* walk) {
    *walk = GpuLinkedList{};
}

void dma_gpu_ll_advance(GpuLinkedList* walk, uint32_t cycles, const GpuLinkedListOps* ops,
                        void* ctx) {
    if (ops && ops->read_word) advance(walk, cycles, TableCalls{ops, ctx});
}

void dma_gpu_ll_channel_start(uint32_t madr) {
    g_gpu_dma.gpu_ot_stats.initiator_pc = g_dma_transfer.g_dma_initiator_pc;
    if (g_gpu_dma.gpu_linked_list.active) {
        ++g_gpu_dma.gpu_ot_stats.starts_while_running;
    } else {
        const uint32_t address = psx_mod_gpu_dma_resolve_address(madr);
        gpu_ws_begin_linked_list();
        gpu_ws_prepass_linked_list(address);
        dma_gpu_ll_start(&g_gpu_dma.gpu_linked_list, address, kGpuLinkedListNodeLimit);
        gpu_timeline_note(4, static_cast<int32_t>(address), 0);
        event_ring_record_aux(8, 2, dma_read(kChcr2));
        ++g_gpu_dma.gpu_ot_stats.walks_started;
        g_gpu_dma.gpu_ot_start_cycle = psx_cycle_count;
        g_gpu_dma.gpu_ot_polls_this_walk = 0;
    }
    if (g_cycle_accounting.g_psx_render_pass_active) {
        while (g_cycle_accounting.g_psx_render_pass_active && g_gpu_dma.gpu_linked_list.active)
            dma_gpu_ll_advance(&g_gpu_dma.gpu_linked_list, 0xFFFFFFFF, &gpu_ll_ops, nullptr);
    }
    if (psx_in_device_service || g_ls_replay_active || g_cycle_accounting.g_psx_guest_time_frozen)
        return;
    hold_cpu();
}

void dma_gpu_ll_channel_advance(uint32_t cycles) {
    advance(&g_gpu_dma.gpu_linked_list, cycles, ChannelCalls{});
}

void dma_gpu_ll_channel_cancel(uint32_t chcr) {
    if (!g_gpu_dma.gpu_linked_list.active) return;
    note_walk_end();
    GpuOtCancelRecord& c = g_gpu_dma.gpu_ot_stats.cancels[g_gpu_dma.gpu_ot_stats.cancel_count % 8];
    c.pc = g_debug_last_store_pc;
    c.chcr = chcr;
    c.nodes = g_gpu_dma.gpu_linked_list.nodes_walked;
    c.steps = g_gpu_dma.gpu_linked_list.steps;
    c.cycles =
        static_cast<uint32_t>(std::min<uint64_t>(g_gpu_dma.gpu_ot_stats.last_cycles, 0xFFFFFFFF));
    c.chcr_reads = g_gpu_dma.gpu_ot_polls_this_walk;
    ++g_gpu_dma.gpu_ot_stats.cancel_count;
    ++g_gpu_dma.gpu_ot_stats.walks_cancelled;
    gpu_ws_end_linked_list();
    dma_gpu_ll_cancel(&g_gpu_dma.gpu_linked_list);
}

void dma_gpu_ll_note_chcr_read() {
    ++g_gpu_dma.gpu_ot_stats.chcr_reads;
    if (g_gpu_dma.gpu_linked_list.active) {
        ++g_gpu_dma.gpu_ot_stats.chcr_reads_during_walk;
        ++g_gpu_dma.gpu_ot_polls_this_walk;
    }
}

int psx_mod_set_host_gpu_draw_range(uint32_t slot, uint32_t address, uint32_t bytes) {
    if (slot > 1 || address >= 0xC0000000 || mod_hooks().host_output_scope()) return 0;
    GpuHostDrawRange& r = g_gpu_dma.s_host_draw[slot];
    if (bytes == 0) {
        r = GpuHostDrawRange{address & 0xFFFFFF, 0, nullptr};
        return 1;
    }
    if ((address & 3) || (bytes & 3) || !psx_mod_gpu_dma_memory_contains(address, bytes)) return 0;
    const uint8_t* view = psx_mod_gpu_dma_read_view(address, bytes);
    if (!view) return 0;
    r = GpuHostDrawRange{address & 0xFFFFFF, bytes, view};
    return 1;
}

void dma_debug_host_draw(uint64_t* nodes, uint64_t* words) {
    if (nodes) *nodes = g_gpu_dma.s_host_draw_nodes;
    if (words) *words = g_gpu_dma.s_host_draw_words;
}

void dma_debug_get_gpu_ot_stats(GpuOtStats* out) {
    if (!out) return;
    *out = g_gpu_dma.gpu_ot_stats;
    out->walk_active = g_gpu_dma.gpu_linked_list.active;
    out->initiator_pc = g_dma_transfer.g_dma_initiator_pc;
}

const GpuHoldRecord* dma_debug_get_gpu_hold(GpuHoldStats* out, uint64_t* next_seq) {
    if (out) *out = g_gpu_dma.s_hold_stats;
    if (next_seq) *next_seq = g_gpu_dma.s_hold_seq;
    return g_gpu_dma.s_hold_ring;
}

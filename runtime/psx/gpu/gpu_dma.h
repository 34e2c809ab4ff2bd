// DMA channel 2 in linked-list mode: the walker that follows a chain of GPU packets (usually an
// ordering table) over guest time and feeds their words to GP0, the GPU's callbacks for it, the
// start of a walk with the hold of the guest CPU, cancellation and the walk statistics. The DMA
// controller owns the channel registers and calls these by name.
#pragma once

#include <cstdint>

// Walk state; these fields, in this order, are part of the DMA snapshot.
struct GpuLinkedList {
    uint8_t active;
    uint8_t phase; // 1 read the next header, 2 begin the node, 3 emit the next word
    uint8_t emit;  // the current node's words go to the GPU
    uint8_t fault; // stopped by an invalid phase
    uint32_t start_addr;
    uint32_t node_addr;
    uint32_t next_addr;
    uint32_t node_words;
    uint32_t words_emitted;
    uint32_t delay; // guest cycles owed before the next step
    uint32_t nodes_walked;
    uint32_t node_limit; // nodes the CPU is held for at the start
    uint32_t steps;
    int32_t ot_rank; // empty nodes passed, starting at -1
};

// Callbacks of a walk; a context value comes first. Any slot but read_word may be empty.
struct GpuLinkedListOps {
    uint32_t (*resolve_address)(void* ctx, uint32_t address);
    uint32_t (*read_word)(void* ctx, uint32_t address);
    void (*observe_header)(void* ctx, uint32_t address, uint32_t header);
    int (*begin_node)(void* ctx, uint32_t address, uint32_t words);
    void (*emit_word)(void* ctx, uint32_t address, uint32_t word);
    void (*complete)(void* ctx, int faulted);
};

inline constexpr uint32_t kGpuLinkedListNodeLimit = 0x40000;

extern const GpuLinkedListOps gpu_ll_ops;

// The walker on any record and callback table.
void dma_gpu_ll_start(GpuLinkedList* walk, uint32_t address, uint32_t node_limit);
void dma_gpu_ll_cancel(GpuLinkedList* walk);
// Cycles to the walk's next step, at least one; 0xFFFFFFFF while it does not run. Inline: the
// device service asks it on every pass of a walk.
inline uint32_t dma_gpu_ll_cycles_to_event(const GpuLinkedList* walk) {
    if (!walk->active) return 0xFFFFFFFF;
    return walk->delay > 1 ? walk->delay : 1;
}
void dma_gpu_ll_advance(GpuLinkedList* walk, uint32_t cycles, const GpuLinkedListOps* ops,
                        void* ctx);

// Channel 2 started in linked-list mode from RAM: begins a walk of gpu_linked_list at MADR (or
// counts a restart) and holds the guest CPU until it ends when time may pass here.
void dma_gpu_ll_channel_start(uint32_t madr);
// Channel 2 advanced by the DMA controller's cycles (CHCR bit 24 and DPCR bit 11 checked there).
void dma_gpu_ll_channel_advance(uint32_t cycles);
// A CHCR 2 write that cleared bit 24 while a walk ran.
void dma_gpu_ll_channel_cancel(uint32_t chcr);
// A guest read of channel 2's CHCR (counted in the statistics).
void dma_gpu_ll_note_chcr_read();

// Host draw ranges: ready-made packets in the mods' GPU-DMA arena read through a host view.
int psx_mod_set_host_gpu_draw_range(uint32_t slot, uint32_t address, uint32_t bytes);
void dma_debug_host_draw(uint64_t* nodes, uint64_t* words);

// Walk statistics, copied whole for the debug server.
struct GpuOtCancelRecord {
    uint32_t pc, chcr, nodes, steps, cycles, chcr_reads;
};
struct GpuOtStats {
    uint64_t walks_started;
    uint64_t starts_while_running;
    uint64_t walks_completed;
    uint64_t walks_cancelled;
    uint32_t last_nodes, max_nodes, last_steps, max_steps;
    uint64_t last_cycles, max_cycles;
    uint8_t walk_active;
    uint64_t chcr_reads;
    uint64_t chcr_reads_during_walk;
    uint32_t initiator_pc;
    uint32_t cancel_count;
    GpuOtCancelRecord cancels[8];
};
void dma_debug_get_gpu_ot_stats(GpuOtStats* out);

// CPU holds while a walk runs.
struct GpuHoldStats {
    uint64_t holds, cycles, micros, steps, iterations;
    uint64_t exception_holds, exception_cycles, exception_micros;
};
struct GpuHoldRecord {
    uint64_t seq;
    uint64_t start_cycle;
    uint32_t cycles, steps, iterations, micros, frame, store_pc, madr;
    uint8_t in_exception, walk_active;
};
inline constexpr uint32_t kGpuHoldRingSize = 4096;
// Copies the totals and returns the ring with the sequence number of the next record.
const GpuHoldRecord* dma_debug_get_gpu_hold(GpuHoldStats* out, uint64_t* next_seq);

// A mod's ready-made packets: where they lie in guest memory and the host's view of them.
struct GpuHostDrawRange {
    uint32_t base;
    uint32_t size;
    const uint8_t* view;
};

// The GPU's side of DMA channel 2: the linked-list walk, the mods' host draw ranges, and the walk
// and hold statistics with the ring of holds.
struct GpuDmaRecord {
    GpuLinkedList gpu_linked_list;
    GpuHostDrawRange s_host_draw[2];
    uint64_t s_host_draw_nodes = 0;
    uint64_t s_host_draw_words = 0;
    GpuOtStats gpu_ot_stats;
    uint64_t gpu_ot_start_cycle = 0;
    uint32_t gpu_ot_polls_this_walk = 0;
    GpuHoldStats s_hold_stats;
    GpuHoldRecord s_hold_ring[kGpuHoldRingSize];
    uint64_t s_hold_seq = 0;
};
extern GpuDmaRecord g_gpu_dma;

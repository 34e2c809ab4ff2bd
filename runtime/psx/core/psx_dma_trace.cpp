/*
 * Keeps the two diagnostic rings and the counters that index them. A counter grows by one per
 * stored record and is reduced modulo the ring size only to pick the slot, so a reader given the
 * ring and the counter can work out which records are still held. A CD-ROM transfer is first built
 * up in a single staging record through open, word and close in that order. It reaches its ring
 * only at close, and word and close do nothing while no record is open.
 */
#include "psx/core/psx_dma_trace.h"

#include "host_base/host_frame_count.h"
#include "platform/platform_pages.h"
#include "psx/cdrom/cdrom_debug.h"
#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_memory.h"
#include "psx_guest_calls.h"
#include "util/util_heap_table.h"

#include <cstring>

namespace {

// The DMA trace's record: its ring and the CD-ROM transfer history, both taken as the program
// starts, with their sequences and the transfer being recorded.
struct DmaTraceState {
    // The ring pointers are const and set once, so a pointer handed out by the getters stays the
    // same across clears.
    DmaTraceRecord* const dma_trace =
        heap_table_startup<DmaTraceRecord>(PSX_DMA_TRACE_SIZE, "DMA trace");
    uint64_t dma_trace_seq = 0;
    CdromDmaHistoryRecord* const cdrom_dma_history =
        heap_table_startup<CdromDmaHistoryRecord>(PSX_CDROM_DMA_HISTORY_SIZE, "CD-ROM DMA history");
    uint64_t cdrom_dma_history_seq = 0;
    CdromDmaHistoryRecord cdrom_dma_active_entry{};
    bool cdrom_dma_history_active = false;
};
DmaTraceState s_dma_trace;

} // namespace

void dma_trace_push(DmaTraceRecord record) {
    // The record comes by value, so these stamps replace whatever the caller left in the four
    // fields.
    record.seq = s_dma_trace.dma_trace_seq;
    record.frame = s_frame_count;
    record.func = g_dispatch.g_debug_current_func_addr;
    record.store_pc = g_debug_last_store_pc;
    // Once the ring is full the oldest record is overwritten: sequence 16384 lands in slot 0
    // again.
    s_dma_trace.dma_trace[s_dma_trace.dma_trace_seq % PSX_DMA_TRACE_SIZE] = record;
    ++s_dma_trace.dma_trace_seq;
}

uint64_t dma_debug_get_trace(const DmaTraceRecord** ring) {
    if (ring) *ring = s_dma_trace.dma_trace;
    return s_dma_trace.dma_trace_seq;
}

void dma_debug_clear_trace() {
    platform_zero_pages(s_dma_trace.dma_trace, PSX_DMA_TRACE_SIZE * sizeof(DmaTraceRecord));
    s_dma_trace.dma_trace_seq = 0;
}

void cdrom_dma_history_open(uint32_t ram_start, uint32_t words, uint32_t bcr, uint32_t chcr,
                            uint32_t dpcr, uint32_t dicr) {
    CdromDmaHistoryRecord& r = s_dma_trace.cdrom_dma_active_entry;
    // Opening over an unfinished record discards it, and the new one takes the same sequence
    // number, because the counter moves only at close.
    r = CdromDmaHistoryRecord{};
    r.seq = s_dma_trace.cdrom_dma_history_seq;
    r.frame_start = s_frame_count;
    r.ram_start = ram_start;
    r.ram_end = ram_start;
    r.words = words;
    r.bcr = bcr;
    r.chcr = chcr;
    r.dpcr = dpcr;
    r.dicr_start = dicr;
    r.istat_start = i_stat;
    r.func = g_dispatch.g_debug_current_func_addr;
    r.store_pc = g_debug_last_store_pc;
    // The drive is sampled here and again at close, so the two read positions show how far the
    // transfer moved through the sector buffer.
    CdromDebugSnapshot d{};
    cdrom_debug_snapshot(&d);
    r.lba = d.last_sector_lba;
    r.sector_size = d.sector_size;
    r.sector_read_pos_start = d.sector_read_pos;
    r.mode = d.mode_reg;
    r.sector_available_start = d.sector_available != 0 ? 1 : 0;
    s_dma_trace.cdrom_dma_history_active = true;
}

void cdrom_dma_history_word(uint32_t word) {
    if (!s_dma_trace.cdrom_dma_history_active) return;
    CdromDmaHistoryRecord& r = s_dma_trace.cdrom_dma_active_entry;
    ++r.moved;
    if (r.first_count < 16) r.first_words[r.first_count++] = word;
    // A full window drops its oldest word to make room. After 20 words, first_words holds words 0
    // to 15 and last_words holds words 4 to 19; up to 16 words, both hold the same data.
    if (r.last_count == 16) {
        std::memmove(r.last_words, r.last_words + 1, 15 * sizeof(uint32_t));
        r.last_count = 15;
    }
    r.last_words[r.last_count++] = word;
}

void cdrom_dma_history_close(uint32_t ram_end, uint32_t dicr, bool completed) {
    if (!s_dma_trace.cdrom_dma_history_active) return;
    CdromDmaHistoryRecord& r = s_dma_trace.cdrom_dma_active_entry;
    r.frame_end = s_frame_count;
    r.ram_end = ram_end;
    r.dicr_end = dicr;
    r.istat_end = i_stat;
    CdromDebugSnapshot d{};
    cdrom_debug_snapshot(&d);
    r.sector_read_pos_end = d.sector_read_pos;
    r.sector_available_end = d.sector_available != 0 ? 1 : 0;
    r.completed = completed ? 1 : 0;
    s_dma_trace.cdrom_dma_history[s_dma_trace.cdrom_dma_history_seq % PSX_CDROM_DMA_HISTORY_SIZE] =
        r;
    ++s_dma_trace.cdrom_dma_history_seq;
    s_dma_trace.cdrom_dma_history_active = false;
}

uint64_t dma_debug_get_cdrom_history(const CdromDmaHistoryRecord** ring) {
    if (ring) *ring = s_dma_trace.cdrom_dma_history;
    return s_dma_trace.cdrom_dma_history_seq;
}

void dma_debug_clear_cdrom_history() {
    platform_zero_pages(s_dma_trace.cdrom_dma_history,
                        PSX_CDROM_DMA_HISTORY_SIZE * sizeof(CdromDmaHistoryRecord));
    // A transfer open at this moment is dropped too: its remaining words and its close are ignored
    // until the next open.
    s_dma_trace.cdrom_dma_active_entry = CdromDmaHistoryRecord{};
    s_dma_trace.cdrom_dma_history_seq = 0;
    s_dma_trace.cdrom_dma_history_active = false;
}

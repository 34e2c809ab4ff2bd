// Diagnostic rings of the DMA controller for the debug server: a trace of DICR writes, channel
// starts and completions, and one record per CD-ROM transfer with the first and last words it
// moved. Both are fixed-size rings indexed by sequence number.
#pragma once

#include <cstdint>

constexpr uint32_t PSX_DMA_TRACE_KIND_DICR = 0x57;
constexpr uint32_t PSX_DMA_TRACE_KIND_START = 0x53;
constexpr uint32_t PSX_DMA_TRACE_KIND_COMPLETE = 0x43;
constexpr uint32_t PSX_DMA_TRACE_SIZE = 16384;
constexpr uint32_t PSX_CDROM_DMA_HISTORY_SIZE = 8192;

struct DmaTraceRecord {
    uint64_t seq;
    uint32_t frame;
    uint32_t kind;
    int32_t channel; // -1 for a DICR write
    uint32_t words;  // start: word count
    uint32_t address;
    uint32_t value;
    uint32_t mask;
    uint32_t madr;
    uint32_t bcr;
    uint32_t chcr;
    uint32_t dpcr;
    uint32_t dicr_before;
    uint32_t dicr_after;
    uint32_t istat_before;
    uint32_t istat_after;
    uint32_t func;
    uint32_t store_pc;
    uint8_t unused[4];
};
static_assert(sizeof(DmaTraceRecord) == 80);

struct CdromDmaHistoryRecord {
    uint64_t seq;
    uint32_t frame_start;
    uint32_t frame_end;
    uint32_t ram_start;
    uint32_t ram_end;
    uint32_t words;
    uint32_t moved;
    uint32_t bcr;
    uint32_t chcr;
    uint32_t dpcr;
    uint32_t dicr_start;
    uint32_t dicr_end;
    uint32_t istat_start;
    uint32_t istat_end;
    uint32_t func;
    uint32_t store_pc;
    // The drive: its last sector's LBA, the sector size, and the sector read position at the
    // start and at the end; its mode register at the start; whether sector data was waiting at
    // the start and at the end; and whether the transfer ran to its end (0: cancelled).
    int32_t lba;
    int32_t sector_size;
    int32_t sector_read_pos_start;
    int32_t sector_read_pos_end;
    uint8_t mode;
    uint8_t sector_available_start;
    uint8_t sector_available_end;
    uint8_t completed;
    uint8_t first_count;
    uint8_t last_count;
    uint8_t pad[2];
    uint32_t first_words[16];
    uint32_t last_words[16];
    uint8_t unused[4];
};
static_assert(sizeof(CdromDmaHistoryRecord) == 224);

// Appends a trace record; the sequence, frame, guest function and last store PC are stamped here.
void dma_trace_push(DmaTraceRecord record);
uint64_t dma_debug_get_trace(const DmaTraceRecord** ring);
void dma_debug_clear_trace();

// The open CD-ROM history record: opened at the start of a transfer, fed each word moved, and
// copied into the ring when the transfer completes or is cancelled.
void cdrom_dma_history_open(uint32_t ram_start, uint32_t words, uint32_t bcr, uint32_t chcr,
                            uint32_t dpcr, uint32_t dicr);
void cdrom_dma_history_word(uint32_t word);
void cdrom_dma_history_close(uint32_t ram_end, uint32_t dicr, bool completed);
uint64_t dma_debug_get_cdrom_history(const CdromDmaHistoryRecord** ring);
void dma_debug_clear_cdrom_history();

// DMA controller: seven channels with their registers, DPCR and DICR, transfers between guest
// RAM and the devices, completion interrupts (line 3) and the pacing of the slow channels
// (MDEC, CD-ROM) and of delayed completions against guest time.
#pragma once

#include <cstdint>

struct PsxDmaChannel {
    uint32_t madr;
    uint32_t bcr;
    uint32_t chcr;
};

// The CD read log's place and count: it lives for the session, no DMA reset clears it.
struct DmaCdLogProcess {
    uint16_t cd_dma_log_head;
    uint32_t cd_dma_log_total;
};

// The running transfer, beside the controller's registers (psx_device_state.h), which a power-on
// value-initialises: no DMA reset touches it.
struct DmaTransferRecord {
    int32_t g_dma_cur_ch = -1; // channel of the running transfer, -1 outside transfers
    uint32_t g_dma_cur_madr;
    uint32_t g_dma_cur_bcr;
    uint32_t g_dma_initiator_pc; // guest PC that started the running transfer (0 = none)
    DmaCdLogProcess process;
};

extern DmaTransferRecord g_dma_transfer;

constexpr uint32_t PSX_DMA_SNAPSHOT_BYTES = 253;

void dma_init();
// Ends a channel's transfer: busy bits cleared, its DICR flag and interrupt as enabled.
void complete_transfer(uint32_t channel);
int dma_gpu_linked_list_active();
uint32_t dma_read(uint32_t address);
void dma_write(uint32_t address, uint32_t value);
void dma_write_masked(uint32_t address, uint32_t value, uint32_t mask);
void dma_advance(uint32_t cycles);
uint32_t dma_cycles_to_internal_event();
// The same while timed work is known to be pending (psx_core_internal::dma_timed_work_pending).
uint32_t dma_timed_work_distance();
uint32_t dma_cycles_to_irq(uint32_t source_mask);
uint32_t dma_cycles_to_deliverable_irq(uint32_t source_mask);
uint32_t dma_get_dpcr();
uint32_t dma_get_dicr();
int dma_cdrom_transfer_active();

// The CD read log: {LBA, RAM address, length} of every CD-ROM transfer into RAM.
uint32_t cd_dma_log_get_total();
void cd_dma_log_get_entry(uint32_t index, int32_t* lba, uint32_t* address, uint32_t* length);

// Host copy of CD data into RAM as a CD-ROM DMA would make it (the mods' resident CD copy):
// address and length word aligned and inside RAM; false (nothing written) otherwise.
bool dma_host_cdrom_write(uint32_t address, const uint8_t* data, uint32_t length, int lba);

// Register and transfer state for the debug server. Per channel, busy means an asynchronous
// transfer is active or a completion is pending; words and cycles are the words left and the
// cycle credit of an active transfer, or the words and cycles left of a pending completion.
struct DmaDebugChannel {
    uint32_t madr;
    uint32_t bcr;
    uint32_t chcr;
    uint32_t busy;
    uint32_t words_left;
    uint32_t cycles;
};
struct DmaDebugState {
    uint32_t dpcr;
    uint32_t dicr; // with the computed master flag
    DmaDebugChannel channels[7];
};
void dma_debug_get_state(DmaDebugState* out);

uint32_t dma_snapshot_bytes();
void dma_snapshot_write(uint8_t* out);
bool dma_snapshot_read(const uint8_t* bytes, int size);

// Inert datashard recording: never recording.
#include "psx/core/psx_datashards.h"
#include "psx_cycles.h"

int32_t g_ds_recording = 0;

void ds_note_read(uint32_t, uint32_t) {}
void ds_note_write(uint32_t, uint32_t) {}
void ds_note_dma_write() {}
void ds_note_thread_switch() {}

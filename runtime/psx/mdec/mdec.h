// The MDEC video decompressor: two registers, three commands (decode macroblocks, set the
// quantisation tables, set the scale table), exact integer block decoding and colour conversion,
// and output drained by data-register reads or DMA channel 1 (input arrives on channel 0). A
// command runs to completion inside the write that delivers its last parameter.
#pragma once

#include <cstddef>
#include <cstdint>

struct MdecDebugState {
    uint32_t command;
    uint32_t expected_halfwords;
    uint32_t input_count;
    uint32_t output_size;
    uint32_t output_pos;
    uint32_t output_depth;
    uint32_t output_signed;
    uint32_t output_bit15;
    uint32_t busy;
    uint32_t input_full;
    uint32_t enable_dma_in;
    uint32_t enable_dma_out;
    uint32_t last_status;
    uint32_t decode_macroblocks;
    uint32_t decode_blocks;
    uint32_t decode_stop_reason;
    uint32_t decode_input_pos;
    uint32_t decode_input_end;
    uint32_t dma_in_words;
    uint32_t dma_out_words;
    uint32_t dma_read_underflows;
};

void mdec_init();
uint32_t mdec_read(uint32_t address);
void mdec_write(uint32_t address, uint32_t value);

int mdec_dma_write_ready();
int mdec_dma_read_ready();
void mdec_dma_write_word(uint32_t word);
uint32_t mdec_dma_write_words(const uint32_t* words, uint32_t count);
uint32_t mdec_dma_read_word();
uint32_t mdec_dma_read_words(uint32_t* out, uint32_t count);
void mdec_debug_dma_in_start(uint32_t channel);
void mdec_debug_dma_in_end(uint32_t channel, uint32_t words);
void mdec_debug_dma_out_start(uint32_t channel);
void mdec_debug_dma_out_end(uint32_t channel, uint32_t words);

uint32_t mdec_get_decode_count();
// 1 when the last colour decode lies no further back than span frames (plus half a frame).
int mdec_recently_active(uint32_t span);
// Cycles since the last colour decode; -1 when never or when the clock is behind it.
int64_t mdec_color_age_cycles();
void mdec_debug_get_state(MdecDebugState* out);
uint32_t mdec_debug_get_event_total();
uint32_t mdec_debug_copy_events(void* out, uint32_t max);
void mdec_debug_clear();

// The save-state section (version 2); an empty section (size 0) when it would not fit 32 bits.
size_t mdec_snapshot_bytes();
void mdec_snapshot_write(uint8_t* buffer);
int mdec_snapshot_validate(const uint8_t* data, size_t length);
int mdec_snapshot_read(const uint8_t* data, size_t length);

// The decoder state shared by the device and its snapshot section; only this library includes it.
#pragma once

#include <cstdint>
#include <vector>

namespace mdec_detail {

constexpr uint64_t COLOR_NEVER = static_cast<uint64_t>(-1000);

struct MdecState {
    uint32_t command = 0;
    uint32_t expected_halfwords = 0;
    uint32_t input_count = 0;
    std::vector<uint16_t> input; // size() is the capacity in halfwords
    std::vector<uint8_t> output; // size() is the capacity in bytes
    uint32_t output_size = 0;
    uint32_t output_pos = 0;
    uint8_t luma_table[64] = {};
    uint8_t color_table[64] = {};
    int16_t scale_table[64] = {};
    uint8_t output_bit15 = 0;
    uint8_t output_signed = 0;
    uint8_t output_depth = 0;
    uint8_t current_block = 0;
    uint8_t busy = 0;
    uint8_t input_full = 0;
    uint8_t enable_dma_in = 0;
    uint8_t enable_dma_out = 0;
    uint32_t last_status = 0;
    uint32_t decode_macroblocks = 0;
    uint32_t decode_blocks = 0;
    uint32_t decode_stop_reason = 0;
    uint32_t decode_input_pos = 0;
    uint32_t decode_input_end = 0;
    uint32_t dma_in_words = 0;
    uint32_t dma_out_words = 0;
    uint32_t dma_read_underflows = 0;
    // Cleared when the device starts, kept through a reset by the control port.
    struct SinceInit {
        uint32_t g_mdec_decode_count = 0;
        uint64_t mdec_last_color_decode_cycle = COLOR_NEVER;
    } since_init;
    struct Process {
        bool s_vector_ok = true; // the vector transform agreed with its definition at start-up
    } process;
};

extern MdecState mdec;

// Grow (never shrink) by doubling from the given start; false when memory runs out.
bool grow_input(uint32_t halfwords);
bool grow_output(uint32_t bytes);

} // namespace mdec_detail

// A strict DEFLATE decoder for package archive entries: the output size is fixed in advance and
// must be met exactly; every inconsistency fails.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace FenwarpV4 {

// A canonical Huffman code as per-length counts and the used symbols ordered by code.
struct DeflateHuffman {
    std::array<uint16_t, 16> counts{};
    std::vector<uint16_t> symbols;
};

// False for a length above 15, an empty code or an over-subscribed one; incomplete codes pass.
bool build_huffman(const std::vector<uint8_t>& lengths, DeflateHuffman& table);

// Decodes a raw DEFLATE stream into exactly `declared_size` bytes.
bool inflate_entry(const uint8_t* data, size_t size, size_t declared_size,
                   std::vector<uint8_t>& out);

} // namespace FenwarpV4

// The overlay code-generation configuration hash: one 32-bit value over exactly the game.toml
// members that change what the code generator emits, so native shards built for one
// configuration are never taken for another's. Printed as "gc%08x" in shard cache folder names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "config/config_game_config.h"

namespace FenwarpV4 {

// FNV-1a (32-bit prime) over a byte stream, started from a seed of its own.
class ConfigHash {
  public:
    void byte(uint8_t b) { state_ = (state_ ^ b) * 16777619u; }
    // ASCII bytes and a terminating 0 byte.
    void label(const char* text);
    // Four bytes, least significant first.
    void word(uint32_t value);
    void flag(bool value) { word(value ? 1u : 0u); }
    void count(size_t n) { word(static_cast<uint32_t>(n)); }
    // The label, then the list sorted ascending without repeats: its count and each value.
    void words(const char* text, const std::vector<uint32_t>& list);

    uint32_t value() const { return state_; }

  private:
    uint32_t state_ = 0x8FA669A6u;
};

uint32_t overlay_codegen_config_hash(const GameConfig& config);

} // namespace FenwarpV4

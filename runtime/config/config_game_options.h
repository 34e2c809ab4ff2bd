// game_options.toml: options of the game that live in guest RAM and whose values the runtime
// remembers across runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace FenwarpV4 {

struct GameOption {
    std::string name;
    uint32_t address = 0;
    int32_t size = 0; // bytes: 1 or 2
    uint32_t init_store_pc = 0;
    bool has_range = false;
    int64_t min = 0;
    int64_t max = 0;
};

struct GameOptions {
    std::vector<GameOption> options; // file order
};

// Reads the [[option]] entries. No file (or an empty path) gives no options; any invalid entry
// throws (std::runtime_error or the TOML library's exception) and nothing is returned.
GameOptions load_game_options(const std::filesystem::path& file);

} // namespace FenwarpV4

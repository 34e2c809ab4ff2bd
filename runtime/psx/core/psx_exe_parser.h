// Reads and checks a PS-X EXE image: the 2048-byte header and the program text the BIOS copies
// to RAM. Failures come back as an empty result or false plus one user-facing sentence; nothing
// here throws.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Fenwarp {

struct PS1ExeHeader {
    std::array<uint8_t, 2048> bytes{};

    // Little-endian 32-bit word at a byte offset of the header.
    uint32_t word(size_t offset) const;
    void set_word(size_t offset, uint32_t value);
    uint32_t entry_pc() const { return word(0x10); }
    uint32_t load_address() const { return word(0x18); }
    uint32_t text_size() const { return word(0x1C); }
    uint32_t bss_start() const { return word(0x28); }
    uint32_t bss_size() const { return word(0x2C); }
    uint32_t stack_base() const { return word(0x30); }
};

struct PS1Executable {
    PS1ExeHeader exe_header;
    std::vector<uint8_t> code;
    // Byte count of the analysis guard extension, 0 when the image carries none.
    uint32_t analysis_guard_bytes = 0;

    // Header checks plus the body against the header (text size, BSS placement).
    bool validate(std::string& error) const;
};

class PS1ExeParser {
  public:
    static std::optional<PS1Executable> parse_file(const std::filesystem::path& path,
                                                   std::string& error);
    static std::optional<PS1Executable> parse_buffer(const std::vector<uint8_t>& data,
                                                     std::string& error);
    // False with a sentence in `error` when the header cannot describe a loadable image; a true
    // result may still carry a warning.
    static bool validate_header(const PS1ExeHeader& header, std::string& error);
};

// The guard byte count of an image built with the analysis guard extension, else 0.
uint32_t decode_analysis_guard_bytes(const PS1ExeHeader& header, uint32_t text_size);
// Applies the static-analysis text bound of game.toml; a bound below the text size truncates it.
bool apply_static_analysis_bound(PS1Executable& exe, uint32_t bound, std::string& error);

} // namespace Fenwarp

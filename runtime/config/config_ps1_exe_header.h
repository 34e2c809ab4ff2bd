// Reads a PS-X EXE image: its 2048-byte header and the text that follows. Only the header
// checks that decide whether the image is usable are made here; the configuration loader needs
// no more than the header words and the success flag.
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
    uint32_t entry_pc() const { return word(0x10); }
    uint32_t load_address() const { return word(0x18); }
    uint32_t text_size() const { return word(0x1C); }
    uint32_t stack_base() const { return word(0x30); }
};

struct PS1Executable {
    PS1ExeHeader exe_header;
    std::vector<uint8_t> code;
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

} // namespace Fenwarp

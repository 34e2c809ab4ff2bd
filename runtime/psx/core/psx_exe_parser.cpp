/*
 * Turns a file or a memory buffer into a checked executable: the file path only loads the bytes,
 * and the buffer path checks the header, then the exact size, then the body against the header.
 * Each check relies on the ones before it, so their order matters. The static-analysis bound is a
 * separate later step that may cut an already parsed image, changing header and code together so
 * that they still agree.
 */
#include "psx/core/psx_exe_parser.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

namespace Fenwarp {

namespace {

constexpr size_t kHeaderBytes = 2048;
// The header plus one 4-byte instruction.
constexpr size_t kMinImageBytes = 2052;
// A power of two, which lets kRamBytes - 1 serve as an offset mask in the load region check.
constexpr uint32_t kRamBytes = 0x800000;
constexpr size_t kGuardMagicOffset = 0x7E0;
constexpr size_t kGuardCountOffset = 0x7E8;
constexpr uint32_t kGuardMaxBytes = 4096;

// The top three bits select the segment, and the mask demands that physical bits 23 to 28 are
// clear, which leaves offsets below 8 MiB. 0x807FFFFC passes; 0x80800000 fails on bit 23, and
// 0xC0000000 fails because it is in segment 6.
bool in_main_ram(uint32_t address) {
    const uint32_t segment = address >> 29;
    const bool mapped_segment = segment == 0 || segment == 4 || segment == 5;
    return mapped_segment && (address & 0x1F800000u) == 0;
}

const char* segment_name(uint32_t address) {
    switch (address >> 29) {
    case 4:
        return "KSEG0";
    case 5:
        return "KSEG1";
    default:
        return "KUSEG";
    }
}

} // namespace

// The offset is not checked here, so callers must keep it at 2044 or below.
uint32_t PS1ExeHeader::word(size_t offset) const {
    return static_cast<uint32_t>(bytes[offset]) | (static_cast<uint32_t>(bytes[offset + 1]) << 8) |
           (static_cast<uint32_t>(bytes[offset + 2]) << 16) |
           (static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

void PS1ExeHeader::set_word(size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

std::optional<PS1Executable> PS1ExeParser::parse_file(const std::filesystem::path& path,
                                                      std::string& error) {
    std::ifstream in(path, std::ios::binary);
    std::error_code ec;
    // Opening a directory as a stream can succeed on some platforms, hence the separate test. The
    // error_code overload keeps it from throwing.
    if (!in || std::filesystem::is_directory(path, ec)) {
        error = fmt::format("Failed to open file: {}", path.string());
        return std::nullopt;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff length = in.tellg();
    // tellg returns -1 on failure, which must be caught before the cast to size_t below would turn
    // it into a huge length.
    if (length < 0) {
        error = "Failed to read file";
        return std::nullopt;
    }
    if (static_cast<size_t>(length) < kMinImageBytes) {
        error = fmt::format("File too small: {} bytes (minimum 2052 bytes)", length);
        return std::nullopt;
    }
    std::vector<uint8_t> data(static_cast<size_t>(length), 0);
    in.seekg(0, std::ios::beg);
    if (!in.read(reinterpret_cast<char*>(data.data()), length)) {
        error = "Failed to read file";
        return std::nullopt;
    }
    return parse_buffer(data, error);
}

std::optional<PS1Executable> PS1ExeParser::parse_buffer(const std::vector<uint8_t>& data,
                                                        std::string& error) {
    if (data.size() < kMinImageBytes) {
        error = fmt::format("Buffer too small: {} bytes (minimum 2052 bytes)", data.size());
        return std::nullopt;
    }
    PS1Executable exe;
    std::memcpy(exe.exe_header.bytes.data(), data.data(), kHeaderBytes);
    if (!validate_header(exe.exe_header, error)) return std::nullopt;
    const uint32_t size = exe.exe_header.text_size();
    const uint64_t total = kHeaderBytes + static_cast<uint64_t>(size);
    // The size must match exactly, so trailing bytes are refused as well as missing ones: a text
    // size of 0x800 needs an image of exactly 4096 bytes.
    if (data.size() != total) {
        error =
            fmt::format("File size mismatch: header specifies {} bytes total (2048 + {}), got {}",
                        total, size, data.size());
        return std::nullopt;
    }
    exe.code.assign(data.begin() + kHeaderBytes, data.end());
    exe.analysis_guard_bytes = decode_analysis_guard_bytes(exe.exe_header, size);
    if (!exe.validate(error)) return std::nullopt;
    return exe;
}

bool PS1ExeParser::validate_header(const PS1ExeHeader& header, std::string& error) {
    if (std::memcmp(header.bytes.data(), "PS-X EXE", 8) != 0) {
        error = fmt::format("Invalid magic identifier. Expected 'PS-X EXE', got '{}'",
                            std::string(reinterpret_cast<const char*>(header.bytes.data()), 8));
        return false;
    }
    const uint32_t load = header.load_address();
    const uint32_t size = header.text_size();
    const uint32_t entry = header.entry_pc();
    if (!in_main_ram(load)) {
        error = fmt::format("Invalid load address 0x{:08X}. Must be in main RAM: KUSEG "
                            "0x00000000-0x007FFFFF, KSEG0 0x80000000-0x807FFFFF or KSEG1 "
                            "0xA0000000-0xA07FFFFF",
                            load);
        return false;
    }
    if (size == 0) {
        error = "Invalid file size: 0 bytes";
        return false;
    }
    if (size > kRamBytes) {
        error = fmt::format("Suspicious file size: {} bytes (> 8 MiB main-RAM window)", size);
        return false;
    }
    // The mask drops the segment bits, and the size is already limited to 8 MiB, so the 32-bit sum
    // cannot wrap. Loading 0x100000 bytes at 0x80700000 ends exactly at the limit and passes; one
    // more byte fails.
    if ((load & (kRamBytes - 1)) + size > kRamBytes) {
        const uint64_t end = static_cast<uint64_t>(load) + size;
        error = fmt::format("Load region overflows RAM: 0x{:08X}-0x{:08X} (beyond 0x{:08X})", load,
                            end, (load & 0xE0000000u) + kRamBytes);
        return false;
    }
    if (!in_main_ram(entry)) {
        error = fmt::format(
            "Invalid entry point 0x{:08X}. Must be in main RAM (KUSEG, KSEG0 or KSEG1)", entry);
        return false;
    }
    // The range test below compares full addresses, which only makes sense when both lie in the
    // same segment.
    if ((entry >> 29) != (load >> 29)) {
        error = fmt::format("Entry point 0x{:08X} ({}) and load address 0x{:08X} ({}) are in "
                            "different segments; an image has one link segment",
                            entry, segment_name(entry), load, segment_name(load));
        return false;
    }
    const uint64_t end = static_cast<uint64_t>(load) + size;
    // Only a warning: the text is set but the result stays true, so callers must judge success by
    // the return value and not by an empty error string.
    if (entry < load || entry >= end)
        error = fmt::format("Warning: Entry point 0x{:08X} is outside loaded range [0x{:08X}, "
                            "0x{:08X}). This may indicate overlay-based loading.",
                            entry, load, end);
    return true;
}

bool PS1Executable::validate(std::string& error) const {
    if (!PS1ExeParser::validate_header(exe_header, error)) return false;
    const uint32_t size = exe_header.text_size();
    if (code.size() != size) {
        error = fmt::format("Code data size mismatch: header specifies {} bytes, got {}", size,
                            code.size());
        return false;
    }
    const uint32_t bss_size = exe_header.bss_size();
    // With no BSS the start address is not looked at, so it may hold anything.
    if (bss_size == 0) return true;
    const uint32_t load = exe_header.load_address();
    const uint32_t bss = exe_header.bss_start();
    // Placement is compared on physical addresses, so a BSS named through KSEG1 is still matched
    // against text loaded through KSEG0. The full addresses serve only the messages.
    const uint32_t load_phys = load & 0x1FFFFFFFu;
    const uint32_t bss_phys = bss & 0x1FFFFFFFu;
    const uint64_t text_end_phys = static_cast<uint64_t>(load_phys) + size;
    const uint64_t bss_end = static_cast<uint64_t>(bss) + bss_size;
    const uint64_t text_end = static_cast<uint64_t>(load) + size;
    if (bss_phys >= text_end_phys) return true;
    if (bss_phys >= load_phys) {
        const size_t from = bss_phys - load_phys;
        // An overlap is accepted when the text from the BSS start to its end is already zero,
        // since clearing it changes nothing. With text at 0x80010000 of size 0x8000 and BSS at
        // 0x80017000, the last 0x1000 bytes are checked. The size check above keeps the start
        // offset inside the code.
        if (std::all_of(code.begin() + static_cast<std::ptrdiff_t>(from), code.end(),
                        [](uint8_t b) { return b == 0; }))
            return true;
        error = fmt::format(
            "BSS section [0x{:08X}, 0x{:08X}) overlaps non-zero code/data [0x{:08X}, 0x{:08X})",
            bss, bss_end, load, text_end);
        return false;
    }
    // A BSS starting below the load address is refused whatever its size.
    error = fmt::format("BSS section [0x{:08X}, 0x{:08X}) begins before code [0x{:08X}, 0x{:08X})",
                        bss, bss_end, load, text_end);
    return false;
}

uint32_t decode_analysis_guard_bytes(const PS1ExeHeader& header, uint32_t text_size) {
    if (std::memcmp(header.bytes.data() + kGuardMagicOffset, "FNWRGRD1", 8) != 0) return 0;
    const uint32_t guard = header.word(kGuardCountOffset);
    if (guard < 1 || guard > kGuardMaxBytes || guard % 4 != 0) return 0;
    // The text must hold the guard and at least one more instruction: a 4096-byte guard needs 4100
    // bytes of text.
    if (static_cast<uint64_t>(text_size) < static_cast<uint64_t>(guard) + 4) return 0;
    return guard;
}

bool apply_static_analysis_bound(PS1Executable& exe, uint32_t bound, std::string& error) {
    if (bound == 0) {
        error = "game.text_size must be nonzero";
        return false;
    }
    if (bound % 4 != 0) {
        error = fmt::format("game.text_size 0x{:X} is not instruction-aligned", bound);
        return false;
    }
    const uint32_t load = exe.exe_header.load_address();
    if (static_cast<uint64_t>(load & 0x1FFFFFFFu) + bound > kRamBytes) {
        error = fmt::format("game.text_size 0x{:X} extends past PS1 RAM", bound);
        return false;
    }
    const uint32_t size = exe.exe_header.text_size();
    const uint32_t entry = exe.exe_header.entry_pc();
    // The smaller of bound and size is used, so an entry point in the padding past the real text
    // does not count as covered.
    if (entry < load ||
        static_cast<uint64_t>(entry) >= static_cast<uint64_t>(load) + std::min(bound, size)) {
        error = fmt::format("game.text_size 0x{:X} excludes entry_pc 0x{:08X}", bound, entry);
        return false;
    }
    if (bound > size) {
        // A bound above the text size passes only as that size rounded up to 4 KiB: 0x1234 allows
        // 0x2000. The image is left as it is, without padding.
        const uint64_t page_rounded = (static_cast<uint64_t>(size) + 0xFFFu) & ~uint64_t{0xFFF};
        if (bound == page_rounded) return true;
        error = fmt::format("game.text_size 0x{:X} exceeds PS-X EXE size 0x{:X} and is not its "
                            "canonical page-rounded reservation",
                            bound, size);
        return false;
    }
    if (bound == size) return true;
    if (bound % 4096 != 0) {
        error = fmt::format("truncated game.text_size 0x{:X} must be 4 KiB page-aligned", bound);
        return false;
    }
    // Checked before anything is changed, so a failure leaves the executable untouched and the
    // resize below can only shrink the code.
    if (exe.code.size() != size) {
        error = fmt::format("cannot apply analysis bound: EXE payload is {} bytes, header is {}",
                            exe.code.size(), size);
        return false;
    }
    // The header word and the code are cut together, because validate() requires the two sizes to
    // be equal.
    exe.exe_header.set_word(0x1C, bound);
    exe.code.resize(bound);
    exe.analysis_guard_bytes = 0;
    return true;
}

} // namespace Fenwarp

// The PS-X EXE header read that the game.toml reader falls back on.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "psx/core/psx_exe_parser.h"
#include "support/test_support_files.h"

using Fenwarp::PS1ExeParser;

namespace {

// Builds small PS-X EXE images in memory and checks what the parser accepts, which message each
// refusal leaves, and how reading from disk fails. image() lays out a 2048-byte header with the
// magic text and three words, then a zero-filled body. The size word and the body length are
// separate arguments, so a header can disagree with the data that follows it.
std::vector<uint8_t> image(uint32_t entry, uint32_t load, uint32_t size, size_t body) {
    std::vector<uint8_t> data(2048 + body, 0);
    std::memcpy(data.data(), "PS-X EXE", 8);
    // Stores a word lowest byte first: 0x80010000 becomes 00 00 01 80.
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            data[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(0x10, entry);
    put(0x18, load);
    put(0x1C, size);
    return data;
}

} // namespace

TEST(ExeHeader, AcceptsAndRefuses) {
    // A plain success leaves the caller's string untouched, so old text in it says nothing about
    // the latest call.
    std::string error = "kept";
    auto exe = PS1ExeParser::parse_buffer(image(0x80010000u, 0x80010000u, 4, 4), error);
    ASSERT_TRUE(exe.has_value());
    EXPECT_EQ(error, "kept");
    EXPECT_EQ(exe->exe_header.load_address(), 0x80010000u);
    EXPECT_EQ(exe->code.size(), 4u);

    struct Case {
        std::vector<uint8_t> data;
        std::string message;
    };
    std::vector<uint8_t> bad_magic = image(0x80010000u, 0x80010000u, 4, 4);
    bad_magic[0] = 'X';
    // The minimum of 2052 bytes is the header plus one 4-byte word. 0x80800000 is the first
    // address past the KSEG0 window, and the last row promises 8 bytes of text but carries 4.
    const Case cases[] = {
        {std::vector<uint8_t>(2051, 0), "Buffer too small: 2051 bytes (minimum 2052 bytes)"},
        {bad_magic, "Invalid magic identifier. Expected 'PS-X EXE', got 'XS-X EXE'"},
        {image(0x80010000u, 0x80800000u, 4, 4),
         "Invalid load address 0x80800000. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, "
         "KSEG0 0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF"},
        {image(0xA0010000u, 0x80010000u, 4, 4),
         "Entry point 0xA0010000 (KSEG1) and load address 0x80010000 (KSEG0) are in different "
         "segments; an image has one link segment"},
        {image(0x80010000u, 0x80010000u, 8, 4),
         "File size mismatch: header specifies 2056 bytes total (2048 + 8), got 2052"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(PS1ExeParser::parse_buffer(c.data, error).has_value()) << c.message;
        EXPECT_EQ(error, c.message);
    }
    // The entry equals load address plus size, one past the last byte. Parsing still succeeds and
    // puts a warning in the string, so success must be judged by the returned value.
    EXPECT_TRUE(PS1ExeParser::parse_buffer(image(0x80010004u, 0x80010000u, 4, 4), error));
    EXPECT_EQ(error.rfind("Warning: Entry point 0x80010004 is outside loaded range", 0), 0u);
}

TEST(ExeHeader, ReadsFiles) {
    fenwarp_test::TempDir dir;
    std::string error;
    EXPECT_FALSE(PS1ExeParser::parse_file(dir / "none.exe", error).has_value());
    EXPECT_EQ(error, "Failed to open file: " + (dir / "none.exe").string());
    fenwarp_test::write_file(dir / "small.exe", std::string(100, 'x'));
    EXPECT_FALSE(PS1ExeParser::parse_file(dir / "small.exe", error).has_value());
    EXPECT_EQ(error, "File too small: 100 bytes (minimum 2052 bytes)");
    const std::vector<uint8_t> data = image(0x80010000u, 0x80010000u, 4, 4);
    // Building the string from the iterator range keeps the zero bytes, which a C string
    // conversion would cut at.
    fenwarp_test::write_file(dir / "ok.exe", std::string(data.begin(), data.end()));
    EXPECT_TRUE(PS1ExeParser::parse_file(dir / "ok.exe", error).has_value());
}

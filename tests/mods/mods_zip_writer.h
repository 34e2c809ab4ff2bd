// A small ZIP writer for archive fixtures: good archives and archives broken on purpose.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mods_test {

struct ZipFixtureEntry {
    std::string name;
    std::vector<uint8_t> data; // uncompressed content
    bool deflate = false;      // raw deflate through zlib, else stored
    uint16_t flags = 0;
    uint16_t method_override = 0; // non-zero: written as the method instead
    int64_t crc_override = -1;
    int64_t uncompressed_override = -1; // declared size instead of the real one
    int64_t compressed_override = -1;
    bool break_local_signature = false;
};

struct ZipFixture {
    std::vector<ZipFixtureEntry> entries;
    std::string comment;
    int64_t count_override = -1;
    std::vector<uint8_t> after_end; // bytes after the end record and its comment

    std::vector<uint8_t> bytes() const;
};

ZipFixtureEntry text_entry(const std::string& name, const std::string& text, bool deflate = false);

} // namespace mods_test

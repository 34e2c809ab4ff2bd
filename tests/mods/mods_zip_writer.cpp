/*
 * Builds a ZIP archive in memory from a list of entries, including deliberately inconsistent ones.
 * One pass over the entries writes each local header and payload to the output and collects the
 * matching central directory record in a second buffer, because that record needs the entry's
 * offset and must come after all payloads. The directory and the end record are then appended.
 * Override fields replace computed header values without changing the payload, and nothing checks
 * that the result is consistent.
 */
#include "mods_zip_writer.h"

#include <stdexcept>

#include <zlib.h>

namespace mods_test {

namespace {

// Negative window bits make zlib write a bare deflate stream without its own header and checksum,
// which is the form ZIP stores.
constexpr int kRawWindowBits = -15;
constexpr int kMemLevel = 8;

// ZIP numbers are little-endian, so the low byte goes first; bits above the lower 16 are dropped.
void u16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void u32(std::vector<uint8_t>& out, uint32_t v) {
    u16(out, v & 0xFFFF);
    u16(out, v >> 16);
}

std::vector<uint8_t> deflate_raw(const std::vector<uint8_t>& input) {
    z_stream s{};
    if (deflateInit2(&s, 9, Z_DEFLATED, kRawWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // deflateBound gives the worst-case size, so one deflate call with Z_FINISH can complete the
    // stream. The buffer is cut to the real length afterwards.
    std::vector<uint8_t> out(deflateBound(&s, input.size()));
    s.next_in = const_cast<uint8_t*>(input.data());
    s.avail_in = static_cast<uInt>(input.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

} // namespace

ZipFixtureEntry text_entry(const std::string& name, const std::string& text, bool deflate) {
    ZipFixtureEntry e;
    e.name = name;
    e.data.assign(text.begin(), text.end());
    e.deflate = deflate;
    return e;
}

std::vector<uint8_t> ZipFixture::bytes() const {
    std::vector<uint8_t> out;
    std::vector<uint8_t> directory;
    for (const ZipFixtureEntry& e : entries) {
        const std::vector<uint8_t> payload = e.deflate ? deflate_raw(e.data) : e.data;
        // Zero means no override here, so method 0 cannot be forced on a deflated entry. The other
        // overrides treat negative as unset and can force a zero.
        const uint32_t method = e.method_override ? e.method_override : (e.deflate ? 8 : 0);
        // The checksum covers the original data, not the compressed payload, as ZIP requires.
        const uint32_t crc =
            e.crc_override >= 0
                ? static_cast<uint32_t>(e.crc_override)
                : static_cast<uint32_t>(crc32(0, e.data.data(), static_cast<uInt>(e.data.size())));
        const uint32_t usize = e.uncompressed_override >= 0
                                   ? static_cast<uint32_t>(e.uncompressed_override)
                                   : static_cast<uint32_t>(e.data.size());
        const uint32_t csize = e.compressed_override >= 0
                                   ? static_cast<uint32_t>(e.compressed_override)
                                   : static_cast<uint32_t>(payload.size());
        // Taken before the header is written, so it points at this entry's local signature.
        const uint32_t offset = static_cast<uint32_t>(out.size());
        u32(out, e.break_local_signature ? 0x04034B51 : 0x04034B50);
        u16(out, 20);
        u16(out, e.flags);
        u16(out, method);
        u32(out, 0);
        u32(out, crc);
        u32(out, csize);
        u32(out, usize);
        u16(out, static_cast<uint32_t>(e.name.size()));
        u16(out, 0);
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.insert(out.end(), payload.begin(), payload.end());

        // The directory repeats the overridden values, but its signature stays correct even when
        // the local one is broken.
        u32(directory, 0x02014B50);
        u16(directory, 20);
        u16(directory, 20);
        u16(directory, e.flags);
        u16(directory, method);
        u32(directory, 0);
        u32(directory, crc);
        u32(directory, csize);
        u32(directory, usize);
        u16(directory, static_cast<uint32_t>(e.name.size()));
        u16(directory, 0);
        u16(directory, 0);
        u16(directory, 0);
        u16(directory, 0);
        u32(directory, 0);
        u32(directory, offset);
        directory.insert(directory.end(), e.name.begin(), e.name.end());
    }
    // Must be read before the directory is appended, or it would point past its start.
    const uint32_t directory_offset = static_cast<uint32_t>(out.size());
    out.insert(out.end(), directory.begin(), directory.end());
    // An override changes only the two counts in the end record; the directory still holds every
    // entry.
    const uint32_t count = count_override >= 0 ? static_cast<uint32_t>(count_override)
                                               : static_cast<uint32_t>(entries.size());
    u32(out, 0x06054B50);
    u16(out, 0);
    u16(out, 0);
    u16(out, count);
    u16(out, count);
    u32(out, static_cast<uint32_t>(directory.size()));
    u32(out, directory_offset);
    u16(out, static_cast<uint32_t>(comment.size()));
    out.insert(out.end(), comment.begin(), comment.end());
    // These bytes are not included in the comment length, so they sit behind the archive's
    // declared end.
    out.insert(out.end(), after_end.begin(), after_end.end());
    return out;
}

} // namespace mods_test

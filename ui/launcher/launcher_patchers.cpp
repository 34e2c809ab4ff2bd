/*
 * Applies IPS, IPS32 and BPS patches to a source image held in memory, and provides the file
 * reading and path naming that go with it. rom_patch_apply chooses the format by the leading
 * magic. The IPS path overwrites ranges in a growing copy of the source, while the BPS path
 * assembles a target of declared size from pieces of the source, the patch and the target itself.
 * Results are built in a local vector and moved to the caller's only after the last check, so a
 * failed call leaves that vector empty. Nothing is kept between calls.
 */
#include "launcher/launcher_patchers.h"

#include "launcher/launcher_file.h"
#include "launcher/launcher_hashes.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <sys/stat.h>

namespace {

constexpr std::string_view kIpsMagic = "PATCH";
constexpr std::string_view kIps32Magic = "IPS32";
constexpr std::string_view kBpsMagic = "BPS1";
constexpr std::string_view kIpsEnd = "EOF";
constexpr std::string_view kIps32End = "EEOF";
constexpr size_t kMagicBytes = 5;  // "PATCH" and "IPS32"; records start after it
constexpr size_t kMinIpsBytes = 8; // header and terminator
constexpr size_t kMinIps32Bytes = 9;
constexpr size_t kIpsOffsetBytes = 3;
constexpr size_t kIps32OffsetBytes = 4;
constexpr size_t kRecordSizeBytes = 2;
constexpr size_t kRunBytes = 3; // count and fill byte
// The 4-byte magic, three header numbers of at least one byte each and the 12-byte footer.
constexpr size_t kMinBpsBytes = 19;
constexpr size_t kBpsFooterBytes = 12; // source, target and patch CRC-32
constexpr size_t kCrcBytes = 4;
constexpr int kBpsNumberMaxBytes = 10;
constexpr size_t kEmptySourceCapacity = 4096;
constexpr size_t kExtensionLimit = 13;
constexpr const char* kDefaultExtension = ".rom";
constexpr std::string_view kMsu1Infix = ".msu1";
constexpr size_t kReadChunkBytes = 65536;

// The size test comes first, so memcmp does not read past the end of short data.
bool starts_with(const uint8_t* data, size_t size, std::string_view magic) {
    return size >= magic.size() && std::memcmp(data, magic.data(), magic.size()) == 0;
}

// Most significant byte first: 01 02 03 gives 0x010203. With n at most 8 nothing is shifted out.
uint64_t read_be(const uint8_t* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

// Each byte is widened before its shift, because a byte promoted to int and shifted by 24 could
// reach the sign bit.
uint32_t read_le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Makes room for [offset, offset + count): the gap up to it reads as zeros. False past the cap
// or when memory runs out.
bool ensure_end(std::vector<uint8_t>& buf, uint64_t offset, uint64_t count) {
    const uint64_t end = offset + count; // both below 2^33: no wrap
    if (end > kPatchOutputCap) return false;
    if (end <= buf.size()) return true;
    try {
        buf.resize(static_cast<size_t>(end), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// One BPS number: at most ten bytes, none of them in the footer; false past 64 bits.
bool bps_number(const uint8_t* patch, size_t body_end, size_t& pos, uint64_t& value) {
    // Seven bits per byte, lowest group first, and the high bit marks the last byte. Each
    // continuation also adds the new shift, so no value has two encodings: 80 is 0, FF is 127, and
    // 00 80 is 128 (0, plus 128 for the continuation, plus 0).
    uint64_t data = 0;
    uint64_t shift = 1;
    for (int i = 0; i < kBpsNumberMaxBytes; ++i) {
        if (pos >= body_end) return false;
        const uint8_t x = patch[pos++];
        uint64_t part = 0;
        // The builtins report wraparound, so an oversized number is refused instead of turning
        // into a small one that would pass the later range checks.
        if (__builtin_mul_overflow(static_cast<uint64_t>(x & 0x7F), shift, &part) ||
            __builtin_add_overflow(data, part, &data))
            return false;
        if (x & 0x80) {
            value = data;
            return true;
        }
        if (__builtin_mul_overflow(shift, uint64_t{128}, &shift) ||
            __builtin_add_overflow(data, shift, &data))
            return false;
    }
    return false;
}

// Moves a relative cursor by a BPS signed offset (lowest bit the sign); false on overflow.
bool bps_move(const uint8_t* patch, size_t body_end, size_t& pos, int64_t& cursor) {
    // A decoded 5 is binary 101: magnitude 2 with the sign bit set, so the cursor moves back by 2.
    // A decoded 4 moves it forward by 2. The cursor may turn negative here; the caller checks its
    // range.
    uint64_t data = 0;
    if (!bps_number(patch, body_end, pos, data)) return false;
    const int64_t magnitude = static_cast<int64_t>(data >> 1);
    return !(data & 1 ? __builtin_sub_overflow(cursor, magnitude, &cursor)
                      : __builtin_add_overflow(cursor, magnitude, &cursor));
}

enum BpsAction : uint64_t { kSourceRead = 0, kTargetRead = 1, kSourceCopy = 2, kTargetCopy = 3 };

// Runs the action list up to the footer, filling the target from front to back. The target must
// already have its final size. The two copy cursors are separate and persist from one action to
// the next. Bytes that no action reaches stay zero, and the target checksum in bps_apply then
// judges the result.
bool bps_actions(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t& pos,
                 size_t body_end, std::vector<uint8_t>& target) {
    size_t written = 0;
    int64_t source_rel = 0;
    int64_t target_rel = 0;
    while (pos < body_end) {
        uint64_t data = 0;
        if (!bps_number(patch, body_end, pos, data)) return false;
        // The low two bits choose the action and the rest is the length minus one: 13 is binary
        // 1101, so action 1 with length 4.
        const uint64_t length = (data >> 2) + 1;
        // Comparing with the space left, not with written + length, avoids a sum that could wrap.
        // Once this passes, the additions below stay within the target's size.
        if (length > target.size() - written) return false;
        switch (data & 3) {
        // Copies from the same position in the source as the one being written, without moving
        // source_rel.
        case kSourceRead:
            if (written + length > source_size) return false;
            std::memcpy(target.data() + written, source + written, length);
            break;
        case kTargetRead:
            if (length > body_end - pos) return false;
            std::memcpy(target.data() + written, patch + pos, length);
            pos += length;
            break;
        case kSourceCopy:
            // The order matters: the sign is tested before the cast to unsigned, and the cursor is
            // held within source_size before the subtraction, which would otherwise wrap.
            if (!bps_move(patch, body_end, pos, source_rel) || source_rel < 0 ||
                static_cast<uint64_t>(source_rel) > source_size ||
                length > source_size - static_cast<uint64_t>(source_rel))
                return false;
            std::memcpy(target.data() + written, source + source_rel, length);
            source_rel += static_cast<int64_t>(length);
            break;
        default: // kTargetCopy: byte by byte, so an overlapping copy repeats what it wrote
            // Only the start has to lie in the written part. With written = 4, a cursor of 3 and
            // length 3, byte 3 is repeated into 4, 5 and 6, since each read stays one byte behind
            // its write.
            if (!bps_move(patch, body_end, pos, target_rel) || target_rel < 0 ||
                static_cast<uint64_t>(target_rel) >= written)
                return false;
            for (uint64_t i = 0; i < length; ++i)
                target[written + i] = target[static_cast<size_t>(target_rel) + i];
            target_rel += static_cast<int64_t>(length);
            break;
        }
        written += length;
    }
    return pos == body_end;
}

} // namespace

// Looks at the magic only. Minimum sizes and contents are left to the apply functions, so a
// recognised format can still be refused there.
int ips_detect_format(const uint8_t* data, size_t size) {
    if (data == nullptr) return kPatchUnknown;
    if (size > kCrcBytes && starts_with(data, size, kIpsMagic)) return kPatchIps;
    if (size > kCrcBytes && starts_with(data, size, kIps32Magic)) return kPatchIps32;
    if (starts_with(data, size, kBpsMagic)) return kPatchBps;
    return kPatchUnknown;
}

bool rom_patch_apply(const uint8_t* source, size_t source_size, const uint8_t* patch,
                     size_t patch_size, std::vector<uint8_t>* out) {
    if (ips_detect_format(patch, patch_size) == kPatchBps)
        return bps_apply(source, source_size, patch, patch_size, out);
    // Unknown formats end up here as well; ips_apply finds no matching magic, clears *out and
    // returns false.
    return ips_apply(source, source_size, patch, patch_size, out);
}

// Neither the source nor the patch may lie in the storage of *out, because that vector is cleared
// before they are read.
bool ips_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
               std::vector<uint8_t>* out) {
    if (out == nullptr) return false;
    out->clear();
    if (patch == nullptr || patch_size <= kCrcBytes || (source_size > 0 && source == nullptr) ||
        source_size > kPatchOutputCap)
        return false;
    size_t offset_bytes = 0;
    std::string_view terminator;
    if (starts_with(patch, patch_size, kIpsMagic) && patch_size >= kMinIpsBytes) {
        offset_bytes = kIpsOffsetBytes;
        terminator = kIpsEnd;
    } else if (starts_with(patch, patch_size, kIps32Magic) && patch_size >= kMinIps32Bytes) {
        offset_bytes = kIps32OffsetBytes;
        terminator = kIps32End;
    } else {
        return false;
    }
    std::vector<uint8_t> buf;
    try {
        // Reserving and copying both allocate, so both sit inside the try and a shortage of memory
        // becomes a false result.
        buf.reserve(source_size ? source_size : kEmptySourceCapacity);
        buf.assign(source, source + source_size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    size_t pos = kMagicBytes;
    // Each step below checks the bytes left before it advances, so pos stays within patch_size and
    // this subtraction cannot wrap. A patch that stops without its terminator is accepted if fewer
    // bytes remain than an offset needs.
    while (patch_size - pos >= offset_bytes) {
        // Tested before the bytes are read as an offset, so a record whose offset spells the
        // terminator ends the patch. Whatever follows the terminator is not read.
        if (starts_with(patch + pos, patch_size - pos, terminator)) break;
        const uint64_t offset = read_be(patch + pos, offset_bytes);
        pos += offset_bytes;
        if (patch_size - pos < kRecordSizeBytes) return false;
        const size_t size = static_cast<size_t>(read_be(patch + pos, kRecordSizeBytes));
        pos += kRecordSizeBytes;
        // A nonzero size means literal data: 00 01 00, 00 02, AA BB writes AA BB at offset 256.
        if (size > 0) {
            if (patch_size - pos < size || !ensure_end(buf, offset, size)) return false;
            std::memcpy(buf.data() + offset, patch + pos, size);
            pos += size;
        } else {
            // Size zero means a run: 00 00 10, 00 00, 00 20, FF fills 32 bytes from offset 16 with
            // FF.
            if (patch_size - pos < kRunBytes) return false;
            const size_t count = static_cast<size_t>(read_be(patch + pos, kRecordSizeBytes));
            const uint8_t fill = patch[pos + kRecordSizeBytes];
            pos += kRunBytes;
            if (!ensure_end(buf, offset, count)) return false;
            std::memset(buf.data() + offset, fill, count);
        }
    }
    *out = std::move(buf);
    return true;
}

// Checks the patch's own checksum and the source's before decoding, and the target's after
// building it. As in ips_apply, the inputs must not lie in *out.
bool bps_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
               std::vector<uint8_t>* out) {
    if (out == nullptr) return false;
    out->clear();
    if (patch == nullptr || patch_size < kMinBpsBytes ||
        !starts_with(patch, patch_size, kBpsMagic) || (source_size > 0 && source == nullptr))
        return false;
    const size_t body_end = patch_size - kBpsFooterBytes;
    const uint8_t* footer = patch + body_end;
    // The patch checksum covers everything except its own four bytes at the end, including the
    // other two checksums.
    if (recompui_crc32_compute(patch, patch_size - kCrcBytes) !=
            read_le32(footer + 2 * kCrcBytes) ||
        recompui_crc32_compute(source, source_size) != read_le32(footer))
        return false;
    size_t pos = kBpsMagic.size();
    uint64_t header_source = 0;
    uint64_t target_size = 0;
    uint64_t metadata = 0;
    // The numbers must be read in this order because each one advances pos. The metadata length is
    // held to the bytes before the footer so that skipping it cannot pass body_end, and the target
    // size is capped before it is used to allocate.
    if (!bps_number(patch, body_end, pos, header_source) ||
        !bps_number(patch, body_end, pos, target_size) ||
        !bps_number(patch, body_end, pos, metadata) || header_source != source_size ||
        metadata > body_end - pos || target_size > kPatchOutputCap)
        return false;
    pos += metadata;
    std::vector<uint8_t> target;
    try {
        target.resize(static_cast<size_t>(target_size), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!bps_actions(source, source_size, patch, pos, body_end, target) ||
        recompui_crc32_compute(target.data(), target.size()) != read_le32(footer + kCrcBytes))
        return false;
    *out = std::move(target);
    return true;
}

// Accepts regular files only, up to kPatchOutputCap. The size from fstat serves as an early
// refusal and a reservation; what counts is the number of bytes actually read.
bool lm_read_whole_file(const char* path, std::vector<uint8_t>* out) {
    if (out == nullptr) return false;
    out->clear();
    if (path == nullptr || path[0] == '\0') return false;
    LauncherFile f = launcher_file_open(path, "rb");
    struct stat st {};
    if (!f || ::fstat(fileno(f.get()), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_size) > kPatchOutputCap)
        return false;
    std::vector<uint8_t> buf;
    try {
        buf.reserve(static_cast<size_t>(st.st_size));
        uint8_t chunk[kReadChunkBytes];
        size_t got = 0;
        while ((got = std::fread(chunk, 1, sizeof chunk, f.get())) > 0) {
            if (buf.size() + got > kPatchOutputCap) return false; // it grew while being read
            buf.insert(buf.end(), chunk, chunk + got);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    // fread returns 0 both at the end of the file and on an error, so the two are told apart here,
    // before a partial buffer could be handed out.
    if (std::ferror(f.get())) return false;
    *out = std::move(buf);
    return true;
}

namespace {

// The file name's last '.', or null when the name has none.
const char* name_dot(const char* path) {
    // Searching from the last separator keeps a dot in a folder name out of it: "a.b/game" gives
    // null. The result points into path.
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return std::strrchr(name, '.');
}

} // namespace

// Returns a pointer into path or to a constant, so it is valid only as long as path is. The length
// limit includes the dot, which allows up to 11 characters after it; longer endings get the
// default.
const char* lm_path_extension(const char* path) {
    if (path == nullptr) return kDefaultExtension;
    const char* dot = name_dot(path);
    return dot != nullptr && std::strlen(dot) < kExtensionLimit ? dot : kDefaultExtension;
}

// Puts the infix ahead of the extension: "/roms/game.sfc" becomes "/roms/game.msu1.sfc", and a
// name without a dot gets it at the end. out must not be the same buffer as path, since it is
// emptied first.
bool lm_msu1_target_path(const char* path, char* out, size_t out_size) {
    if (out == nullptr || out_size == 0) return false;
    out[0] = '\0';
    if (path == nullptr) return false;
    const char* dot = name_dot(path);
    const int stem = static_cast<int>(dot ? dot - path : std::strlen(path));
    const char* extension = dot ? dot : "";
    const int n = std::snprintf(out, out_size, "%.*s%.*s%s", stem, path,
                                static_cast<int>(kMsu1Infix.size()), kMsu1Infix.data(), extension);
    // snprintf returns the length the full text needs, so a value of out_size or more means it was
    // cut. A cut path would name another file, so the buffer is emptied instead.
    if (n < 0 || static_cast<size_t>(n) >= out_size) {
        out[0] = '\0';
        return false;
    }
    return true;
}

/*
 * Turns the two pack files, already read into memory, into a list of folder names and a checked
 * movie index. The index is refused as a whole at the first broken rule, so the lookup can use its
 * counts, grid sizes and LBA order without testing them again. Nothing here opens files or keeps
 * state.
 */
#include "psx/content/fmv_hd_index.h"

#include "content/content_file.h"
#include "util/psx_le.h"

#include <cstring>

namespace {

constexpr size_t kMagicSize = 8;
constexpr size_t kHeaderV2 = 56;
constexpr size_t kHeaderV3 = 64;
constexpr uint32_t kFingerprintMax = 64;
constexpr uint32_t kPerSourceMax = (1u << 30) - 1;
// Lies 32 below the largest int32_t, so HD frame numbers, and those numbers plus the prefetch of
// 28, fit an int.
constexpr uint64_t kHdFramesMax = 0x7FFFFFDF;
constexpr uint32_t kSizeMax = 8192;
constexpr int32_t kCropPosMax = 8192;
constexpr uint32_t kLbaMax = 1u << 30;

uint32_t u32_at(const uint8_t* data, size_t offset) {
    return psx_get_le32(data + offset);
}
int32_t i32_at(const uint8_t* data, size_t offset) {
    return static_cast<int32_t>(u32_at(data, offset));
}

} // namespace

std::vector<std::string> fmv_hd_parse_list(const std::string& text) {
    std::vector<std::string> names;
    size_t start = 0;
    // CR and LF each end a line, so "a\r\nb" gives "a", an empty line that is dropped, and "b". A
    // last line without an ending counts too, as `end` then becomes the text size.
    while (start <= text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty() || line[0] == '#' || line.find_first_of("/\\:") != std::string::npos ||
            line == "." || line == "..")
            continue;
        names.push_back(line);
    }
    return names;
}

bool fmv_hd_parse_index(const uint8_t* data, size_t size, bool legacy, FmvHdIndex& out) {
    // After a false return `out` may be partly filled and must not be used.
    out = FmvHdIndex{};
    if (data == nullptr || size < kHeaderV2) return false;
    if (std::memcmp(data, "FMVHD003", kMagicSize) == 0)
        out.v3 = true;
    else if (!legacy || std::memcmp(data, "FMVHD002", kMagicSize) != 0)
        return false;
    const size_t header = out.v3 ? kHeaderV3 : kHeaderV2;
    if (size < header) return false;
    out.frames = u32_at(data, 8);
    out.fp_w = u32_at(data, 12);
    out.fp_h = u32_at(data, 16);
    out.per_source = u32_at(data, 20);
    out.rate_num = u32_at(data, 24);
    out.rate_den = u32_at(data, 28);
    out.crop_w = u32_at(data, 32);
    out.crop_h = u32_at(data, 36);
    out.ref_w = u32_at(data, 40);
    out.ref_h = u32_at(data, 44);
    out.crop_x = i32_at(data, 48);
    out.crop_y = i32_at(data, 52);
    if (out.v3) {
        out.lba_first = i32_at(data, 56);
        out.lba_last = i32_at(data, 60);
    }
    const bool header_ok =
        out.frames != 0 && out.fp_w >= 1 && out.fp_w <= kFingerprintMax && out.fp_h >= 1 &&
        out.fp_h <= kFingerprintMax && out.per_source >= 1 && out.per_source <= kPerSourceMax &&
        static_cast<uint64_t>(out.frames) * out.per_source <= kHdFramesMax &&
        out.crop_w <= kSizeMax && out.crop_h <= kSizeMax && out.ref_w <= kSizeMax &&
        out.ref_h <= kSizeMax && out.crop_x >= -1 && out.crop_x <= kCropPosMax &&
        out.crop_y >= -1 && out.crop_y <= kCropPosMax &&
        (!out.v3 || (out.lba_first >= 0 && out.lba_last >= out.lba_first));
    if (!header_ok) return false;
    // Every size in 64 bits: the file's own counts must not wrap past the limits.
    const uint64_t fp_bytes = static_cast<uint64_t>(out.frames) * out.fp_w * out.fp_h;
    const uint64_t lba_bytes = out.v3 ? static_cast<uint64_t>(out.frames) * 4 : 0;
    // Version 3 with 1000 frames of 16x16 cells needs 64 + 256,000 + 4,000 = 260,064 bytes. Extra
    // bytes at the end are accepted.
    const uint64_t total = header + fp_bytes + lba_bytes;
    if (total > size || total > kContentFileMaxBytes) return false;
    out.fingerprints.assign(data + header, data + header + fp_bytes);
    if (out.v3) {
        out.lbas.resize(out.frames);
        for (uint32_t i = 0; i < out.frames; ++i) {
            out.lbas[i] = u32_at(data, header + fp_bytes + 4ull * i);
            // Equal or falling LBAs are refused because frame_at_lba() compares each entry with
            // the next to find a single frame.
            if (out.lbas[i] > kLbaMax || (i > 0 && out.lbas[i] <= out.lbas[i - 1])) return false;
        }
    }
    return true;
}

uint64_t fmv_hd_index_bytes(const FmvHdIndex& index) {
    return index.fingerprints.size() + index.lbas.size() * sizeof(uint32_t);
}

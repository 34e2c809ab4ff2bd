// Read-only access to CHD (v5) containers holding CD images: the header, the hunk map in its
// compressed and flat forms, the metadata chain and hunk decompression with CRC checks. Images
// that need a parent image are refused.
#pragma once

#include <cstdint>

namespace PS1 {

// Result codes; the numbering is the container's usual one, so 19 is "no such metadata item".
enum ChdError : int {
    kChdNone = 0,
    kChdOutOfMemory = 2,
    kChdInvalidFile = 3,
    kChdInvalidParameter = 4,
    kChdInvalidData = 5,
    kChdFileNotFound = 6,
    kChdRequiresParent = 7,
    kChdReadError = 9,
    kChdCodecError = 11,
    kChdHunkOutOfRange = 13,
    kChdDecompressionError = 14,
    kChdNotSupported = 18,
    kChdMetadataNotFound = 19,
    kChdUnsupportedVersion = 21,
    // Not one of the container's: a hunk that decompresses to data whose CRC is not the map's.
    kChdHunkCrcMismatch = 64,
};

inline constexpr uint32_t chd_fourcc(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(d));
}

inline constexpr uint32_t kChdTrackMetaTag = chd_fourcc('C', 'H', 'T', 'R');
inline constexpr uint32_t kChdTrackMeta2Tag = chd_fourcc('C', 'H', 'T', '2');

struct ChdHeader {
    uint32_t length = 0;
    uint32_t version = 0;
    uint32_t compression[4] = {0, 0, 0, 0}; // codec fourccs; compression[0] == 0: uncompressed
    uint64_t logical_bytes = 0;
    uint64_t map_offset = 0;
    uint64_t meta_offset = 0;
    uint32_t hunk_bytes = 0;
    uint32_t unit_bytes = 0;
    uint32_t hunk_count = 0;
};

struct ChdFile;

// Opens an image for reading. Fails with kChdRequiresParent for images that depend on a parent,
// kChdReadError for a file that ends before its map and kChdDecompressionError for a map that
// does not decode.
ChdError chd_open(const char* path, ChdFile** out);
// Why chd_open failed, in words for the player.
const char* chd_open_failure(ChdError error);
const ChdHeader* chd_get_header(const ChdFile* chd);
// Copies up to `output_len` bytes of the `index`-th metadata item with `tag`; `result_len`
// (optional) receives the item's full length.
ChdError chd_get_metadata(ChdFile* chd, uint32_t tag, uint32_t index, void* output,
                          uint32_t output_len, uint32_t* result_len);
// Decompresses one hunk of `hunk_bytes` bytes into `buffer`, checking its CRC.
ChdError chd_read(ChdFile* chd, uint32_t hunk, void* buffer);
// Why chd_read failed, in words that follow "hunk N" ("does not decompress").
const char* chd_read_failure(ChdError error);
void chd_close(ChdFile* chd);

} // namespace PS1

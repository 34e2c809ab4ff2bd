// The hash-named pack's record, shared by its catalogue, tracking, matching and decode files.
#pragma once

#include "content/hd_texture_pack.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

inline constexpr unsigned kHdVramWidth = 1024;
inline constexpr unsigned kHdVramHeight = 512;
inline constexpr size_t kHdVramWords = size_t{kHdVramWidth} * kHdVramHeight;

// Right and bottom edges are exclusive: x 0 with width 10 ends at 9. Zero width or height means an
// empty rectangle.
struct HdRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

using HdFragment = HdTextureFragment;

// Serial, crc, width and height describe the upload as it was written; fragments and bounds shrink
// as later writes overwrite it.
struct HdUpload {
    uint64_t serial = 0;
    uint32_t crc = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    HdRect bounds;
    std::vector<HdFragment> fragments;
    // Grid cells that currently list this serial, kept so that it can be taken out of the index
    // without working them out again.
    std::vector<uint16_t> cells;
};

struct HdEntry {
    uint32_t texture_hash = 0;
    uint32_t palette_hash = 0;
    std::string path;
    std::string label;
    bool ambiguous = false;
};

// Rows are tightly packed RGBA, 4 bytes a pixel. Shared as const, so borrowers on several threads
// may read it together.
struct HdDecodedImage {
    std::vector<uint8_t> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
};
using HdDecodedImageRef = std::shared_ptr<const HdDecodedImage>;

// The worker takes an item from queued through decoding to ready or failed; a preload stores ready
// directly.
enum HdDecodeState : uint32_t { kHdQueued = 0, kHdDecoding = 1, kHdReady = 2, kHdFailed = 3 };

struct HdDecodeItem {
    uint32_t state = kHdQueued;
    std::string path;
    HdDecodedImageRef image;
    uint64_t bytes = 0;
    uint64_t last_use = 0;
    // Pinned: skipped by eviction and left out of used_bytes.
    bool preloaded = false;
};

inline constexpr uint64_t kHdDecodeBudgetDefault = 64ull * 1024 * 1024;

struct HdDecodeCache {
    // Guards the items, queue, budget, counters and flags below; the worker drops it while
    // decoding.
    std::mutex lock;
    std::condition_variable wake;
    std::unordered_map<uint64_t, HdDecodeItem> items;
    std::deque<uint64_t> queue;
    std::thread worker;
    uint64_t budget = kHdDecodeBudgetDefault;
    // Sum of the bytes of ready items that are not preloaded. Each change of such an item must
    // adjust it.
    uint64_t used_bytes = 0;
    // Grows with each use and is copied into last_use, so the smallest value marks the oldest use.
    uint64_t use_tick = 0;
    bool worker_started = false;
    bool stop = false;
};

// 32 columns and 16 rows of cells, each 32 words wide and high, cover the full 1024 x 512.
inline constexpr size_t kHdIndexColumns = 32;
inline constexpr size_t kHdIndexRows = 16;
inline constexpr unsigned kHdIndexCellShift = 5;

struct HdTexturePack {
    std::string root;
    std::string replacement_dir;
    std::unordered_map<uint64_t, HdEntry> entries;
    std::unordered_set<uint32_t> texture_hashes;
    std::vector<uint64_t> sorted_keys;
    uint32_t identity = 0;
    uint64_t png_files = 0;
    uint64_t ambiguous_keys = 0;
    uint64_t labelled_keys = 0;
    // Starts at 1 because a serial of 0 counts as invalid in the saved state.
    uint64_t next_serial = 1;
    std::vector<HdUpload> uploads;
    std::vector<std::vector<uint64_t>> cells =
        std::vector<std::vector<uint64_t>>(kHdIndexColumns * kHdIndexRows);
    // Maps a serial to its position in `uploads`. Positions shift when an upload is erased, so the
    // index must then be rebuilt.
    std::unordered_map<uint64_t, size_t> upload_map;
    // Encloses all tracked fragments but may be too large after a partial overwrite; it serves
    // only to rule out writes quickly.
    HdRect tracked_bounds;
    HdDecodeCache decode;
};

// The texture hash fills the upper half and the palette hash the lower, so different pairs cannot
// share a key.
inline uint64_t hd_texture_key(uint32_t texture_hash, uint32_t palette_hash) {
    return (uint64_t{texture_hash} << 32) | palette_hash;
}

// The entry of a key, or null.
const HdEntry* hd_texture_pack_entry(const HdTexturePack& pack, uint64_t key);

// Tracking helpers the matcher shares.
std::vector<HdFragment> hd_physical_fragments(int32_t x, int32_t y, int32_t width, int32_t height);
bool hd_rects_meet(const HdRect& a, const HdRect& b);
// Appends what is left of `piece` after cutting `cut` out of it.
void hd_subtract_fragment(const HdFragment& piece, const HdRect& cut, std::vector<HdFragment>& out);
std::vector<uint64_t> hd_upload_index_collect(const HdTexturePack& pack,
                                              const std::vector<HdRect>& rects);
const HdUpload* hd_upload_find(const HdTexturePack& pack, uint64_t serial);

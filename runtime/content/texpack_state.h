// The pack record shared by the files of the texupload/texpage layout (not for outside callers).
#pragma once

#include "content/hd_texture_draw_query.h"
#include "content/texpack_match.h"
#include "content/texpack_name.h"
#include "content/texpack_pack.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

inline constexpr uint64_t kTexPackDefaultBudget = 64ull * 1024 * 1024;
inline constexpr uint64_t kTexPackDefaultRectHashCapacity = 256;
inline constexpr size_t kTexPackMaxEntries = 262144;
inline constexpr size_t kTexPackModes = 3;

struct TexPackEntry {
    TexPackKey key;
    std::string path;
    bool ambiguous = false;
};

// The page entries of one rectangle of a texture page, by the rectangle's hash.
struct TexPackPageGroup {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    std::unordered_map<uint64_t, std::vector<size_t>> by_hash;
};

// A VRAM rectangle in word columns and rows; rectangles are half-open.
struct TexPackRect {
    uint32_t x = 0, y = 0, width = 0, height = 0;
};

inline bool texpack_meets(const TexPackRect& a, const TexPackRect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

inline constexpr unsigned kTexPackPageRows = 256;
inline constexpr uint32_t kTexPackPaletteEntries[2] = {16, 256};

// VRAM words of a texture page's width in a mode (64, 128, 256).
inline uint32_t texpack_page_words(uint8_t mode) {
    return 256u >> texpack_texel_shift(mode);
}

// What draws sampled from one source with one palette, for dumping.
struct TexPackObservation {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    std::array<uint16_t, 256> palette{};
    uint64_t palette_hash = 0;
    uint16_t palette_count = 0;
    uint16_t clut_x = 0, clut_y = 0;
    uint16_t page_x = 0, page_y = 0;
    uint8_t mode = 0;
    bool semi_transparent = false;
};

// One captured VRAM snapshot, shared by the uploads and page sources that use it.
struct TexPackSource {
    TexPackRect rect;
    uint64_t hash = 0;
    std::vector<uint16_t> pixels;
    std::vector<TexPackObservation> observations;
    TexPack* owner = nullptr;
    uint8_t kind = kTexPackUpload;
    bool used = false;
    bool dirty = false;
};
using TexPackSourceRef = std::shared_ptr<TexPackSource>;

struct TexPackUpload {
    TexPackSourceRef source;
    TexPackRect rect;
    uint32_t splits = 0;
};

struct TexPackPageSource {
    TexPackSourceRef source;
    uint8_t mode = 0;
    uint16_t clut_x = 0, clut_y = 0;
};

struct TexPackCopyUpdate {
    TexPackRect capture;
    TexPackRect rect;
    uint32_t splits = 0;
};

struct TexPackRectHash {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    uint64_t hash = 0;
    const uint16_t* vram = nullptr;
};

struct TexPackMatchCache {
    HdTextureDrawQuery query;
    uint32_t semi_transparent = 0;
    int32_t result = 0;
    std::vector<TexPackMatch> matches;
};

// Names already dumped, shared by packs that take over tracking for the same root.
struct TexPackDumpHistory {
    std::unordered_set<std::string> names;
    std::deque<std::string> order;
};

// RGBA, 8 bits per channel, rows top to bottom, no padding.
struct TexPackImage {
    std::vector<uint8_t> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
};
using TexPackImageRef = std::shared_ptr<TexPackImage>;

enum TexPackDecodeState : uint32_t {
    kTexPackQueued = 0,
    kTexPackDecoding = 1,
    kTexPackReady = 2,
    kTexPackFailed = 3,
};

struct TexPackDecode {
    uint32_t state = kTexPackQueued;
    std::string path;
    TexPackImageRef image;
    uint64_t last_use = 0;
    bool pinned = false;
};

struct TexPackDump {
    std::string path;
    TexPackImageRef image;
};

// The pack's one background thread: decodes replacement images and writes queued dumps.
struct TexPackWorker {
    std::mutex lock;
    std::condition_variable wake;
    std::unordered_map<uint64_t, TexPackDecode> decodes;
    std::deque<uint64_t> requests;
    std::deque<TexPackDump> dumps;
    std::thread thread;
    uint64_t decode_budget = kTexPackDefaultBudget;
    uint64_t decoded_bytes = 0;
    uint64_t queued_dump_bytes = 0;
    uint64_t use_tick = 0;
    uint64_t decoded_images = 0;
    uint64_t decode_evictions = 0;
    uint64_t pinned_count = 0;
    bool stop = false;
    bool busy = false;
    std::string error;
};

struct TexPack {
    std::string root;
    std::string notes;
    std::string diagnostic;
    std::filesystem::path replacements_dir;
    std::filesystem::path dumps_dir;
    std::vector<TexPackEntry> entries;
    std::array<std::unordered_map<uint64_t, std::vector<size_t>>, kTexPackModes> upload_groups;
    std::array<std::unordered_map<uint64_t, TexPackPageGroup>, kTexPackModes> page_groups;
    std::unordered_map<std::string, size_t> names;
    std::vector<TexPackUpload> uploads;
    std::vector<TexPackPageSource> page_sources;
    std::deque<TexPackSourceRef> sources;
    std::vector<TexPackCopyUpdate> copy_updates;
    TexPackRect pending_copy;
    bool copy_pending = false;
    std::deque<TexPackRectHash> rect_hashes;
    std::deque<TexPackMatchCache> match_cache;
    std::shared_ptr<TexPackDumpHistory> dump_history = std::make_shared<TexPackDumpHistory>();
    TexPackConfig config;
    uint64_t snapshot_bytes = 0;
    uint64_t observation_count = 0;
    uint64_t dumped_textures = 0;
    uint64_t snapshot_budget = kTexPackDefaultBudget;
    uint64_t rect_hash_capacity = kTexPackDefaultRectHashCapacity;
    uint64_t revision = 1;
    std::string dump_error;
    uint64_t note_count = 0;
    uint64_t ambiguous_count = 0;
    bool budget_noted = false;
    uint32_t dump_draw_count = 0;
    std::chrono::steady_clock::time_point checkpoint_deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(1);
    TexPackWorker worker;
};

// Prints a message into a caller's buffer, cut to fit, when the buffer is given.
void texpack_error_text(char* buffer, size_t size, const std::string& text);
// Records a diagnostic note: always counted, its text kept while the notes are short enough.
void texpack_note(TexPack& pack, const std::string& text);
// Indexes one image file under the key's canonical name; throws past the entry limit.
void texpack_add_entry(TexPack& pack, const TexPackKey& key, const std::string& path);
// Reads the root's config.yaml into the pack's settings, notes and alias entries.
void texpack_read_config(TexPack& pack, const std::filesystem::path& root);

// Captures a VRAM rectangle as a new live source, evicting the oldest sources to make room;
// null when it cannot be held.
TexPackSourceRef texpack_capture_source(TexPack& pack, const TexPackRect& rect,
                                        const uint16_t* vram, uint8_t kind);
// Checks a draw query and gives the VRAM rectangle it samples.
bool texpack_query_rect(const HdTextureDrawQuery* query, TexPackRect& rect);
// Turns a source's observations into queued dumps; false when one could not be queued.
bool texpack_finalize_source(TexPack& pack, TexPackSource& source, bool keep_records);
// Starts the pack's worker thread unless it runs; the caller holds the worker's lock.
void texpack_start_worker_locked(TexPack& pack);
// Writes one dump file on the worker thread; the failure text, empty on success.
std::string texpack_write_dump(const TexPackDump& dump);

// Overlay capture: the evidence an outside recompiler needs about code the game loads from disc
// at run time. A table of every disc DMA block that landed in RAM, preservation of executed code
// that a new block is about to overwrite, and capture snapshots written on demand, at shutdown
// and in the background. Everything here runs on the main (guest) thread; the snapshot writers
// (overlay_capture_writer.h) encode and commit documents on their own threads.
#pragma once

#include <cstdint>
#include <memory>

// Words of one execution bitmap: one bit per 32-bit word of 8 MiB of RAM.
inline constexpr uint32_t kCaptureBitmapWords = 65536;
// The bit of the RAM word at byte `offset` in an execution bitmap.
inline bool capture_word_bit(const uint32_t* bitmap, uint32_t offset) {
    return (bitmap[offset >> 7] >> ((offset >> 2) & 31)) & 1u;
}

// A frozen copy of RAM, the execution bitmaps and a page selection, encoded later on a writer
// thread. The snapshot owns its arrays.
struct CaptureSnapshot {
    std::unique_ptr<uint8_t[]> ram;
    std::unique_ptr<uint32_t[]> dispatch_pcs;
    // The kuseg, kseg0 and kseg1 planes, one after the other.
    std::unique_ptr<uint32_t[]> dispatch_segments;
    std::unique_ptr<uint32_t[]> executed_pcs;
    std::unique_ptr<uint32_t[]> pages;
    uint32_t page_words = 0;
    uint32_t ram_size = 0;
    uint64_t signature = 0;
    uint64_t sequence = 0;
    uint64_t next_attempt_frame = 0;
    uint32_t attempts = 0;
};

// ---- configuration (the start-up worker) ----
// The latest-capture file (null or empty: "overlay_captures.json"). A path of 768 bytes or more
// is refused with a line on standard error and the old path stays. Starts the preservation
// writer.
bool overlay_capture_set_path(const char* path);
// "<dir>/overlay_captures.json" ("." for a null dir); 1 when the preservation writer runs.
int overlay_capture_init(const char* dir);
int overlay_capture_set_out_dir(const char* dir);
void overlay_capture_set_enabled(int on);
// History of distinct documents: an addendum beside the latest file and, with a persist folder,
// an immutable copy of each (game_id names the game's folder in the shard cache).
void overlay_capture_configure_history(int enabled, const char* persist_dir, const char* game_id);
// The latest-capture path now in force.
const char* overlay_capture_path();

// ---- disc DMA into RAM (the DMA model) ----
// `offset` is the block's RAM offset, `length` its bytes clipped at the end of RAM; `ram` is the
// base of RAM, the block is read at ram + offset.
void overlay_capture_before_dma(uint32_t offset, uint32_t length);
void overlay_capture_on_dma(uint32_t offset, uint32_t length, const uint8_t* ram);

// ---- snapshots ----
// A copy of live RAM and bitmaps with its page selection over [start, end), widened; null when
// an allocation fails.
std::unique_ptr<CaptureSnapshot> capture_snapshot_create(uint32_t start, uint32_t end);
// Writes a snapshot from live state on this thread; the document's signature, or 0.
uint64_t overlay_capture_write_current(const char* reason, uint32_t start, uint32_t end, int widen);
// The shutdown and on-demand capture of all of RAM.
uint64_t overlay_capture_write_json();
// The pages of [start, end) with an executed word (and, widened, one page either side), as a
// bitmap of `words` 32-bit words.
void capture_executed_pages(uint32_t* out, uint32_t words, const uint32_t* executed_pcs,
                            uint32_t start, uint32_t end, int widen);
// The next snapshot sequence number (the first is 1).
uint64_t overlay_capture_next_sequence();

// Shutdown, before the last capture: drains and stops the preservation writer.
void overlay_capture_wait_pending();

// ---- queries ----
uint32_t overlay_capture_count();
// Whether the first DMA after the game started has armed capture.
int overlay_capture_active();
// CRC-32 of a region rebuilt from the recorded blocks (later ones win); 0 without memory.
uint32_t overlay_capture_get_region_crc(uint32_t offset, uint32_t size);

// Forgets the table, the switches and the path (tests only; no writer may run).
void overlay_capture_reset_for_tests();

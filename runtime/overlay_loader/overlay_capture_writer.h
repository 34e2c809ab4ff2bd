// Capture snapshot documents and their commit: the latest file, a content-addressed store of
// every distinct document, the optional append-only history, and the low-priority preservation
// writer that commits snapshots of overwritten code in the background.
#pragma once

#include "overlay_loader/overlay_capture.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

// What one document is made from: RAM, the execution bitmaps and the page selection, either a
// snapshot's copies or the live arrays.
struct CaptureView {
    uint32_t page_words = 0;
    const uint32_t* pages = nullptr;
    const uint32_t* dispatch_pcs = nullptr;
    const uint32_t* dispatch_segments[3] = {}; // kuseg, kseg0, kseg1
    const uint32_t* executed_pcs = nullptr;
    const uint8_t* ram = nullptr;
    uint32_t ram_size = 0;
};

// The view of a snapshot's own copies.
CaptureView capture_snapshot_view(const CaptureSnapshot& snapshot);

// Appends the windows of pages [first_page, end_page) to `out`; `first_object` is shared by the
// calls of one document and decides the ",\n" separator.
void write_json_window(std::string& out, uint32_t first_page, uint32_t end_page, bool* first_object,
                       const CaptureView& view);
// The whole document text ("[\n", windows, "\n]\n").
std::string capture_document_text(const CaptureView& view);
// RFC 4648 base64.
std::string capture_base64(const uint8_t* data, size_t size);
// The document signature: FNV-1a 64 with this system's own initial value.
uint64_t capture_signature(uint64_t hash, const uint8_t* data, size_t size);
inline constexpr uint64_t kCaptureSignatureInit = 0x14650FB0739D0383ull;

// Encodes, commits and records one document; its signature when its store file exists
// afterwards, else 0. Any thread.
uint64_t write_and_commit_snapshot(const CaptureView& view, const char* reason, uint64_t sequence);

// The game id as history records it ("UNKNOWN", '_' for other characters, 63 at most).
std::string capture_history_game_id(const char* game_id);

// The preservation queue: starts the writer thread when none runs (1 when one runs afterwards);
// hands a snapshot to it (false, with the snapshot kept by the caller, when the queue is full
// and `past_cap` is not set).
int preserve_writer_start();
bool preserve_enqueue(std::unique_ptr<CaptureSnapshot>& snapshot, bool past_cap = false);
// The delay before a failed preservation is retried: 100 ms per failure below four, then 1 s.
uint32_t preserve_retry_delay_ms(uint32_t failures);
// The most snapshots the queue holds; a full queue makes the caller write synchronously.
inline constexpr uint32_t kPreserveQueueCap = 8;

// Tests only: a forced signature (0: the real one), and a reset of the writers' state (no
// writer may run).
void capture_writer_force_signature(uint64_t signature);
void capture_writer_reset_for_tests();

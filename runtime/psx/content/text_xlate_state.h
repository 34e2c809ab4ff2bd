// The translation tables and the state the run-time half shares with the table reader. Everything
// here is guarded by text_xlate_mutex() except the two flags (declared with the dispatch hook in
// text_xlate.h), which the dispatch hook reads without the lock; functions ending in _locked
// expect the caller to hold it.
#pragma once

#include "psx/content/text_xlate.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// How a text ends in guest RAM.
enum XlateTerm : int32_t { kXlateTermNone = 0, kXlateTermNul = 1, kXlateTermFfff = 2 };

struct XlateTableEntry {
    std::string text;
    int32_t term = kXlateTermNul;
};

struct XlateGlyphLabel {
    uint32_t addr = 0;
    uint32_t width = 0;
    std::vector<uint8_t> source;
    std::string text;
    bool patched = false;
};

struct XlateVramPatch {
    int32_t x = 0, y = 0, w = 0, h = 0;
    std::vector<uint16_t> expected;
    std::vector<uint16_t> replacement;
    uint64_t applied = 0;
};

struct XlateMsgInplace {
    uint32_t addr = 0;
    std::vector<uint8_t> source;
    std::string text;
    int32_t term = kXlateTermNul;
    bool patched = false;
};

struct XlateNulSep {
    uint32_t addr = 0;
    bool done = false;
};

struct XlateTables {
    std::string lang = "en";
    std::string dir;
    std::unordered_map<uint64_t, XlateTableEntry> table;
    std::vector<XlateGlyphLabel> glyph_labels;
    std::vector<XlateVramPatch> vram_patches;
    std::vector<XlateMsgInplace> msg_inplace;
    std::vector<XlateNulSep> msg_seps;
    int32_t glyph_pending = 0;
    int32_t msg_inplace_pending = 0;
    int32_t msg_sep_pending = 0;
    int32_t vram_patch_n = 0;
};

std::mutex& text_xlate_mutex();
XlateTables& text_xlate_tables_locked();

// The text key: 64-bit FNV-1a over the text's bytes (terminator excluded) with this system's own
// start value, shared by the table reader and the RAM scan.
uint64_t text_xlate_key(const uint8_t* bytes, size_t length);
// Hexadecimal text read in pairs, high digit first: any character that is not a digit empties the
// result, an odd last digit is ignored.
std::vector<uint8_t> text_xlate_hex_to_bytes(const std::string& hex);
// True when `length` bytes from the guest address `addr` (both as written, any width) lie in main
// RAM, without the end wrapping round: labels and in-place texts are written only there.
bool text_xlate_span_in_ram(uint64_t addr, uint64_t length);
// Byte pairs as 16-bit values, low byte first; an odd count gives nothing.
std::vector<uint16_t> text_xlate_hex_to_halfwords(const std::string& hex);

// Rebuilds every table from the folder and prints the "[xlate] loaded ..." summary.
void text_xlate_load_tables_locked();
// Recomputes the translated mark of every captured text from the current table.
void text_xlate_capture_remark_locked();

// One captured untranslated text.
struct XlateCaptured {
    uint8_t bytes[96] = {};
    uint8_t stored = 0;  // bytes kept: min(length, 96)
    uint16_t length = 0; // the text's full length
    uint32_t addr = 0;   // where it was last seen
    uint32_t pc = 0;     // the function entered then
    uint32_t ra = 0;     // and its return address
    uint32_t frame = 0;  // host frame when first seen
    uint64_t count = 0;  // times seen
    int32_t term = kXlateTermNul;
    bool translated = false;
};

// Addresses of the most recent translated copies, which the hook never translates again.
constexpr uint32_t kXlateScratchRing = 32;

struct XlateCounters {
    uint64_t calls = 0; // hook calls with RAM and capture or translation on
    uint64_t hits = 0;  // argument texts replaced
};

const std::unordered_map<uint64_t, XlateCaptured>& text_xlate_captured_locked();
XlateCounters text_xlate_counters();
// Applies every VRAM patch lying wholly inside the rectangle (anywhere when `force`) whose
// expected pixels are there; the number applied.
int text_xlate_vram_apply_locked(int x, int y, int w, int h, bool force);

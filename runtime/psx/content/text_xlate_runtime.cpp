// The run-time half of text translation: the dispatch hook (argument texts scanned, captured and
// redirected to translated copies below the stack; fixed labels, messages and separators patched
// in RAM) and the glyph replacement after CPU-to-VRAM uploads.
#include "psx/content/text_xlate.h"
#include "psx/content/text_xlate_state.h"
#include "psx/content/text_xlate_text.h"

#include "host_base/host_frame_count.h"
#include "platform/platform_switch_read.h"
#include "psx/core/psx_code_tracking.h"
#include "psx/core/psx_memory.h"
#include "psx/gpu/gr_backend.h"
#include "psx_cycles.h"

#include <algorithm>
#include <cstring>

namespace {

// Every hook call looks at the four argument registers, scans the text each may point at, and
// hashes its bytes into the key that both the captured map and the translation table use. A
// translated text is written below the guest stack and the register is turned to that copy, whose
// address goes into a ring so that it is not scanned again. Fixed texts take another path:
// periodic passes compare RAM with the expected source bytes and overwrite them once. VRAM patches
// compare pixels in the same way but may apply repeatedly. Tables and captured texts need the
// mutex, which is taken in short separate stretches because it is not recursive.
constexpr uint32_t kPhysMask = 0x1FFFFFFF;
constexpr uint32_t kRamWindow = 0x7FFFFF;
constexpr uint64_t kPatchPeriod = 512;
// Offsets of the copies below the stack pointer. The four copies of one call start 0x900, 0xB08,
// 0xD10 and 0xF18 bytes below it. A copy takes at most 512 bytes plus a two-byte terminator, 514
// in all, which fits both the 516-byte span and the 520-byte step, so neighbours cannot overlap.
constexpr uint32_t kScratchBelowSp = 0x900;
constexpr uint32_t kScratchStep = 0x208;
constexpr uint32_t kScratchSpan = 516;
// At the lowest accepted stack pointer the fourth copy still starts at 0x800000E8, that is
// 0x80001000 - 0xF18, and so stays above the start of RAM.
constexpr uint32_t kUserStackLimit = 0x80001000;
constexpr size_t kScanLimit = 512;
constexpr size_t kCopyLimit = 512;
// Once this many texts are held, new ones are dropped while known ones go on being counted.
constexpr size_t kCaptureMax = 60000;
constexpr size_t kCaptureMinBytes = 4;
constexpr int kArgFirst = PSX_REG_A0;
constexpr int kArgCount = 4;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kColourCode = 0x10;
constexpr uint8_t kTermByte = 0xFF; // FF FF ends a text, and a restored separator is FF FF
constexpr uint8_t kFirstPrintable = 0x20;
// Patched spans are handed to the code-modification watch in pieces of this size.
constexpr uint32_t kBlessChunk = 256;

// Captured texts by text key, guarded by the mutex. A table reload keeps them and only renews
// their translated marks.
std::unordered_map<uint64_t, XlateCaptured> s_inv;
// Start addresses of recent copies; zero marks a slot not used yet.
uint32_t s_scratch_ring[kXlateScratchRing] = {};
// Grows without reset. Its wrap at 2^32 is harmless to the slot order because the ring size of 32
// divides that number.
std::atomic<uint32_t> s_scratch_pos{0};
std::atomic<uint64_t> s_calls{0};
std::atomic<uint64_t> s_hits{0};

bool allow_nul() {
    return fenwarp_switch::PSX_XLATE_ALLOW_NUL();
}
bool low_byte_first() {
    return fenwarp_switch::PSX_XLATE_LE();
}

// The segment bits are dropped first, so 0x00010000, 0x80010000 and 0xA0010000 all count as the
// same RAM address, while the scratchpad at 0x1F800000 falls outside the 8 MB window.
bool in_ram(uint32_t a) {
    return (a & kPhysMask) <= kRamWindow;
}
uint32_t ram_offset(uint32_t a) {
    return a & kPhysMask & g_psx_ram_mask;
}
// Outside RAM the result is 0, which callers cannot tell from a stored zero; where that matters
// they test in_ram or the whole span themselves.
uint8_t rd(const uint8_t* ram, uint32_t a) {
    return in_ram(a) ? ram[ram_offset(a)] : 0;
}
void wr(uint8_t* ram, uint32_t a, uint8_t v) {
    if (in_ram(a)) ram[ram_offset(a)] = v;
}
void write_bytes(uint8_t* ram, uint32_t a, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i)
        wr(ram, a + static_cast<uint32_t>(i), bytes[i]);
}
// Tells the code-modification watch that the patched span is accepted content.
void bless(const uint8_t* ram, uint32_t a, uint32_t length) {
    uint8_t chunk[kBlessChunk];
    for (uint32_t done = 0; done < length;) {
        const uint32_t n = std::min(kBlessChunk, length - done);
        // Gathered byte by byte through rd, so that each address is folded into RAM separately. A
        // span of 600 bytes goes out as 256, 256 and 88.
        for (uint32_t i = 0; i < n; ++i)
            chunk[i] = rd(ram, a + done + i);
        dirty_ram_text_bless(ram_offset(a + done), chunk, n);
        done += n;
    }
}
// An empty list matches anywhere, and bytes outside RAM compare as zero, so the patch passes check
// the span before they ask.
bool ram_holds(const uint8_t* ram, uint32_t a, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i)
        if (rd(ram, a + static_cast<uint32_t>(i)) != bytes[i]) return false;
    return true;
}

// Lead bytes of Shift-JIS double-byte characters. The gap from A0 to DF leaves out the half-width
// kana, which are single bytes.
bool is_lead(uint8_t b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
bool is_trail(uint8_t b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}
bool is_kana(uint8_t b) {
    return b >= 0xA1 && b <= 0xDF;
}
bool is_printable(uint8_t b) {
    return b >= 0x20 && b <= 0x7E;
}
// Narrower than is_lead: the rows of symbols, full-width letters and kana (81 to 83) and of the
// common kanji (88 to 9F, E0 to EA). Random binary data often strays outside them.
bool is_plausible_lead(uint8_t b) {
    return (b >= 0x81 && b <= 0x83) || (b >= 0x88 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEA);
}

// One text as found in RAM. `bytes` leaves out the terminator, and `key` is set only when
// scan_text returns true.
struct ScannedText {
    std::vector<uint8_t> bytes;
    int32_t term = kXlateTermNul;
    uint64_t key = 0;
};

// The text at p: false when it runs past 512 bytes or holds too few characters to be one.
bool scan_text(const uint8_t* ram, uint32_t p, ScannedText& out) {
    size_t wide = 0, visible = 0;
    for (uint32_t a = p;; ++a) {
        if (a - p >= kScanLimit) return false;
        const uint8_t b = rd(ram, a);
        // The end of RAM ends a text just as a zero byte does.
        if (!in_ram(a) || b == 0) {
            out.term = kXlateTermNul;
            break;
        }
        // Both bytes must be FF; a single FF is kept as an ordinary byte of the text.
        if (b == kTermByte && in_ram(a + 1) && rd(ram, a + 1) == kTermByte) {
            out.term = kXlateTermFfff;
            break;
        }
        // A pair is taken whole, so its second byte is not counted again as a printable character
        // or kana.
        if (is_lead(b) && in_ram(a + 1) && is_trail(rd(ram, a + 1))) {
            if (a + 1 - p >= kScanLimit) return false;
            out.bytes.push_back(b);
            out.bytes.push_back(rd(ram, a + 1));
            ++a;
            ++wide;
            ++visible;
            continue;
        }
        out.bytes.push_back(b);
        if (is_kana(b) || is_printable(b)) ++visible;
    }
    // Two double-byte characters are enough, otherwise three visible ones are needed. "AB" is
    // refused, and so is one double-byte character followed by "A", which makes only two visible.
    if (wide < 2 && visible < 3) return false;
    out.key = text_xlate_key(out.bytes.data(), out.bytes.size());
    return true;
}

// Whether a captured text looks like Japanese worth a translator's time.
bool plausible_japanese(const std::vector<uint8_t>& bytes) {
    // d counts double-byte characters, q those with a plausible lead, and k those with lead 83, or
    // lead 82 and a trail from 4F on. That last range takes in full-width digits and letters as
    // well as hiragana.
    size_t d = 0, q = 0, k = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const uint8_t b = bytes[i];
        if (!(is_lead(b) && i + 1 < bytes.size() && is_trail(bytes[i + 1]))) continue;
        const uint8_t trail = bytes[++i];
        ++d;
        if (is_plausible_lead(b)) ++q;
        if (b == 0x83 || (b == 0x82 && trail >= 0x4F)) ++k;
    }
    // Four fifths of the pairs must have a plausible lead, and these pairs must fill at least half
    // the bytes. In a text of 20 bytes, 5 plausible pairs pass (20 >= 20) and 4 fail (16 < 20).
    return k >= 2 && d >= 1 && 5 * q >= 4 * d && 4 * q >= bytes.size();
}

void capture(const uint8_t* ram, uint32_t p, const ScannedText& text, const CPUState* cpu,
             uint32_t function_address) {
    // A text counts only when it starts right behind a terminator or at the start of RAM.
    // Otherwise a pointer into the middle of a text would be recorded as a text of its own.
    const bool after_nul = !in_ram(p - 1) || rd(ram, p - 1) == 0;
    const bool after_ffff = rd(ram, p - 1) == kTermByte && rd(ram, p - 2) == kTermByte;
    if (!(after_nul || after_ffff) || text.bytes.size() < kCaptureMinBytes) return;
    if (!plausible_japanese(text.bytes)) return;
    std::lock_guard<std::mutex> lock(text_xlate_mutex());
    // For a known text the place and caller are renewed, while the bytes, the terminator and the
    // frame stay those of the first sighting.
    const auto known = s_inv.find(text.key);
    if (known != s_inv.end()) {
        XlateCaptured& c = known->second;
        ++c.count;
        c.addr = p;
        c.pc = function_address;
        c.ra = cpu->gpr[PSX_REG_RA];
        return;
    }
    if (s_inv.size() >= kCaptureMax) return;
    XlateCaptured c;
    // At most 96 bytes are kept, but the key and `length` cover the whole text, so two long texts
    // with the same beginning stay apart.
    c.stored = static_cast<uint8_t>(std::min(text.bytes.size(), sizeof c.bytes));
    std::memcpy(c.bytes, text.bytes.data(), c.stored);
    c.length = static_cast<uint16_t>(text.bytes.size());
    c.addr = p;
    c.pc = function_address;
    c.ra = cpu->gpr[PSX_REG_RA];
    c.frame = static_cast<uint32_t>(s_frame_count);
    c.count = 1;
    c.term = text.term;
    c.translated = text_xlate_tables_locked().table.count(text.key) != 0;
    s_inv.emplace(text.key, c);
}

// Control bytes outside double-byte characters, which a NUL-terminated copy must not carry.
bool holds_control_bytes(const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        const uint8_t b = bytes[i];
        if (is_lead(b) && i + 1 < bytes.size() && is_trail(bytes[i + 1])) {
            ++i;
            continue;
        }
        if (b < kFirstPrintable && b != kLineFeed && b != kColourCode) return true;
    }
    return false;
}

// The transcoded translation laid out for a copy ending with `term`: line feeds become FE FF or
// vanish, carriage returns and form feeds become the game's two-byte marks.
std::vector<uint8_t> copy_bytes(const std::vector<uint8_t>& transcoded, int32_t term) {
    std::vector<uint8_t> out;
    for (uint8_t b : transcoded) {
        if (b == kLineFeed && term != kXlateTermFfff) continue;
        // xlate_append_mark adds the two-byte mark itself and returns true; a byte it does not
        // handle is copied unchanged.
        if (!xlate_append_mark(out, b)) out.push_back(b);
    }
    return out;
}

// Covers a pointer anywhere inside a copy, not just at its start, because the game may pass on an
// advanced pointer. Without this test the hook would treat its own translations as new texts.
bool in_scratch_ring(uint32_t p) {
    for (uint32_t r : s_scratch_ring)
        if (r != 0 && p >= r && p - r < kScratchSpan) return true;
    return false;
}

// Writes the translation of `text` at `s`; false when there is none or it cannot be placed.
bool replace(uint8_t* ram, const ScannedText& text, uint32_t s, uint32_t sp, uint32_t& reg) {
    // Copied out under the lock, since a reload may clear the table as soon as the lock is
    // released.
    XlateTableEntry entry;
    {
        std::lock_guard<std::mutex> lock(text_xlate_mutex());
        const auto& table = text_xlate_tables_locked().table;
        const auto it = table.find(text.key);
        if (it == table.end()) return false;
        entry = it->second;
    }
    if (text.term != kXlateTermFfff && !allow_nul() && holds_control_bytes(text.bytes))
        return false;
    const std::vector<uint8_t> transcoded = xlate_transcode(entry.text, low_byte_first());
    if (transcoded.empty()) return false;
    // An entry marked NUL, which is also the default, follows the terminator found in RAM; other
    // values override it. A default entry whose text ended in FF FF thus gets FF FF again.
    const int32_t term = entry.term == kXlateTermNul ? text.term : entry.term;
    const std::vector<uint8_t> bytes = copy_bytes(transcoded, term);
    const auto length = static_cast<uint32_t>(bytes.size());
    // Every refusal comes before the first write, so a false result leaves RAM and the register as
    // they were. The last test keeps room for a two-byte terminator.
    if (!in_ram(s) || sp < kUserStackLimit || bytes.size() > kCopyLimit || !in_ram(s + length + 2))
        return false;
    write_bytes(ram, s, bytes);
    wr(ram, s + length, term == kXlateTermFfff ? kTermByte : 0);
    if (term == kXlateTermFfff) wr(ram, s + length + 1, kTermByte);
    s_scratch_ring[s_scratch_pos.fetch_add(1) % kXlateScratchRing] = s;
    // `reg` refers to the guest register itself, so the function being entered receives the copy's
    // address.
    reg = s;
    ++s_hits;
    return true;
}

// A label waits until RAM holds its source bytes, since the game may load them later. Once patched
// it is left alone until the tables are reloaded, even if the original bytes come back.
void patch_labels_locked(uint8_t* ram, XlateTables& t) {
    int32_t pending = 0;
    for (XlateGlyphLabel& l : t.glyph_labels) {
        if (l.patched || l.text.empty() || l.width == 0) continue;
        if (!text_xlate_span_in_ram(l.addr, l.width) || l.source.size() > l.width ||
            !ram_holds(ram, l.addr, l.source)) {
            ++pending;
            continue;
        }
        const std::vector<uint8_t> bytes = xlate_encode_label(l.text, l.width);
        // A translation that cannot be encoded or is wider than the label stays pending and is
        // tried again in later passes.
        if (bytes.empty() || bytes.size() > l.width) {
            ++pending;
            continue;
        }
        write_bytes(ram, l.addr, bytes);
        bless(ram, l.addr, static_cast<uint32_t>(bytes.size()));
        l.patched = true;
    }
    t.glyph_pending = pending;
}

void patch_messages_locked(uint8_t* ram, XlateTables& t) {
    int32_t pending = 0;
    for (XlateMsgInplace& m : t.msg_inplace) {
        if (m.patched || m.text.empty() || m.source.empty()) continue;
        if (!text_xlate_span_in_ram(m.addr, m.source.size()) || !ram_holds(ram, m.addr, m.source)) {
            ++pending;
            continue;
        }
        std::vector<uint8_t> bytes = xlate_encode_message(m.text);
        // Shortened two bytes at a time to keep double-byte characters whole: 26 bytes for a
        // source of 20 become 24, 22, then 20. Nothing may run past the original text.
        while (bytes.size() > m.source.size())
            bytes.resize(bytes.size() - 2);
        // Set before the test for an empty result, so a message that encodes to nothing is not
        // tried again, unlike a label.
        m.patched = true;
        if (bytes.empty()) continue;
        // Padding to the source's length covers the rest of the old text and puts the terminator
        // where the old one stood. With no terminator wanted, the bytes behind the translation
        // stay as they are.
        if (m.term != kXlateTermNone) xlate_pad_fullwidth(bytes, m.source.size());
        const auto length = static_cast<uint32_t>(bytes.size());
        write_bytes(ram, m.addr, bytes);
        if (m.term == kXlateTermNul) wr(ram, m.addr + length, 0);
        if (m.term == kXlateTermFfff && in_ram(m.addr + length + 1)) {
            wr(ram, m.addr + length, kTermByte);
            wr(ram, m.addr + length + 1, kTermByte);
        }
        bless(ram, m.addr, length + 2);
    }
    t.msg_inplace_pending = pending;
}

void patch_separators_locked(uint8_t* ram, XlateTables& t) {
    // The full-width space 8140 with its low byte first. The separator is rewritten as FF FF only
    // where this pair stands.
    const std::vector<uint8_t> space = {0x40, 0x81};
    int32_t pending = 0;
    for (XlateNulSep& s : t.msg_seps) {
        if (s.done) continue;
        if (!text_xlate_span_in_ram(s.addr, 2) || !ram_holds(ram, s.addr, space)) {
            ++pending;
            continue;
        }
        write_bytes(ram, s.addr, {kTermByte, kTermByte});
        bless(ram, s.addr, 2);
        s.done = true;
    }
    t.msg_sep_pending = pending;
}

// One RAM patch pass under the lock, run only while something of its kind is pending.
template <typename Pass> void run_pass(uint8_t* ram, int32_t XlateTables::*pending, Pass pass) {
    std::lock_guard<std::mutex> lock(text_xlate_mutex());
    XlateTables& t = text_xlate_tables_locked();
    if (t.*pending > 0) pass(ram, t);
}

} // namespace

bool text_xlate_span_in_ram(uint64_t addr, uint64_t length) {
    if (addr > UINT32_MAX || length == 0) return false;
    const uint64_t first = addr & kPhysMask;
    // Comparing `length - 1` with the space left avoids a sum that could overflow. At 0x807FFFFF a
    // length of 1 passes (0 <= 0) and a length of 2 fails.
    return first <= kRamWindow && length - 1 <= kRamWindow - first;
}

void text_xlate_on_dispatch_armed(CPUState* cpu, uint32_t function_address, bool capture_on,
                                  bool apply) {
    uint8_t* ram = memory_get_ram_ptr();
    if (ram == nullptr) return;
    // The count starts at 0, so the first call already runs the patch passes if translation is
    // applied, then calls 512, 1024 and so on. Calls made for capture alone count too.
    const uint64_t n = s_calls.fetch_add(1);
    if (apply && n % kPatchPeriod == 0) {
        run_pass(ram, &XlateTables::glyph_pending, patch_labels_locked);
        run_pass(ram, &XlateTables::msg_inplace_pending, patch_messages_locked);
        run_pass(ram, &XlateTables::msg_sep_pending, patch_separators_locked);
    }
    const uint32_t sp = cpu->gpr[PSX_REG_SP];
    // Every further copy of one call goes below the previous one, so each redirected register
    // keeps its own translation.
    uint32_t s = (sp & ~7u) - kScratchBelowSp;
    // Just the registers a0 to a3 are examined; arguments passed on the stack are not.
    for (int r = kArgFirst; r < kArgFirst + kArgCount; ++r) {
        const uint32_t p = cpu->gpr[r];
        if (!in_ram(p)) continue;
        const uint8_t first = rd(ram, p);
        // A cheap test on the first byte that spares most arguments the full scan.
        if (!(is_printable(first) || is_kana(first) || is_lead(first)) || in_scratch_ring(p))
            continue;
        ScannedText text;
        if (!scan_text(ram, p, text)) continue;
        if (capture_on) capture(ram, p, text, cpu, function_address);
        // The next slot is used only after a copy was really placed.
        if (apply && replace(ram, text, s, sp, cpu->gpr[r])) s -= kScratchStep;
    }
}

void text_xlate_vram_upload(int x, int y, int w, int h) {
    // Tested before locking, so uploads cost almost nothing while translation is off.
    if (!g_xlate_apply_armed.load()) return;
    std::lock_guard<std::mutex> lock(text_xlate_mutex());
    if (text_xlate_tables_locked().vram_patch_n <= 0) return;
    text_xlate_vram_apply_locked(x, y, w, h, false);
}

int text_xlate_vram_apply_locked(int x, int y, int w, int h, bool force) {
    int applied = 0;
    for (XlateVramPatch& p : text_xlate_tables_locked().vram_patches) {
        // Without `force` a patch that the upload covers only in part is passed over.
        if (!force && (p.x < x || p.y < y || p.x + p.w > x + w || p.y + p.h > y + h)) continue;
        // All pixels are compared before any is written, in row order: with w = 4, row 2 and
        // column 1 is index 9. After replacement the expected pixels are normally gone, so the
        // patch rests until the game uploads the original glyph again.
        bool match = true;
        for (int row = 0; row < p.h && match; ++row)
            for (int col = 0; col < p.w && match; ++col)
                match = gr_vram_read(p.x + col, p.y + row) ==
                        p.expected[static_cast<size_t>(row * p.w + col)];
        if (!match) continue;
        for (int row = 0; row < p.h; ++row)
            for (int col = 0; col < p.w; ++col)
                gr_vram_write(p.x + col, p.y + row,
                              p.replacement[static_cast<size_t>(row * p.w + col)]);
        ++p.applied;
        ++applied;
    }
    return applied;
}

void text_xlate_capture_remark_locked() {
    const auto& table = text_xlate_tables_locked().table;
    for (auto& [key, c] : s_inv)
        c.translated = table.count(key) != 0;
}

// Refers to the live map, so the reference may be used only while the lock is held.
const std::unordered_map<uint64_t, XlateCaptured>& text_xlate_captured_locked() {
    return s_inv;
}

XlateCounters text_xlate_counters() {
    return {s_calls.load(), s_hits.load()};
}

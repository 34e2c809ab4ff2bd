// The debug report of text translation: statistics, labels, reload, VRAM patches and the
// captured texts.
#include "psx/content/text_xlate.h"
#include "psx/content/text_xlate_state.h"

#include "util/util_json.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Room left at the end of the buffer below which no further list element is started.
constexpr size_t kGlyphReserve = 256;
// One patch element has a handful of short integers and stays well below this, so an element that
// is started can finish with its closing brackets.
constexpr size_t kPatchReserve = 160;
// An element spends at most 192 characters on hex digits, two for each of the 96 stored bytes,
// beside its fixed fields.
constexpr size_t kCapturedReserve = 512;
constexpr size_t kHexReserve = 4;

const char* tf(bool b) {
    return b ? "true" : "false";
}

// One call adds at most 511 characters, since snprintf cuts at the line buffer. Texts of open
// length, such as a label's translation, therefore go to `out` through json_quote and not through
// here.
template <typename... Args> void append(std::string& out, const char* format, Args... args) {
    char line[512];
    std::snprintf(line, sizeof line, format, args...);
    out += line;
}

// Whether another element may start: more than `reserve` characters of `size` remain.
bool room(const std::string& out, size_t size, size_t reserve) {
    // Written as a sum because `size - reserve` would wrap for a small buffer: with size 100 and
    // reserve 256 the answer is simply false, and the list comes out empty.
    return out.size() + reserve < size;
}

// Sums are counted afresh from the tables on each call, so the patched counts start again from
// zero after a reload.
std::string stats(const XlateTables& t) {
    size_t patched_labels = 0, patched_messages = 0;
    uint64_t vram_applied = 0;
    for (const XlateGlyphLabel& l : t.glyph_labels)
        patched_labels += l.patched ? 1 : 0;
    for (const XlateMsgInplace& m : t.msg_inplace)
        patched_messages += m.patched ? 1 : 0;
    for (const XlateVramPatch& p : t.vram_patches)
        vram_applied += p.applied;
    // These two counters are atomics that the hook raises without the lock, so calls and hits need
    // not belong to the same moment.
    const XlateCounters n = text_xlate_counters();
    std::string out = "{\"lang\":" + json_quote(t.lang);
    append(out,
           ",\"apply\":%s,\"capture\":%s,\"table_entries\":%zu,\"distinct_captured\":%zu,"
           "\"calls\":%" PRIu64 ",\"hits\":%" PRIu64 ",\"glyph_labels\":%zu,\"glyph_patched\":%zu,"
           "\"glyph_pending\":%d,",
           tf(g_xlate_apply_armed), tf(g_xlate_capture_on), t.table.size(),
           text_xlate_captured_locked().size(), n.calls, n.hits, t.glyph_labels.size(),
           patched_labels, t.glyph_pending);
    append(out,
           "\"vram_patches\":%zu,\"vram_applied\":%" PRIu64 ",\"msg_inplace\":%zu,"
           "\"msg_inplace_patched\":%zu,\"msg_inplace_pending\":%d}",
           t.vram_patches.size(), vram_applied, t.msg_inplace.size(), patched_messages,
           t.msg_inplace_pending);
    return out;
}

std::string glyphs(const XlateTables& t, size_t size) {
    std::string out = "[";
    for (const XlateGlyphLabel& l : t.glyph_labels) {
        if (!room(out, size, kGlyphReserve)) break;
        // A size above 1 means that something already follows the opening bracket.
        if (out.size() > 1) out += ',';
        append(out, "{\"addr\":\"%08x\",\"width\":%u,\"patched\":%s,\"en\":", l.addr, l.width,
               tf(l.patched));
        out += json_quote(l.text) + "}";
    }
    return out + "]";
}

// Not a pure report: while translation is applied it first runs a forced pass over VRAM, and the
// per-patch counts listed afterwards already include that pass.
std::string vpatch(XlateTables& t, size_t size) {
    const int applied_now =
        g_xlate_apply_armed ? text_xlate_vram_apply_locked(0, 0, 0, 0, true) : 0;
    std::string out;
    append(out, "{\"applied_now\":%d,\"patches\":[", applied_now);
    // The opening text is longer than one character here, so the size test of the other lists
    // cannot tell whether an element came before.
    bool first = true;
    for (const XlateVramPatch& p : t.vram_patches) {
        if (!room(out, size, kPatchReserve)) break;
        if (!first) out += ',';
        first = false;
        append(out, "{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"applied\":%" PRIu64 "}", p.x, p.y, p.w,
               p.h, p.applied);
    }
    return out + "]}";
}

// Elements come in the hash map's order, which is unspecified and may change as texts are added.
std::string captured(bool todo_only, size_t size) {
    std::string out = "[";
    for (const auto& [key, c] : text_xlate_captured_locked()) {
        if (todo_only && c.translated) continue;
        if (!room(out, size, kCapturedReserve)) break;
        if (out.size() > 1) out += ',';
        append(out,
               "{\"hash\":\"%016" PRIx64 "\",\"addr\":\"%08x\",\"pc\":\"%08x\",\"ra\":\"%08x\","
               "\"len\":%u,\"count\":%" PRIu64 ",\"term\":\"%s\",\"xl\":%s,\"hex\":\"",
               key, c.addr, c.pc, c.ra, static_cast<unsigned>(c.length), c.count,
               c.term == kXlateTermFfff ? "ffff" : "nul", tf(c.translated));
        for (uint8_t i = 0; i < c.stored && room(out, size, kHexReserve); ++i)
            append(out, "%02x", c.bytes[i]);
        out += "\"}";
    }
    return out + "]";
}

} // namespace

// A null buffer or a size below 1 returns 0 with nothing written, not even a terminator. Otherwise
// the result is NUL-terminated.
int text_xlate_debug_json(const char* sub, char* buf, int size) {
    if (buf == nullptr || size < 1) return 0;
    const std::string which = sub == nullptr ? "stats" : sub;
    const auto limit = static_cast<size_t>(size);
    std::string out;
    {
        // Held while the whole report is built, because the reload and the forced VRAM pass change
        // the tables. The copy into `buf` needs only the local string and runs after release.
        std::lock_guard<std::mutex> lock(text_xlate_mutex());
        XlateTables& t = text_xlate_tables_locked();
        if (which == "stats") {
            out = stats(t);
        } else if (which == "glyph") {
            out = glyphs(t, limit);
        } else if (which == "reload") {
            text_xlate_load_tables_locked();
            // Counts distinct keys: two entries with the same source bytes count once here.
            append(out, "{\"reloaded\":true,\"entries\":%zu}", t.table.size());
        } else if (which == "vpatch") {
            out = vpatch(t, limit);
        } else {
            out = captured(which == "todo", limit);
        }
    }
    // One character is kept for the terminator: a report of 250 characters in a buffer of 100
    // gives 99 characters and returns 99.
    const size_t n = std::min(out.size(), limit - 1);
    std::memcpy(buf, out.data(), n);
    buf[n] = '\0';
    return static_cast<int>(n);
}

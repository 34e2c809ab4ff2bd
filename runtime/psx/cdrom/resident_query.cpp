// Read access to prepared resident packs for plugins, the guest-memory digest check, the
// resident event ring, and the debug server's status and events reports.
#include "host_base/host_frame_count.h"
#include "psx/cdrom/resident.h"
#include "psx/cdrom/resident_registry.h"
#include "psx/ports/mod_core_hooks.h"
#include "psx_cycles.h"
#include "psx_mod_plugin.h"
#include "util/psx_hash.h"
#include "util/util_json.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Answers questions about prepared packs and keeps a log of resident reads. The accessors tolerate
// a null pack and a bad index, and return pointers into the pack that last as long as it does.
// psx_resident_record overwrites the oldest entry of a fixed ring, and psx_resident_events_json
// walks that ring backwards from the running total. Both reports build their whole text first and
// hand it over through copy_out, so a caller gets complete JSON or nothing.
struct Event {
    uint64_t seq, frame, cycle;
    const char* op;
    int32_t file;
    uint32_t lba, bytes, served;
};

constexpr uint32_t kEventCapacity = 8192;
// Diagnostics: the last reads the resident cache served, as a ring.
struct ResidentEvents {
    Event g_events[kEventCapacity];
    // Counts events ever recorded, not those held; the next slot and the sequence numbers come
    // from it.
    uint64_t g_event_total = 0;
};
ResidentEvents g_resident_events;

int copy_out(const std::string& text, char* buffer, uint32_t capacity) {
    // The capacity must also cover the ending zero, so "[]" needs 3 bytes. When it does not fit,
    // the buffer is left untouched.
    if (buffer == nullptr || text.size() >= capacity) return 0;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 1;
}

// Cuts the result at 255 characters, so text of open length, such as titles and paths, is appended
// outside it.
template <typename... A> std::string format(const char* fmt, A... args) {
    char b[256];
    std::snprintf(b, sizeof b, fmt, args...);
    return b;
}

} // namespace

uint32_t psx_resident_file_count(const PSXResidentPack* p) {
    return p ? static_cast<uint32_t>(p->files.size()) : 0;
}

const uint8_t* psx_resident_file(const PSXResidentPack* p, uint32_t index, uint32_t* size,
                                 uint32_t* stored) {
    if (!p || index >= p->files.size()) return nullptr;
    const auto& f = p->files[index];
    if (size) *size = f.size;
    if (stored) *stored = f.stored;
    return p->blob_bytes(f.blob);
}

uint32_t psx_resident_file_lba(const PSXResidentPack* p, uint32_t index) {
    // A bad index also gives 0, here and in the stock query below, so check it against the file
    // count where the difference matters.
    return p && index < p->files.size() ? p->files[index].lba : 0;
}

uint32_t psx_resident_file_stock(const PSXResidentPack* p, uint32_t index) {
    return p && index < p->files.size() ? p->files[index].stock : 0;
}

uint32_t psx_resident_modified_files(const PSXResidentPack* p) {
    return p ? p->modified : 0;
}

const uint8_t* psx_resident_find_lba(const PSXResidentPack* p, uint32_t sector, uint32_t bytes,
                                     uint32_t* file_index) {
    // An index of another size than the file list has not been built for it, and searching it
    // could miss files.
    if (!p || p->files.empty() || p->lba_index.size() != p->files.size()) return nullptr;
    const auto it =
        std::upper_bound(p->lba_index.begin(), p->lba_index.end(), sector,
                         [&](uint32_t s, uint32_t index) { return s < p->files[index].lba; });
    if (it == p->lba_index.begin()) return nullptr;
    const uint32_t index = *(it - 1);
    const auto& f = p->files[index];
    const uint64_t offset = uint64_t{sector - f.lba} * 2048;
    // The whole read must lie inside one file. For a file at 100 with 4,096 stored bytes, sector
    // 101 gives offset 2,048, so 2,048 bytes fit and 4,096 do not. The first test keeps the
    // subtraction from wrapping.
    if (offset > f.stored || bytes > f.stored - offset) return nullptr;
    if (file_index) *file_index = index;
    return p->blob_bytes(f.blob) + offset;
}

uint32_t psx_resident_derived_count(const PSXResidentPack* p) {
    return p ? static_cast<uint32_t>(p->derived.size()) : 0;
}

const uint8_t* psx_resident_derived(const PSXResidentPack* p, uint32_t index, uint32_t* file,
                                    uint32_t* tag, uint8_t* key, uint32_t* size) {
    if (!p || index >= p->derived.size()) return nullptr;
    const auto& d = p->derived[index];
    if (file) *file = d.file;
    if (tag) *tag = d.tag;
    // The caller's buffer must have room for 16 bytes.
    if (key) std::memcpy(key, d.key, 16);
    if (size) *size = p->blobs[d.blob].size;
    return p->blob_bytes(d.blob);
}

// Hashes the ranges as one continuous stream, so their order matters but splitting one range in
// two does not. The end is exclusive and an empty range adds nothing. The expected digest must be
// 64 lower-case hex digits.
int psx_resident_guest_ranges_match(const PSXResidentGuestRange* ranges, uint32_t count,
                                    const char* expected) {
    if (!ranges || !expected || count == 0) return 0;
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    uint8_t buffer[256];
    for (uint32_t i = 0; i < count; ++i) {
        if (ranges[i].end < ranges[i].start) return 0;
        for (uint32_t a = ranges[i].start; a < ranges[i].end;) {
            // Reads in pieces of up to 256 bytes: a range of 600 takes 256, 256 and 88.
            const uint32_t n = std::min<uint32_t>(256, ranges[i].end - a);
            for (uint32_t k = 0; k < n; ++k)
                buffer[k] = mod_hooks().read_byte(a + k);
            psx_sha256_update(&ctx, buffer, n);
            a += n;
        }
    }
    uint8_t digest[32];
    psx_sha256_final(&ctx, digest);
    static const char digits[] = "0123456789abcdef";
    char text[65];
    for (int i = 0; i < 32; ++i) {
        text[2 * i] = digits[digest[i] >> 4];
        text[2 * i + 1] = digits[digest[i] & 15];
    }
    text[64] = 0;
    // The length test comes first so that the comparison cannot read past a shorter string.
    return std::strlen(expected) == 64 && std::memcmp(expected, text, 64) == 0 ? 1 : 0;
}

int psx_resident_status_json(char* buffer, uint32_t capacity) {
    std::string out = "[";
    bool first = true;
    for (const auto& r : psx_resident::records()) {
        if (!first) out += ",";
        first = false;
        // Null after a failed request; the record is still listed, with its error and with zero
        // counts.
        const PSXResidentPack* p = r.pack.get();
        out += "{\"title\":" + json_quote(r.title) + ",\"format\":" + json_quote(r.format) +
               ",\"state\":" + json_quote(r.state) + ",\"error\":" + json_quote(r.error) +
               ",\"path\":" + json_quote(r.path);
        out += format(",\"files\":%u,\"modified\":%u,\"derived\":%u,\"blobs\":%u,\"bytes\":%llu,"
                      "\"ms\":%.1f}",
                      p ? static_cast<uint32_t>(p->files.size()) : 0u, p ? p->modified : 0u,
                      p ? static_cast<uint32_t>(p->derived.size()) : 0u,
                      p ? static_cast<uint32_t>(p->blobs.size()) : 0u,
                      static_cast<unsigned long long>(p ? p->data_bytes() : 0), r.ms);
    }
    out += "]";
    return copy_out(out, buffer, capacity);
}

void psx_resident_record(const char* op, int32_t file, uint32_t lba, uint32_t bytes, int served) {
    // Once 8,192 events are held, the oldest is replaced: event 8,192 lands in slot 0 again.
    Event& e = g_resident_events.g_events[g_resident_events.g_event_total % kEventCapacity];
    e.seq = g_resident_events.g_event_total;
    e.frame = s_frame_count;
    e.cycle = psx_get_cycle_count();
    // Only the pointer is kept, so op must stay valid as long as the entry can be reported; a
    // string literal does.
    e.op = op && op[0] ? op : "?";
    e.file = file;
    e.lba = lba;
    e.bytes = bytes;
    e.served = served != 0 ? 1 : 0;
    ++g_resident_events.g_event_total;
}

int psx_resident_events_json(char* buffer, uint32_t capacity, uint64_t frame_lo, uint64_t frame_hi,
                             uint32_t max_entries) {
    std::vector<const Event*> picked;
    const uint64_t walk = std::min<uint64_t>(g_resident_events.g_event_total, kEventCapacity);
    // Goes from newest to oldest, so max_entries keeps the latest matches. With 10,000 recorded,
    // it visits events 9,999 down to 1,808.
    for (uint64_t k = 0; k < walk; ++k) {
        if (picked.size() >= max_entries) break;
        const Event& e =
            g_resident_events.g_events[(g_resident_events.g_event_total - 1 - k) % kEventCapacity];
        // Both frame limits are inclusive.
        if (e.frame >= frame_lo && e.frame <= frame_hi) picked.push_back(&e);
    }
    std::string out =
        format("{\"total\":%llu,\"capacity\":%u,\"entries\":[",
               static_cast<unsigned long long>(g_resident_events.g_event_total), kEventCapacity);
    // Reverses the picks so the report runs from oldest to newest. The last one printed has i = 0
    // and gets no comma.
    for (size_t i = picked.size(); i-- > 0;) {
        const Event& e = *picked[i];
        out += "{\"seq\":" + std::to_string(e.seq) + ",\"frame\":" + std::to_string(e.frame) +
               ",\"cycle\":" + std::to_string(e.cycle) + ",\"op\":" + json_quote(e.op);
        out += format(",\"file\":%d,\"lba\":%u,\"bytes\":%u,\"served\":%u}%s", e.file, e.lba,
                      e.bytes, e.served, i > 0 ? "," : "");
    }
    out += "]}";
    return copy_out(out, buffer, capacity);
}

// The ring is appended to on the main thread only (device models and the interrupt controller run
// there), so it needs no lock; dumps run at the debug server's safe points on the same thread.
#include "psx/trace/event_ring.h"

#include "host_base/diag_file.h"
#include "platform/platform_pages.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_memory.h"
#include "psx/ports/overlay_loader_table.h"
#include "psx_cycles.h"
#include "psx_guest_calls.h"
#include "util/util_heap_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The ring (its storage taken at start-up) and its count.
struct EventRingRecord {
    // The pointer is fixed once the storage is taken, so recording an event never allocates.
    EventRingEntry* const s_events;
    // Counts all events since the last clear, not those held; the next entry goes to this number
    // modulo the capacity.
    uint64_t s_event_seq;
};

EventRingRecord g_event_ring{heap_table_startup<EventRingEntry>(EVENT_RING_CAPACITY, "event ring"),
                             0};

// A JSON object of one entry is far below this; the dump reserves room per entry against it.
constexpr size_t EVENT_LINE_MAX = 512;
// Must cover the longest line (511 characters), a comma and the closing "]}" with its NUL, 515
// bytes together.
constexpr size_t EVENT_DUMP_RESERVE = 600;
constexpr int EVENT_DUMP_DEFAULT_COUNT = 256;

const char* event_kind_name(uint16_t kind) {
    // Indexed by the kind's number, so the order has to follow the kind constants. A number past
    // the end reads as "NONE".
    static constexpr const char* names[] = {
        "NONE",     "IRQ_DELIVER", "IRQ_GATE",  "ISTAT_RAISE", "ISTAT_CHANGE", "DMA_KICK",
        "DMA_DONE", "MODE",        "DMA_SCHED", "ENQ",         "DEQ"};
    return kind < sizeof(names) / sizeof(names[0]) ? names[kind] : "NONE";
}

const char* event_mode_name(uint8_t mode) {
    switch (mode) {
    case EVENT_MODE_STATIC:
        return "STATIC";
    case EVENT_MODE_NATIVE_OVERLAY:
        return "NATIVE_OVERLAY";
    case EVENT_MODE_INTERP:
        return "INTERP";
    default:
        return "UNKNOWN";
    }
}

// Returns the length snprintf wanted, which event_ring_dump_json uses as a copy length. A field
// added here must keep the longest line below EVENT_LINE_MAX, or that copy would read past the
// line buffer.
int event_format(char* line, size_t size, const EventRingEntry& e) {
    return std::snprintf(line, size,
                         "{\"seq\":%llu,\"cycle\":%llu,\"kind\":\"%s\",\"mode\":\"%s\","
                         "\"pc\":\"0x%08X\",\"func\":\"0x%08X\",\"ovl\":\"0x%08X\","
                         "\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"detail\":%u,"
                         "\"aux\":\"0x%08X\"}",
                         static_cast<unsigned long long>(e.seq),
                         static_cast<unsigned long long>(e.cycle), event_kind_name(e.kind),
                         event_mode_name(e.mode), e.pc, e.func, e.ovl, e.istat, e.imask,
                         static_cast<unsigned>(e.detail), e.aux);
}

} // namespace

void event_ring_record_aux(uint16_t kind, uint8_t detail, uint32_t aux) {
    // The first event after a clear gets seq 0. The stored seq is the full count, so it still
    // orders entries after the ring has wrapped.
    uint64_t seq = g_event_ring.s_event_seq++;
    EventRingEntry& e = g_event_ring.s_events[seq % EVENT_RING_CAPACITY];
    e.seq = seq;
    e.cycle = psx_get_cycle_count();
    e.pc = g_debug_last_store_pc;
    e.func = g_dispatch.g_debug_current_func_addr;
    e.ovl = g_overlay_loader_table.get_inprogress();
    e.istat = i_stat;
    e.imask = i_mask;
    e.aux = aux;
    e.kind = kind;
    // The overlay test comes first: an event with a nonzero ovl is marked as native overlay even
    // while the interpreter is active.
    if (e.ovl != 0)
        e.mode = EVENT_MODE_NATIVE_OVERLAY;
    else if (dirty_ram_interp_is_active() != 0)
        e.mode = EVENT_MODE_INTERP;
    else
        e.mode = EVENT_MODE_STATIC;
    e.detail = detail;
}

void event_ring_record(uint16_t kind, uint8_t detail) {
    event_ring_record_aux(kind, detail, 0);
}

void event_ring_clear() {
    // Both dumps take their range from this counter, so resetting it already hides the old
    // entries; the storage is zeroed as well.
    g_event_ring.s_event_seq = 0;
    platform_zero_pages(g_event_ring.s_events, EVENT_RING_CAPACITY * sizeof(EventRingEntry));
}

uint64_t event_ring_total() {
    return g_event_ring.s_event_seq;
}

namespace {

// The range to dump, passed to write_events through its untyped context pointer.
struct EventDump {
    uint64_t first;
    uint64_t count;
};

bool write_events(std::FILE* f, const void* context) {
    const auto* dump = static_cast<const EventDump*>(context);
    std::fputs("[", f);
    char line[EVENT_LINE_MAX];
    for (uint64_t i = 0; i < dump->count; ++i) {
        event_format(line, sizeof(line),
                     g_event_ring.s_events[(dump->first + i) % EVENT_RING_CAPACITY]);
        if (i != 0) std::fputs(",\n", f);
        std::fputs(line, f);
    }
    std::fputs("]\n", f);
    // The stream's error flag is sticky, so one test at the end covers all the writes above.
    return std::ferror(f) == 0;
}

} // namespace

int event_ring_dump_file(const char* name) {
    if (name == nullptr) name = "event_ring.json";
    // Before the first wrap this is the number recorded, afterwards the capacity. The dump starts
    // that many events back and so runs from the oldest held to the newest.
    const uint64_t n = std::min<uint64_t>(g_event_ring.s_event_seq, EVENT_RING_CAPACITY);
    const EventDump dump{g_event_ring.s_event_seq - n, n};
    // dump lives on this stack frame, so write_events may use it only during this call. The result
    // is the number of events written, or -1 when publishing did not succeed.
    return diag_file_publish(name, write_events, &dump) == DiagPublish::ok ? static_cast<int>(n)
                                                                           : -1;
}

size_t event_ring_dump_json(char* buffer, size_t size, int count) {
    if (buffer == nullptr || size == 0) return 0;
    static const char closing[] = "]}";
    char head[64];
    int hl = std::snprintf(head, sizeof(head), "{\"total\":%llu,\"events\":[",
                           static_cast<unsigned long long>(g_event_ring.s_event_seq));
    size_t len = static_cast<size_t>(hl);
    // If the head and the closing do not both fit, the caller gets an empty string and length 0,
    // not broken JSON.
    if (len + sizeof(closing) > size) {
        buffer[0] = '\0';
        return 0;
    }
    std::memcpy(buffer, head, len);
    uint64_t want = count <= 0 ? EVENT_DUMP_DEFAULT_COUNT : static_cast<uint64_t>(count);
    // total reports every event counted, while the array holds at most n. With a total of 1000, a
    // count of 0 and a ring of at least 256 entries, it covers seq 744 to 999.
    uint64_t n = std::min<uint64_t>({want, g_event_ring.s_event_seq, EVENT_RING_CAPACITY});
    char line[EVENT_LINE_MAX];
    for (uint64_t i = 0; i < n; ++i) {
        // len < size always holds here, so the room left is computed without wrapping.
        if (size - len < EVENT_DUMP_RESERVE) break;
        // The range was fixed before the loop and runs oldest first, so when the buffer fills up
        // early it is the newest events that are missing.
        const EventRingEntry& e =
            g_event_ring.s_events[(g_event_ring.s_event_seq - n + i) % EVENT_RING_CAPACITY];
        int ll = event_format(line, sizeof(line), e);
        if (i != 0) buffer[len++] = ',';
        std::memcpy(buffer + len, line, static_cast<size_t>(ll));
        len += static_cast<size_t>(ll);
    }
    // The reserve tested before each entry leaves room for this. The copy includes the NUL, which
    // the returned length leaves out.
    std::memcpy(buffer + len, closing, sizeof(closing));
    return len + sizeof(closing) - 1;
}

// Frame-history, snapshot-region and display-ring commands: get_frame, frame_range,
// frame_timeseries, first_failure, read_frame_ram, set_snapshot, get_snapshots,
// display_ring_get, display_ring_aux and display_ring_stats. A frame counts as held only when its
// slot still stores that frame's number, so a slot overwritten by another frame (or one never
// recorded) is never shown as this frame.
#include "debug/debug_commands.h"
#include "debug/debug_frame_records.h"
#include "debug/debug_pictures.h"
#include "debug/debug_reply_pieces.h"
#include "debug/debug_requests.h"
#include "gl/gl_renderer.h"
#include "util/util_json.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

// Counts both ends of the range: 0 to 199 is accepted, 0 to 200 is refused. The error text in
// send_frame_list spells the number out and has to change with it.
constexpr int kMaxRangeFrames = 200;
constexpr int kMaxPictureWidth = 640;
constexpr int kMaxPictureHeight = 512;
// display_ring_request gets the path buffer as a bare pointer and assumes this size, so each
// caller must declare its array with it.
constexpr unsigned kPathSize = 512;
constexpr size_t kRgbBytes = 3;
// Counted in 16-bit words; the byte size of a dump is twice this.
constexpr uint32_t kVramWords = VRAM_WIDTH * VRAM_HEIGHT;
constexpr unsigned kByteBits = 8;
constexpr uint32_t kByteMask = 0xFF;

// The record of frame `n` when the history still holds it.
const FrameHistoryRecord* held_frame(uint64_t n) {
    // The record stores a 32-bit frame number, so the wanted number is narrowed the same way
    // before comparing.
    const FrameHistoryRecord* r = frame_history_get(n);
    return r != nullptr && r->frame == static_cast<uint32_t>(n) ? r : nullptr;
}

// A required argument that must be 0 or more.
bool read_frame_number(const char* line, const char* key, int* out) {
    // Callers cast the result to uint64_t, where a negative number would turn into a huge frame
    // number.
    return json_int_present(line, key, out) && *out >= 0;
}

// One element per frame from "start" to "end" under `key`, each written by `element` with the
// frame's record (null when the frame is not held); an empty list when end is below start.
using FrameElementWriter = void (*)(std::string& out, int frame, const FrameHistoryRecord* r);
// Shared body of frame_range and frame_timeseries. It writes the brackets and commas itself, so an
// element writer must append exactly one JSON value, also for a null record; appending nothing
// would leave two commas side by side.
void send_frame_list(int id, const char* line, const char* key, FrameElementWriter element) {
    int start = 0, end = 0;
    if (!read_frame_number(line, "end", &end) || !read_frame_number(line, "start", &start)) {
        send_error(id, "missing start/end");
        return;
    }
    // Both numbers are 0 or more here, so the subtraction cannot overflow. An end below start
    // gives a negative difference, passes, and skips the loop: start 10 and end 5 reply with [].
    if (end - start >= kMaxRangeFrames) {
        send_error(id, "max 200 frames per request");
        return;
    }
    std::string out;
    text_appendf(out, "{\"id\":%d,\"ok\":true,\"%s\":[", id, key);
    for (int n = start; n <= end; ++n) {
        if (n > start) out += ',';
        element(out, n, held_frame(static_cast<uint64_t>(n)));
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

// The display-ring slot of the request's frame, with its path; null after replying with the
// error.
const DisplayRingSlot* display_ring_request(int id, const char* line, int* frame, char* path) {
    // Done before the slot is looked up, so both commands that read a slot's picture memory get
    // the sync from here.
    gl_renderer_render_thread_sync("display_ring");
    if (!read_frame_number(line, "frame", frame)) {
        send_error(id, "missing frame");
        return nullptr;
    }
    if (json_get_str(line, "path", path, kPathSize) == nullptr) {
        send_error(id, "missing path");
        return nullptr;
    }
    // Null means there is no ring at all, which is reported separately from a ring that does not
    // hold the wanted frame.
    const DisplayRingSlot* slot = display_ring_slot(static_cast<uint64_t>(*frame));
    if (slot == nullptr) {
        send_error(id, "display ring not started");
        return nullptr;
    }
    // The number alone is not enough: an unfilled slot whose number is 0 would match a request for
    // frame 0, so the valid flag is tested too.
    if (!slot->valid || slot->frame != static_cast<uint64_t>(*frame)) {
        send_error(id, "frame not in display ring");
        return nullptr;
    }
    return slot;
}

// Writer callback handed to diag_file_publish by display_ring_aux; context is the slot's VRAM and
// must hold kVramWords words. Each word is split by shifting, low byte first, so the file is the
// same whatever the host's byte order: 0x1234 is written as 34 12.
bool write_vram(std::FILE* file, const void* context) {
    const auto* vram = static_cast<const uint16_t*>(context);
    // A failed allocation is returned as false like a failed write, instead of throwing through
    // the publishing code.
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[kVramWords * 2]);
    if (!bytes) return false;
    for (uint32_t i = 0; i < kVramWords; ++i) {
        bytes[2 * i] = static_cast<uint8_t>(vram[i] & kByteMask);
        bytes[2 * i + 1] = static_cast<uint8_t>(vram[i] >> kByteBits);
    }
    return std::fwrite(bytes.get(), 1, kVramWords * 2, file) == kVramWords * 2;
}

} // namespace

// Does the two checks of held_frame separately, so the client can tell a frame with no record from
// a slot that now belongs to another frame.
void debug_cmd_get_frame(int id, const char* line) {
    int frame = 0;
    if (!read_frame_number(line, "frame", &frame)) {
        send_error(id, "missing frame");
        return;
    }
    const FrameHistoryRecord* r = frame_history_get(static_cast<uint64_t>(frame));
    if (r == nullptr) {
        send_error(id, "frame not in buffer");
        return;
    }
    if (r->frame != static_cast<uint32_t>(frame)) {
        send_error(id, "frame record mismatch");
        return;
    }
    std::string out;
    text_appendf(out,
                 "{\"id\":%d,\"ok\":true,\"frame\":%u,\"verify_pass\":%d,\"diff_count\":%d,"
                 "\"cop0_sr\":\"0x%08X\",\"cop0_cause\":\"0x%08X\",\"cop0_epc\":\"0x%08X\","
                 "\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"display\":{\"x\":%d,\"y\":%d,"
                 "\"w\":%d,\"h\":%d,\"disabled\":%d},\"pad_buttons\":\"0x%04X\","
                 "\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"dispatch_count\":%u,"
                 "\"total_dispatches\":%llu,\"last_func\":",
                 id, r->frame, r->verify, r->diff_count, r->cop0_sr, r->cop0_cause, r->cop0_epc,
                 r->i_stat, r->i_mask, r->display_x, r->display_y, r->display_w, r->display_h,
                 r->display_disabled, r->pad_buttons, r->sio_stat, r->sio_ctrl, r->dispatch_count,
                 static_cast<unsigned long long>(r->total_dispatches));
    // The length is bounded by the array size, so a name that fills the whole field without a
    // terminating zero is not read past its end. Quoting keeps special characters in the name from
    // breaking the JSON.
    out += json_quote(std::string(r->last_func, ::strnlen(r->last_func, sizeof r->last_func)));
    out += ",\"gpr\":[";
    for (int i = 0; i < 32; ++i)
        text_appendf(out, "%s\"0x%08X\"", i > 0 ? "," : "", r->gpr[i]);
    out += "]}";
    debug_server_send_line(out.c_str());
}

// A frame that is not held still gets an object, built from the loop's number since there is no
// record to take it from.
void debug_cmd_frame_range(int id, const char* line) {
    send_frame_list(id, line, "frames", [](std::string& out, int n, const FrameHistoryRecord* r) {
        if (r == nullptr) {
            text_appendf(out, "{\"frame\":%d,\"available\":false}", n);
            return;
        }
        text_appendf(out,
                     "{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\",\"i_stat\":\"0x%08X\","
                     "\"pad\":\"0x%04X\"}",
                     r->frame, r->verify, r->cop0_sr, r->i_stat, r->pad_buttons);
    });
}

// Compact form of frame_range with short keys. Frames not held become null so that positions stay
// aligned with frame numbers: with start 100, element 3 is frame 103 whether or not the frames
// before it are held.
void debug_cmd_frame_timeseries(int id, const char* line) {
    send_frame_list(id, line, "ts", [](std::string& out, int, const FrameHistoryRecord* r) {
        if (r == nullptr) {
            out += "null";
            return;
        }
        text_appendf(out,
                     "{\"f\":%u,\"v\":%d,\"sr\":\"0x%08X\",\"ist\":\"0x%08X\",\"imk\":\"0x%08X\","
                     "\"pad\":\"0x%04X\",\"dc\":%u}",
                     r->frame, r->verify, r->cop0_sr, r->i_stat, r->i_mask, r->pad_buttons,
                     r->dispatch_count);
    });
}

// Searches from the oldest frame upward, so the first hit is the earliest failure still held, not
// necessarily the earliest that ever happened. Only a verify value of 0 counts as a failure.
// Finding none is a successful reply with frame -1, which clients must test for.
void debug_cmd_first_failure(int id, const char*) {
    const uint64_t count = frame_history_count();
    // count is one past the newest frame, so it is excluded. held_frame still checks each record,
    // because a slot inside this span may not hold its frame.
    for (uint64_t n = debug_ring_oldest(count, FRAME_HISTORY_SIZE); n < count; ++n) {
        const FrameHistoryRecord* r = held_frame(n);
        if (r != nullptr && r->verify == 0) {
            debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%u,\"diff_count\":%d}", id,
                                  r->frame, r->diff_count);
            return;
        }
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":-1,\"message\":\"no failures found\"}",
                          id);
}

// Reads from the regions captured in the frame's record, not from current memory. The addresses
// come from the record too, so changing a region with set_snapshot does not change how an already
// stored record is read.
void debug_cmd_read_frame_ram(int id, const char* line) {
    int frame = 0;
    if (!read_frame_number(line, "frame", &frame)) {
        send_error(id, "missing frame");
        return;
    }
    if (!frame_history_allocated()) {
        send_error(id, "ring buffer not allocated");
        return;
    }
    if (!json_key_present(line, "addr")) {
        send_error(id, "missing addr");
        return;
    }
    const uint32_t addr = json_get_hex(line, "addr", 0);
    // An out-of-range length is pulled into range rather than refused: 0 becomes 1, and anything
    // above a region's size becomes that size. The reply's len tells the client what was used.
    const int len = debug_clamp(json_get_int(line, "len", 1), 1, FRAME_SNAPSHOT_BYTES);
    const FrameHistoryRecord* r = held_frame(static_cast<uint64_t>(frame));
    if (r == nullptr) {
        send_error(id, "frame not in buffer");
        return;
    }
    for (int slot = 0; slot < FRAME_SNAPSHOTS; ++slot) {
        // Widened to 64 bits so the end checks below cannot wrap: address 0xFFFFFFF0 with length
        // 0x20 ends at 0x100000010, where 32-bit arithmetic would give 0x10 and could seem to fit.
        const uint64_t base = r->snapshot_addr[slot];
        // Base 0 marks a slot with nothing to read. The whole range must lie inside one region; a
        // range that runs from one region into another is not pieced together. If regions overlap,
        // the lowest slot wins.
        if (base == 0 || base > addr || uint64_t{addr} + len > base + FRAME_SNAPSHOT_BYTES)
            continue;
        // The check above bounds the offset: addr - base plus len is at most FRAME_SNAPSHOT_BYTES.
        const std::string hex =
            debug_hex_bytes(&r->snapshots[slot][addr - base], static_cast<size_t>(len), false);
        debug_server_send_fmt(
            "{\"id\":%d,\"ok\":true,\"frame\":%d,\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"%s\"}",
            id, frame, addr, len, hex.c_str());
        return;
    }
    send_error(id, "address not in any snapshot region for this frame");
}

void debug_cmd_set_snapshot(int id, const char* line) {
    int slot = -1;
    // The range is checked before the slot is used. The error text names 0-3 literally, so it must
    // be kept in step with FRAME_SNAPSHOTS.
    if (!json_int_present(line, "slot", &slot) || slot < 0 || slot >= FRAME_SNAPSHOTS) {
        send_error(id, "invalid slot (0-3)");
        return;
    }
    // Tested apart from reading the value, because json_get_hex is given 0 as its default and a
    // missing address would look like address 0.
    if (!json_key_present(line, "addr")) {
        send_error(id, "missing addr");
        return;
    }
    const uint32_t addr = json_get_hex(line, "addr", 0);
    frame_snapshot_set(slot, addr);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\"}", id, slot,
                          addr);
}

// Lists every slot, inactive ones included, so the client sees which are free. These are the
// current settings; a stored frame keeps its own addresses.
void debug_cmd_get_snapshots(int id, const char*) {
    std::string out;
    text_appendf(out, "{\"id\":%d,\"ok\":true,\"snapshots\":[", id);
    for (int slot = 0; slot < FRAME_SNAPSHOTS; ++slot) {
        const FrameSnapshotRegion region = frame_snapshot_get(slot);
        text_appendf(out, "%s{\"slot\":%d,\"addr\":\"0x%08X\",\"active\":%d}", slot > 0 ? "," : "",
                     slot, region.addr, region.active);
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

// Converts the displayed area of a stored frame to RGB and publishes it as a PNG. Pixels come from
// the slot's own VRAM and display info, so the picture shows that frame even if the display mode
// has changed since.
void debug_cmd_display_ring_get(int id, const char* line) {
    int frame = 0;
    char path[kPathSize] = {};
    const DisplayRingSlot* slot = display_ring_request(id, line, &frame, path);
    if (slot == nullptr) return;
    const GpuDisplayInfo& info = slot->info;
    // Larger displays are cropped at the right and bottom, not scaled, since the loops below start
    // at 0,0. At the caps the buffer takes 640 * 512 * 3 = 983040 bytes.
    const int width = std::min(info.width, kMaxPictureWidth);
    const int height = std::min(info.visible_height, kMaxPictureHeight);
    std::unique_ptr<uint8_t[]> rgb(new (std::nothrow)
                                       uint8_t[static_cast<size_t>(width) * height * kRgbBytes]);
    if (!rgb) {
        send_error(id, "alloc failed");
        return;
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Rows are packed with no padding: at width 320, pixel x 2, y 1 starts at byte (320 +
            // 2) * 3 = 966.
            uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * kRgbBytes];
            gpu_display_pixel_rgb_in(slot->vram, &info, x, y, &p[0], &p[1], &p[2]);
        }
    const DiagPublish result = debug_png_publish(path, rgb.get(), width, height);
    if (result != DiagPublish::ok) {
        // Every result other than ok and write_failed is reported as a file that cannot be opened.
        send_error(id,
                   result == DiagPublish::write_failed ? "png encode failed" : "cannot open file");
        return;
    }
    std::string out;
    text_appendf(out, "{\"id\":%d,\"ok\":true,\"frame\":%d,\"path\":", id, frame);
    // Appended apart from the format string, which puts no quotes around the path;
    // debug_reply_path has to supply the complete JSON value.
    out += debug_reply_path(path);
    text_appendf(out, ",\"width\":%d,\"height\":%d,\"depth24\":%d}", width, height,
                 info.depth24 ? 1 : 0);
    debug_server_send_line(out.c_str());
}

// Writes the slot's whole VRAM as raw words with no header, not just the displayed area, so
// display size and colour depth play no part.
void debug_cmd_display_ring_aux(int id, const char* line) {
    int frame = 0;
    char path[kPathSize] = {};
    const DisplayRingSlot* slot = display_ring_request(id, line, &frame, path);
    if (slot == nullptr) return;
    // The path is tested first and the || stops there, so nothing is published to a refused path.
    // A refused path, a failed allocation and a failed write all give the same error.
    if (!debug_path_accept(path) ||
        diag_file_publish(path, write_vram, slot->vram) != DiagPublish::ok) {
        send_error(id, "cannot open file");
        return;
    }
    std::string out;
    text_appendf(out, "{\"id\":%d,\"ok\":true,\"frame\":%d,\"path\":", id, frame);
    out += debug_reply_path(path);
    // Counts 16-bit words, so the file holds twice as many bytes.
    text_appendf(out, ",\"vram_words\":%u}", kVramWords);
    debug_server_send_line(out.c_str());
}

// Syncs like display_ring_request does before it reads the ring. The span's valid value goes out
// with the frame numbers, so a client can check it before relying on oldest_frame and
// newest_frame.
void debug_cmd_display_ring_stats(int id, const char*) {
    gl_renderer_render_thread_sync("display_ring");
    const DisplayRingSpan span = display_ring_span();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"capacity\":%u,\"valid\":%d,\"oldest_frame\":%u,"
                          "\"newest_frame\":%u}",
                          id, DISPLAY_RING_SLOTS, span.valid, span.oldest, span.newest);
}

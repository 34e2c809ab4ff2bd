// GPU command history and GTE state: gpu_opcodes, gpu_ring_stats, gpu_frame_dump, a0_history,
// c0_history, capture_quads, get_quads, gte_state and the four GTE trace-ring dumps. The GP0
// packet ring and the GTE trace rings are not recorded here, so their replies are empty lists in
// the rings' own formats.
#include "debug/debug_commands.h"
#include "debug/debug_reply_pieces.h"
#include "debug/debug_requests.h"
#include "psx/geometry/gte_precision.h"
#include "psx/gpu/gpu_diag.h"
#include "psx_cpu_state.h"
#include "psx_gte.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <string>

// Defined elsewhere and possibly null, so debug_cmd_gte_state tests it before reading any
// register.
extern CPUState* debug_cpu_ptr;

namespace {

constexpr uint32_t kOpcodes = 256;
// A hard limit, unlike the A0, C0 and quad limits below: debug_cmd_gpu_opcodes measures each
// member before adding it, while the other loops test the length first and can pass their limit by
// one entry.
constexpr size_t kOpcodesText = 4096;
constexpr size_t kA0Text = 65036;
constexpr size_t kC0Text = 65236;
constexpr size_t kQuadsText = 7936;
constexpr int kFrameDumpDefault = 8192;
constexpr int kFrameDumpMax = 65536;
constexpr int kStackWords = 10;
constexpr int kQuadVertices = 4;
constexpr int kGteRegisters = 32;
constexpr uint32_t kColourMask = 0xFFFFFF;
// Room for one record in the frame dump's buffer. The largest count gives 65536 * 400 + 256 =
// 26214656 bytes, which still fits the uint32_t size handed to the ring.
constexpr size_t kFrameRecordText = 400;
constexpr size_t kTextSlack = 256;
constexpr int kGteDefaultCount = 64;
constexpr int kGteDefaultFrames = 120;
constexpr int kGteRingMax = 4096;
constexpr int kGteIntplMax = 512;
constexpr int kGteFramesMax = 512;
constexpr int kGteLatchMax = 256;
constexpr size_t kGteRtpText = 720;
constexpr size_t kGteIntplText = 420;
constexpr size_t kGteFrameText = 96;

// `count` words as a JSON list of "0x%08X" texts.
void append_words(std::string& out, const uint32_t* words, int count) {
    out += '[';
    for (int i = 0; i < count; ++i)
        text_appendf(out, "%s\"0x%08X\"", i > 0 ? "," : "", words[i]);
    out += ']';
}

// A GTE ring's page: the entries the GTE writes into a buffer of `size` bytes, after the reply's
// head (everything up to the opening bracket, given the number written); "oom" when the buffer
// cannot be had.
void send_gte_dump(int id, int (*dump)(char*, int), size_t size,
                   const std::function<std::string(int emitted)>& head) {
    // The nothrow form returns null on failure, which lets the command answer with an error
    // instead of throwing.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
    if (!buffer) {
        send_error(id, "oom");
        return;
    }
    // Makes the buffer an empty string in case dump writes nothing, because it is appended below
    // as a terminated text.
    buffer[0] = '\0';
    // Has to run before head, which prints the number returned here.
    const int emitted = dump(buffer.get(), static_cast<int>(size));
    const std::string out = head(emitted) + buffer.get() + "]}";
    debug_server_send_line(out.c_str());
}

// The count argument of a GTE dump: `fallback` when absent, values below 2 become 1, at most
// `max`.
int gte_count(const char* line, const char* key, int fallback, int max) {
    return debug_clamp(json_get_int(line, key, fallback), 1, max);
}

} // namespace

// Opcodes that were never counted are left out, so a missing key means zero unless the text limit
// was reached.
void debug_cmd_gpu_opcodes(int id, const char*) {
    std::string out;
    text_appendf(out, "{\"id\":%d,\"ok\":true,\"opcodes\":{", id);
    bool first = true;
    for (uint32_t op = 0; op < kOpcodes; ++op) {
        const uint32_t count = gpu_get_opcode_count(op);
        if (count == 0) continue;
        // The member is built apart so that its length is known before it is added. The comma
        // depends on first and not on op, since opcode 0 may have been skipped.
        std::string member;
        text_appendf(member, "%s\"0x%02X\":%u", first ? "" : ",", op, count);
        // The 2 stands for the closing braces. A member takes at most 18 characters, so 256 of
        // them could need 4608 and pass the limit; the list then stops and the higher opcodes are
        // left out.
        if (out.size() + member.size() + 2 > kOpcodesText) break;
        out += member;
        first = false;
    }
    out += "}}";
    debug_server_send_line(out.c_str());
}

void debug_cmd_gpu_ring_stats(int id, const char*) {
    // The span starts at 0 and 0, which is what the reply shows if the query stores nothing.
    uint32_t oldest = 0, newest = 0;
    gpu_gp0_ring_frame_span(&oldest, &newest);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%u,\"max_words\":%u,"
                          "\"oldest_frame\":%u,\"newest_frame\":%u}",
                          id, static_cast<unsigned long long>(gpu_gp0_ring_total()),
                          gpu_gp0_ring_capacity(), gpu_gp0_ring_max_words(), oldest, newest);
}

void debug_cmd_gpu_frame_dump(int id, const char* line) {
    int frame = 0;
    // A negative frame gets the same error as a missing one, because the number is converted to
    // uint32_t for the ring query.
    if (!json_int_present(line, "frame", &frame) || frame < 0) {
        send_error(id, "missing frame");
        return;
    }
    // The count sets the size of the buffer and nothing else; the "count" in the reply is the
    // number of records the ring wrote. The default of 8192 makes a buffer of 3277056 bytes.
    const int count = debug_clamp(json_get_int(line, "count", kFrameDumpDefault), 1, kFrameDumpMax);
    // The ring writes its records of the frame as JSON objects into the text buffer.
    const size_t size = static_cast<size_t>(count) * kFrameRecordText + kTextSlack;
    std::unique_ptr<char[]> entries(new (std::nothrow) char[size]);
    if (!entries) {
        send_error(id, "alloc failed");
        return;
    }
    entries[0] = '\0';
    const uint32_t n = gpu_gp0_ring_dump_frame(static_cast<uint32_t>(frame), entries.get(),
                                               static_cast<uint32_t>(size));
    std::string out;
    text_appendf(out,
                 "{\"id\":%d,\"ok\":true,\"frame\":%d,\"count\":%u,\"max_words\":%u,\"entries\":[",
                 id, frame, n, gpu_gp0_ring_max_words());
    // The buffer is used only when records were reported, so the list is empty for n equal to 0
    // whatever the buffer holds.
    out += n > 0 ? entries.get() : "";
    out += "]}";
    debug_server_send_line(out.c_str());
}

// "count" is what the GPU reports before the loop. The list can be shorter, as it ends at the text
// limit or at the first index the GPU refuses.
void debug_cmd_a0_history(int id, const char*) {
    const int count = gpu_get_a0_count();
    std::string out;
    text_appendf(out, "{\"id\":%d,\"ok\":true,\"count\":%d,\"uploads\":[", id, count);
    for (int i = 0; i < count && out.size() < kA0Text; ++i) {
        GpuA0Summary a{};
        GpuA0Extra x{};
        GpuA0Source src{};
        if (!gpu_get_a0_history(i, &a)) break;
        // The results of this call and the next are not tested. Both structures start zeroed, so
        // details that are not filled in appear as zeros.
        gpu_get_a0_extra(i, &x);
        gpu_get_a0_src(i, &src);
        // The entry is left open after "stk": append_words adds the ten stack words and the brace
        // after it closes the object. "func" to "s1" come from x, while "s2", "a0", "a1" and
        // "frame" come from src.
        text_appendf(out,
                     "%s{\"i\":%d,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"fw0\":\"0x%08X\","
                     "\"fw1\":\"0x%08X\",\"words\":%d,\"func\":\"0x%08X\",\"sp\":\"0x%08X\","
                     "\"ra\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"a0\":\"0x%08X\","
                     "\"a1\":\"0x%08X\",\"frame\":%u,\"stk\":",
                     i > 0 ? "," : "", i, a.x, a.y, a.w, a.h, a.word0, a.word1,
                     static_cast<int>(a.words), x.func_addr, x.sp, x.ra, x.s1, src.s2, src.a0,
                     src.a1, src.frame);
        append_words(out, x.stack, kStackWords);
        out += '}';
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void debug_cmd_c0_history(int id, const char*) {
    const int count = gpu_get_c0_count();
    std::string out;
    text_appendf(out, "{\"id\":%d,\"ok\":true,\"count\":%d,\"total\":%llu,\"reads\":[", id, count,
                 static_cast<unsigned long long>(gpu_get_c0_total()));
    for (int i = 0; i < count && out.size() < kC0Text; ++i) {
        GpuC0Summary c{};
        if (!gpu_get_c0_history(i, &c)) break;
        // The frame is fetched by index through a separate call, because it is not taken from the
        // summary. "reads" inside an entry is the word count of that one transfer, unlike the
        // outer list of the same name.
        text_appendf(out,
                     "%s{\"i\":%d,\"frame\":%u,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,"
                     "\"func\":\"0x%08X\",\"sp\":\"0x%08X\",\"s1\":\"0x%08X\",\"fw0\":\"0x%08X\","
                     "\"fw1\":\"0x%08X\",\"reads\":%d}",
                     i > 0 ? "," : "", i, gpu_get_c0_frame(i), c.x, c.y, c.w, c.h, c.func_addr,
                     c.sp, c.s1, c.word0, c.word1, static_cast<int>(c.words));
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

// Arms the capture and answers at once, without waiting for quads; debug_cmd_get_quads fetches the
// result in a later request.
void debug_cmd_capture_quads(int id, const char*) {
    gpu_arm_shaded_quad_capture();
    send_ok(id);
}

void debug_cmd_get_quads(int id, const char*) {
    const GpuShadedQuadCapture* quads = nullptr;
    const int count = gpu_get_shaded_quad_capture(&quads);
    std::string out;
    text_appendf(out, "{\"id\":%d,\"ok\":true,\"count\":%d,\"quads\":[", id, count);
    // A null pointer gives an empty list, although "count" has already been written from the
    // returned number.
    for (int i = 0; quads != nullptr && i < count && out.size() < kQuadsText; ++i) {
        const GpuShadedQuadCapture& q = quads[i];
        text_appendf(out, "%s{\"v\":[", i > 0 ? "," : "");
        // Coordinates are written flat as x,y pairs: vertices (1,2) and (3,4) begin the list as
        // 1,2,3,4. The colours follow in the same vertex order.
        for (int v = 0; v < kQuadVertices; ++v)
            text_appendf(out, "%s%d,%d", v > 0 ? "," : "", q.x[v], q.y[v]);
        out += "],\"c\":[";
        // The mask keeps the low 24 bits so that six digits are enough: 0x2C112233 is printed as
        // 0x112233.
        for (int v = 0; v < kQuadVertices; ++v)
            text_appendf(out, "%s\"0x%06X\"", v > 0 ? "," : "", q.colour[v] & kColourMask);
        out += "]}";
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void debug_cmd_gte_state(int id, const char*) {
    if (debug_cpu_ptr == nullptr) {
        send_error(id, "no cpu");
        return;
    }
    std::string out;
    text_appendf(out, "{\"id\":%d,\"ok\":true,\"gte_exec\":%llu,\"gte_ctrl\":", id,
                 static_cast<unsigned long long>(gte_get_exec_count()));
    // The GTE has 32 control and 32 data registers. Both sets are printed as stored in the CPU
    // state's arrays, without going through an emulated register read.
    append_words(out, debug_cpu_ptr->gte_ctrl, kGteRegisters);
    out += ",\"gte_data\":";
    append_words(out, debug_cpu_ptr->gte_data, kGteRegisters);
    out += '}';
    debug_server_send_line(out.c_str());
}

void debug_cmd_gte_ring_dump(int id, const char* line) {
    const int count = gte_count(line, "count", kGteDefaultCount, kGteRingMax);
    // With the default count the buffer is 64 * 720 + 256 = 46336 bytes. The head is passed as a
    // callback because it can be built only after the dump has returned its number; the total is
    // read at that point too.
    send_gte_dump(
        id, gte_rtp_ring_dump_json, static_cast<size_t>(count) * kGteRtpText + kTextSlack,
        [id](int emitted) {
            std::string head;
            text_appendf(head, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"emitted\":%d,\"entries\":[",
                         id, static_cast<unsigned long long>(gte_rtp_ring_total()), emitted);
            return head;
        });
}

void debug_cmd_gte_intpl_dump(int id, const char* line) {
    // This ring has a lower maximum, 512 entries, so its buffer is at most 512 * 420 + 256 =
    // 215296 bytes.
    const int count = gte_count(line, "count", kGteDefaultCount, kGteIntplMax);
    const int offset = std::max(json_get_int(line, "offset", 0), 0);
    send_gte_dump(id, gte_intpl_ring_dump_json,
                  static_cast<size_t>(count) * kGteIntplText + kTextSlack,
                  [id, offset](int emitted) {
                      std::string head;
                      text_appendf(head,
                                   "{\"id\":%d,\"ok\":true,\"total\":%llu,\"emitted\":%d,"
                                   "\"offset\":%d,\"entries\":[",
                                   id, static_cast<unsigned long long>(gte_intpl_ring_total()),
                                   emitted, offset);
                      return head;
                  });
}

void debug_cmd_gte_frame_stats(int id, const char* line) {
    const int frames = gte_count(line, "frames", kGteDefaultFrames, kGteFramesMax);
    // Takes its limit from "frames" and lists under that key as well. No total is reported, and
    // the default of 120 gives 120 * 96 + 256 = 11776 bytes.
    send_gte_dump(id, gte_fstat_dump_json, static_cast<size_t>(frames) * kGteFrameText + kTextSlack,
                  [id](int emitted) {
                      std::string head;
                      text_appendf(head, "{\"id\":%d,\"ok\":true,\"emitted\":%d,\"frames\":[", id,
                                   emitted);
                      return head;
                  });
}

void debug_cmd_gte_latch_dump(int id, const char* line) {
    const int count = gte_count(line, "count", kGteDefaultCount, kGteLatchMax);
    // Sized with the same per-entry room as the RTP ring, so changing kGteRtpText affects both
    // dumps.
    send_gte_dump(id, gte_latch_dump_json, static_cast<size_t>(count) * kGteRtpText + kTextSlack,
                  [id](int emitted) {
                      std::string head;
                      text_appendf(head,
                                   "{\"id\":%d,\"ok\":true,\"latch_total\":%llu,\"emitted\":%d,"
                                   "\"entries\":[",
                                   id, static_cast<unsigned long long>(gte_latch_total()), emitted);
                      return head;
                  });
}

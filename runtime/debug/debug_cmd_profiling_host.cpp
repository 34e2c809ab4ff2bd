// The profiling commands whose producers live in the host frame and the mod runtime: the frame
// latency ring and the game options' report.
#include "debug/debug_commands.h"
#include "debug/debug_reply_pieces.h"
#include "debug/debug_requests.h"

#include "host/host_latency.h"
#include "mod_runtime/mod_game_options.h"

#include <string>

namespace {

// Reports frame latency and the game options by letting their producers fill a buffer of fixed
// size, which is then embedded in the JSON reply.
constexpr int kLatencyWindowDefault = 240;
constexpr int kLatencyCountDefault = 120;
constexpr size_t kLatencySummaryJson = 2048;
constexpr size_t kLatencyFramesJson = 16384;
constexpr size_t kGameOptionsJson = 3072;

} // namespace

void debug_cmd_latency(int id, const char* line) {
    const int window = json_get_int(line, "window", kLatencyWindowDefault);
    // Shared by both forms of the reply, so the summary covers the same window with and without
    // the raw frames.
    const auto summary = [window](char* b, size_t n) {
        return latency_ring_summary_json(b, static_cast<int>(n), window);
    };
    // Without "raw" the summary is the whole answer.
    if (json_get_int(line, "raw", 0) == 0)
        return debug_send_embedded(id, "\"summary\":", kLatencySummaryJson, summary);
    const int count = json_get_int(line, "count", kLatencyCountDefault);
    std::string head, frames;
    // Both texts must be ready before anything is sent. If either fails, the client gets one error
    // reply and not half an object.
    if (!debug_embed_text(kLatencySummaryJson, summary, head) ||
        !debug_embed_text(
            kLatencyFramesJson,
            [count](char* b, size_t n) {
                return latency_ring_dump_json(b, static_cast<int>(n), count);
            },
            frames))
        return send_error(id, "reply too large");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"summary\":%s,\"frames\":%s}", id, head.c_str(),
                          frames.c_str());
}

void debug_cmd_game_options(int id, const char*) {
    debug_send_embedded(id, "\"go\":", kGameOptionsJson, [](char* b, size_t n) {
        return game_options_debug_json(b, static_cast<int>(n));
    });
}

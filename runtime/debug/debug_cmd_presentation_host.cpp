// The swap cadence of the host's presents: perf. It reads the host frame's video telemetry, so
// it lives with the other host commands.
#include "debug/debug_commands.h"
#include "debug/debug_requests.h"
#include "host/host_video_telemetry.h"

#include <string>

namespace {
constexpr int kCadenceSize = 512;
} // namespace

void debug_cmd_perf(int id, const char* line) {
    const int window_ms = json_get_int(line, "window_ms", 0);
    const int reset = json_get_int(line, "reset", 0);
    std::string members(kCadenceSize, '\0');
    int n = psx_video_telemetry_cadence_json(window_ms, reset, members.data(), kCadenceSize);
    // A text cut at the buffer's end is not JSON: no members then.
    if (n >= kCadenceSize || n < 0) n = 0;
    members.resize(static_cast<size_t>(n));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true%s%s}", id, n > 0 ? "," : "", members.c_str());
}

// The disc tray and loading switches of the host frame: disc changes and re-insertion exactly as
// the player's own controls make them, the Game menu, the tray's event log, the fast-loading
// switches and the host frame's loading transitions.
#include "debug/debug_commands.h"
#include "debug/debug_reply_pieces.h"
#include "debug/debug_requests.h"
#include "psx/trace/debug_fntrace.h"

#include "host/host_audio_step.h"
#include "host/host_disc_tray.h"
#include "host/host_runtime_menu.h"
#include "host/host_turbo.h"
#include "psx/cdrom/cdrom.h"
#include "psx/spu/sdl_audio.h"
#include "psx/trace/host_rings.h"
#include "util/util_json.h"

#include <cstring>
#include <string>

namespace {

constexpr size_t kSelectReplyMax = 32768;
constexpr size_t kPathMax = 2047;
constexpr unsigned kOpMax = 32;
constexpr int kTransitionsDefault = 128;
constexpr int kTransitionsMax = static_cast<int>(kLoadTransitionCapacity);
constexpr size_t kClosingText = 8;

const PsxDiscTrayLogEntry* tray_log(uint64_t* total) {
    const void* ring = nullptr;
    *total = psx_disc_tray_log(&ring);
    return static_cast<const PsxDiscTrayLogEntry*>(ring);
}

// The newest tray event's result number, 0 before the first.
int last_tray_result() {
    uint64_t total = 0;
    const PsxDiscTrayLogEntry* ring = tray_log(&total);
    return total > 0 && ring != nullptr ? ring[(total - 1) % kDiscTrayLogEntries].result : 0;
}

// A switch that takes its argument only when it is 0 or 1.
void set_switch(const char* line, int32_t* target) {
    int n = 0;
    if (json_int_present(line, "n", &n) && (n == 0 || n == 1)) *target = n;
}

// One Game-menu operation by name; whether it succeeded ("status" only reports).
bool menu_op(const char* op, const char* line) {
    if (std::strcmp(op, "status") == 0) return true;
    if (std::strcmp(op, "open") == 0) return psx_runtime_menu_open() != 0;
    if (std::strcmp(op, "select") == 0)
        return psx_runtime_menu_select_disc(json_get_int(line, "n", 0)) != 0;
    if (std::strcmp(op, "insert") == 0) return psx_runtime_menu_insert() != 0;
    if (std::strcmp(op, "close") == 0) {
        psx_runtime_menu_close();
        return true;
    }
    if (std::strcmp(op, "input") == 0) {
        psx_runtime_menu_input(static_cast<unsigned>(json_get_int(line, "button", -1)), 0);
        return true;
    }
    return false;
}

} // namespace

void debug_cmd_disc_select(int id, const char* line) {
    const int count = cdrom_disc_roster_count();
    if (count <= 0) return send_error(id, "no multi-disc roster registered");
    const int n = json_get_int(line, "n", 0);
    bool ok = true;
    if (n != 0) ok = psx_disc_tray_cycle(n, kDiscTrayDebugSelect) == kDiscTrayOk;
    std::string text;
    text_appendf(text, "{\"id\":%d,\"ok\":%s,\"count\":%d,\"selected\":%d,\"discs\":[", id,
                 ok ? "true" : "false", count, cdrom_disc_selected());
    bool first = true;
    for (int i = 1; i <= count; ++i) {
        const char* path = cdrom_disc_roster_path(i);
        const std::string quoted = json_quote(std::string(path ? path : "").substr(0, kPathMax));
        if (text.size() + quoted.size() + 1 >= kSelectReplyMax) break;
        if (!first) text += ",";
        text += quoted;
        first = false;
    }
    const bool has_disc = cdrom_has_disc() != 0;
    text_appendf(text, "],\"has_disc\":%s,\"sectors\":%u,\"tracks\":%d}",
                 has_disc ? "true" : "false", has_disc ? cdrom_mounted_sector_count() : 0u,
                 has_disc ? cdrom_mounted_track_count() : 0);
    debug_server_send_line(text.c_str());
}

void debug_cmd_cd_reinsert(int id, const char*) {
    const int result = psx_disc_tray_cycle(0, kDiscTrayDebugReinsert);
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"has_disc\":%s}", id,
                          result == kDiscTrayOk ? "true" : "false",
                          cdrom_has_disc() ? "true" : "false");
}

void debug_cmd_disc_tray_log(int id, const char*) {
    uint64_t total = 0;
    const PsxDiscTrayLogEntry* ring = tray_log(&total);
    const uint64_t n = total < kDiscTrayLogEntries ? total : kDiscTrayLogEntries;
    std::string text;
    text_appendf(text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id,
                 static_cast<unsigned long long>(total));
    for (uint64_t seq = total - n; seq < total && ring != nullptr; ++seq) {
        const PsxDiscTrayLogEntry& e = ring[seq % kDiscTrayLogEntries];
        text_appendf(text,
                     "%s{\"seq\":%llu,\"cycle\":%llu,\"origin\":\"%s\",\"requested\":%d,"
                     "\"from\":%d,\"to\":%d,\"result\":\"%s\",\"rewind_dropped\":%d}",
                     seq == total - n ? "" : ",", static_cast<unsigned long long>(e.seq),
                     static_cast<unsigned long long>(e.cycles),
                     psx_disc_tray_origin_name(static_cast<unsigned>(e.origin)), e.requested,
                     e.before, e.after, psx_disc_tray_result_name(static_cast<unsigned>(e.result)),
                     e.rewind_discarded);
    }
    text += "]}";
    debug_server_send_line(text.c_str());
}

void debug_cmd_runtime_menu(int id, const char* line) {
    char op_buffer[kOpMax];
    const char* op = json_get_str(line, "op", op_buffer, sizeof op_buffer);
    const bool ok = op == nullptr || *op == '\0' || menu_op(op, line);
    uint64_t total = 0;
    tray_log(&total);
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"open\":%s,\"selected\":%d,\"mounted\":%d,"
                          "\"tray_events\":%llu,\"last_result\":%d}",
                          id, ok ? "true" : "false", psx_runtime_menu_is_open() ? "true" : "false",
                          psx_runtime_menu_selected_disc(), psx_disc_tray_mounted_disc(),
                          static_cast<unsigned long long>(total), last_tray_result());
}

void debug_cmd_turbo_loads(int id, const char* line) {
    set_switch(line, &g_host_turbo.turbo_loads_enabled);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"load_active\":%d,"
                          "\"game_started\":%d,\"turbo_frames\":%llu}\n",
                          id, g_host_turbo.turbo_loads_enabled, cdrom_load_in_progress(),
                          fntrace_is_game_started(),
                          static_cast<unsigned long long>(g_host_turbo.turbo_loads_frames));
}

void debug_cmd_turbo_audio_sink(int id, const char* line) {
    set_switch(line, &g_host_audio_sink.turbo_audio_sink_enabled);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"active\":%d,"
                          "\"discarded_spu_frames\":%llu}\n",
                          id, g_host_audio_sink.turbo_audio_sink_enabled,
                          g_host_audio_sink.turbo_audio_sink_active,
                          static_cast<unsigned long long>(g_sdl_audio.g_turbo_audio_sink_frames));
}

void debug_cmd_load_transitions(int id, const char* line) {
    const int count =
        debug_clamp(json_get_int(line, "count", kTransitionsDefault), 1, kTransitionsMax);
    const uint64_t total = load_transition_total();
    const uint64_t n = total < static_cast<uint64_t>(count) ? total : static_cast<uint64_t>(count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"edges\":[", id,
                          static_cast<unsigned long long>(total));
    DebugPieceList list(kClosingText);
    for (uint64_t seq = total - n; seq < total; ++seq) {
        LoadTransition t{};
        if (!load_transition_get(seq, &t)) continue;
        std::string entry;
        text_appendf(entry,
                     "{\"seq\":%llu,\"frame\":%u,\"host_ms\":%u,\"read\":%u,\"load\":%u,"
                     "\"turbo\":%u,\"load_run\":%u}",
                     static_cast<unsigned long long>(seq), t.frame, t.host_ms, t.read, t.load,
                     t.turbo, t.load_run);
        if (!list.add(entry)) break;
    }
    debug_server_send_line("]}\n");
}

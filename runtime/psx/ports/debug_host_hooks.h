// The console's side of the debug layer that uses the host frame: the debug commands that read or
// drive the host frame (input, pause, window, video and audio settings, presented pictures, the
// render-pass, stereo and OpenXR reports) and the freeze watchdog's entries. That layer sits above
// the host frame and installs its table at start-up (debug_host_register); the console's command
// table forwards those commands' rows here. Until it does, and in programs without it, such a
// command answers that the program has no host frame, the fatal paths write no freeze dump and
// the host's pauses tell no watchdog.
#pragma once

#include <cstddef>

// The commands, each served by debug_cmd_<name>.
#define DEBUG_HOST_COMMANDS(X)                                                                     \
    X(latency)                                                                                     \
    X(game_options)                                                                                \
    X(host_profile)                                                                                \
    X(host_span_ring)                                                                              \
    X(frame_wall_ring)                                                                             \
    X(host_launch_timings)                                                                         \
    X(display_aspect)                                                                              \
    X(perf)                                                                                        \
    X(window_size)                                                                                 \
    X(ws_nw)                                                                                       \
    X(debug_key)                                                                                   \
    X(host_pause)                                                                                  \
    X(host_key)                                                                                    \
    X(host_button)                                                                                 \
    X(menu_host)                                                                                   \
    X(host_mouse)                                                                                  \
    X(scanline)                                                                                    \
    X(render_pass_stats)                                                                           \
    X(openxr_stats)                                                                                \
    X(openxr_views)                                                                                \
    X(openxr_control)                                                                              \
    X(openxr_input)                                                                                \
    X(openxr_hands)                                                                                \
    X(stereo_stats)                                                                                \
    X(frame_trace)                                                                                 \
    X(stereo_dump)                                                                                 \
    X(render_pass_dump)                                                                            \
    X(render_pass_refuse)                                                                          \
    X(spu_status)                                                                                  \
    X(spu_voices)                                                                                  \
    X(spu_ram)                                                                                     \
    X(spu_events)                                                                                  \
    X(spu_events_reset)                                                                            \
    X(audio_stats)                                                                                 \
    X(audio_wav)                                                                                   \
    X(audio_events)                                                                                \
    X(cdrom_timing_dump)                                                                           \
    X(gp1_dump)                                                                                    \
    X(mdec_state)                                                                                  \
    X(mdec_trace)                                                                                  \
    X(fmv_state)                                                                                   \
    X(mdec_trace_clear)                                                                            \
    X(present_shot)                                                                                \
    X(present_shot_seq)                                                                            \
    X(host_osd_shot)                                                                               \
    X(video_info)                                                                                  \
    X(video_set)                                                                                   \
    X(display_timing)                                                                              \
    X(dynres)                                                                                      \
    X(dynres_force)                                                                                \
    X(dynres_check)                                                                                \
    X(runtime_menu)                                                                                \
    X(disc_tray_log)                                                                               \
    X(disc_select)                                                                                 \
    X(cd_reinsert)                                                                                 \
    X(turbo_loads)                                                                                 \
    X(turbo_audio_sink)                                                                            \
    X(load_transitions)

enum DebugHostCommand : size_t {
#define DEBUG_HOST_COMMAND_ID(name) kDebugHost_##name,
    DEBUG_HOST_COMMANDS(DEBUG_HOST_COMMAND_ID)
#undef DEBUG_HOST_COMMAND_ID
        kDebugHostCommandCount
};

// The reply of a host-frame command in a program without the layer.
inline constexpr const char* kDebugNoHostFrame = "no host frame in this program";

// A command's handler, as the debug server's command table holds it.
using DebugHostCommandHandler = void (*)(int id, const char* line);

struct DebugHostHooks {
    // By DebugHostCommand.
    DebugHostCommandHandler commands[kDebugHostCommandCount];
    // The fatal paths' freeze dump; usable in signal context.
    void (*freeze_fatal_dump)(const char* reason);
    // Set while the host holds the guest paused.
    void (*freeze_set_paused)(int paused);
};

// Installs the layer's table (kept, not copied); null goes back to the answers of a program
// without it.
void debug_host_hooks_install(const DebugHostHooks* hooks);
// The installed table, or the one of a program without the layer.
const DebugHostHooks& debug_host_hooks();

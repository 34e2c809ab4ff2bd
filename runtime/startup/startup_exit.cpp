#include "startup/startup_exit.h"

#include "debug/debug_server.h"
#include "gl/gl_renderer.h"
#include "host/host_local_mouse.h"
#include "host/host_players.h"
#include "host_base/host_relaunch.h"
#include "host_base/host_session.h"
#include "overlay_loader/overlay_autocapture.h"
#include "overlay_loader/overlay_autocompile.h"
#include "overlay_loader/overlay_capture.h"
#include "platform/platform_sdl3.h"
#include "psx/ports/host_exit.h"
#include "psx/ports/psx_netplay.h"
#include "psx/sio/memcard_store.h"
#include "psx/spu/sdl_audio.h"
#include "psx/trace/debug_crash.h"
#include "savestate/api/psx_rewind.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void (*s_before_relaunch)() = nullptr;

// The renderer that was started for the session, then the process exit with its handlers.
[[noreturn]] void end_process(int code) {
    if (g_host_session.gl_active) gl_renderer_shutdown();
    std::fflush(stdout);
    std::exit(code);
}

// Starts the program again over this process. Exec runs no exit handlers, so what they would save
// is saved first; the runtime is already shut down.
[[noreturn]] void relaunch_with(const std::vector<const char*>& args) {
    if (s_before_relaunch != nullptr) s_before_relaunch();
    std::fprintf(stderr, "fenwarp: relaunching\n");
    psx_relaunch_self(static_cast<int>(args.size()), args.data());
    std::fprintf(stderr, "fenwarp: relaunch failed (%s)\n", std::strerror(errno));
    end_process(1);
}

} // namespace

void shutdown_runtime() {
    psx_local_mouse_clear();
    psx_netplay_shutdown();
    psx_rewind_shutdown();
    memcard_flush_all();
    autocompile_shutdown();
    overlay_autocapture_shutdown();
    overlay_capture_wait_pending();
    overlay_capture_write_json();
    shutdown_host_audio();
    // A wheel's force feedback or a pad's rumble must not outlive the game.
    close_player(g_players[0]);
    debug_server_shutdown();
}

void shutdown_host_audio() {
    if (g_sdl_audio.sdl_audio_device != 0) {
        ++g_sdl_audio.audio_stream_clears;
        psx_sdl_audio_clear(g_sdl_audio.sdl_audio_device);
        ++g_host_session.audio_host_closes;
        psx_sdl_audio_close();
        g_sdl_audio.sdl_audio_device = 0;
    }
    if (s_drc_ready) {
        rab_free(&s_drc);
        s_drc_ready = false;
    }
}

void exit_row_window_close() {
    psx_crash_trace_set_exit_origin("sdl_window_close");
    shutdown_runtime();
    end_process(0);
}

void exit_row_menu_quit() {
    psx_crash_trace_set_exit_origin("menu_quit");
    shutdown_runtime();
    end_process(0);
}

void exit_row_menu_relaunch() {
    psx_crash_trace_set_exit_origin("menu_relaunch");
    std::printf("fenwarp: in-game menu -> relaunch for restart-only settings\n");
    shutdown_runtime();
    relaunch_with(std::vector<const char*>(g_host_session.main_argv,
                                           g_host_session.main_argv + g_host_session.main_argc));
}

void session_exit_set_before_relaunch(void (*fn)()) {
    s_before_relaunch = fn;
}

std::vector<const char*> launcher_relaunch_arguments(int argc, char** argv) {
    std::vector<const char*> args;
    if (argc <= 0 || argv == nullptr) return args; // nothing to start again
    // The start after a return has the arguments of this one: a "--launcher" kept from them would
    // be one more each time.
    for (int i = 0; i < argc; ++i)
        if (i == 0 ||
            (std::strcmp(argv[i], "--no-launcher") != 0 && std::strcmp(argv[i], "--launcher") != 0))
            args.push_back(argv[i]);
    args.push_back("--launcher");
    return args;
}

void exit_row_menu_to_launcher() {
    psx_crash_trace_set_exit_origin("menu_to_launcher");
    std::printf("fenwarp: in-game menu -> launcher\n");
    shutdown_runtime();
    relaunch_with(launcher_relaunch_arguments(g_host_session.main_argc, g_host_session.main_argv));
}

void exit_row_tcp_quit() {
    psx_crash_trace_set_exit_origin("tcp_quit");
    shutdown_runtime();
    end_process(0);
}

void exit_row_signal(const char*) {
    shutdown_runtime();
    end_process(0);
}

void session_exit_register() {
    static constexpr HostExitRows kRows = {exit_row_window_close,  exit_row_menu_quit,
                                           exit_row_menu_relaunch, exit_row_menu_to_launcher,
                                           exit_row_tcp_quit,      exit_row_signal};
    host_exit_set_rows(&kRows);
}

// How a running session ends from inside the console: the in-play exits the debug server and the
// host frame take. The session layer above the console does the work (shutdown, exit origin,
// relaunch) and registers its rows once at start-up. Without them, or for a row left empty, the
// process just ends with its exit handlers: 0 for a quit, 1 for a relaunch, which only the session
// layer can start.
#pragma once

struct HostExitRows {
    void (*window_close)();
    void (*menu_quit)();
    void (*menu_relaunch)();
    void (*menu_to_launcher)();
    // The debug server's quit command, after its reply.
    void (*tcp_quit)();
    // A soft-exit signal served at a safe point, with the origin the signal thread recorded.
    void (*signal)(const char* origin);
};

// nullptr takes the rows back to the plain ends.
void host_exit_set_rows(const HostExitRows* rows);

[[noreturn]] void host_exit_window_close();
[[noreturn]] void host_exit_menu_quit();
[[noreturn]] void host_exit_menu_relaunch();
[[noreturn]] void host_exit_menu_to_launcher();
[[noreturn]] void host_exit_tcp_quit();
[[noreturn]] void host_exit_signal(const char* origin);

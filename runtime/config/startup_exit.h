// How a running session ends the process: the common runtime shutdown and one function per
// in-play exit. Each records its exit origin first (the signal row keeps the one the signal
// thread recorded) and ends the process; none returns.
#pragma once

// The local mouse policy, netplay, rewind, memory cards, the compiler, overlay capture, audio, the
// resampler, player 1's controller and the debug server, in that order. Safe to call twice: the
// audio and the resampler are only torn down once.
void shutdown_runtime();
// The audio device and the resampler, each only once; the part of the shutdown a return to the
// lobby shares.
void shutdown_host_audio();

// The window's quit event.
[[noreturn]] void exit_row_window_close();
// The in-game menu's quit.
[[noreturn]] void exit_row_menu_quit();
// The in-game menu's relaunch; a failed relaunch exits 1.
[[noreturn]] void exit_row_menu_relaunch();
// The debug server's quit command, after its reply.
[[noreturn]] void exit_row_tcp_quit();
// SIGINT, SIGTERM, SIGHUP and SIGQUIT, served on the main thread at a safe point; the origin the
// signal thread recorded stays.
[[noreturn]] void exit_row_signal(const char* origin);

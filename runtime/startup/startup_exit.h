// How a running session ends the process: the common runtime shutdown and one function per
// in-play exit. Each records its exit origin first (the signal row keeps the one the signal
// thread recorded) and ends the process; none returns.
#pragma once

#include <vector>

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
// The in-game menu's "Return to launcher": the session ends with the runtime shut down, and the
// program starts again over this process (same process id), with the arguments of
// launcher_relaunch_arguments, into a fresh launcher: no state of the ended session outlives it.
// A failed relaunch exits 1.
[[noreturn]] void exit_row_menu_to_launcher();
// What the exit handlers would save, run before a relaunch (which replaces the process and runs
// none of them).
void session_exit_set_before_relaunch(void (*fn)());
// The program's arguments for that start: argv without "--no-launcher" and "--launcher", then
// one "--launcher", so that they stay the same however often the player returns; empty without
// arguments.
std::vector<const char*> launcher_relaunch_arguments(int argc, char** argv);
// The debug server's quit command, after its reply.
[[noreturn]] void exit_row_tcp_quit();
// SIGINT, SIGTERM, SIGHUP and SIGQUIT, served on the main thread at a safe point; the origin the
// signal thread recorded stays.
[[noreturn]] void exit_row_signal(const char* origin);

// Hands the in-play rows above to the console (host/host_exit.h), once at start-up.
void session_exit_register();

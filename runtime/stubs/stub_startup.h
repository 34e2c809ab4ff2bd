// Stand-in declarations of start-up's exit paths until it lands: the exit rows that end a session
// from play, and the runtime shutdown they share.
#pragma once

// The one ordered shutdown of the runtime; here only the debug server exists to stop.
void shutdown_runtime();

// The exit row of the soft-exit signals: keeps the origin the signal thread recorded, shuts the
// runtime down and exits 0 (the exit handlers write the report and flush the cards).
[[noreturn]] void exit_row_signal(const char* origin);

// The exit row of the debug command `quit`: records "tcp_quit", shuts the runtime down and
// exits 0.
[[noreturn]] void exit_row_tcp_quit();

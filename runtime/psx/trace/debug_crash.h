// The process's last word: the last-run report "psx_last_run_report.json" in the working folder
// (or the folder set below),
// written whenever the process ends (normally, by a signal, by a host fault or by a fatal stop of
// the emulation), the fatal halt, and the process-level handlers.
#pragma once

#include "platform/platform_signals.h"

inline constexpr const char* CRASH_REPORT_FILE = "psx_last_run_report.json";

// Sets the folder the last-run report goes to; null or empty means the working folder. Call it
// before any other thread starts: the report is written from signal context, so the path is
// prepared here once. A folder too long for the path buffer keeps the previous setting.
void psx_crash_trace_set_folder(const char* folder);

// The reason of the first fatal event (fatal halt, abort, host fault); null until one happened.
extern const char* g_psx_fatal_reason;

// Names why the process is ending ("tcp_quit", "signal_sigterm", ...). The text must live until
// the process ends; null is ignored. Initially "unknown".
void psx_crash_trace_set_exit_origin(const char* origin);
const char* psx_crash_trace_exit_origin();

// Writes the report with this reason; `fault` describes a host fault, null otherwise. The report
// is published twice (a complete first version before the native stack walk) through a temporary
// file and a rename, so a crash while writing never leaves a torn report. One writer at a time: a
// second one waits up to 1 s, then skips. Usable in signal context, even one that interrupted the
// heap with its lock held: it allocates nothing and takes no lock ordinary code may hold.
void psx_crash_trace_dump(const char* reason, const PlatformFaultInfo* fault);

// Makes the report once without writing it, in ordinary context, so that every record the report
// reads and that is built on its first use exists before a handler may need it. The handlers'
// installation calls it.
void psx_crash_trace_prepare();

// The fatal stop of the emulation: writes the report once (the first reason stays) and then
// either ends the process with exit code 1 ("FATAL: <reason>" on standard error) or, when the
// debug server listens, keeps serving debug requests forever.
[[noreturn]] void psx_fatal_halt(const char* message);

// Installs the process handlers, once, before any other thread starts: the soft-exit signals go
// to the signal thread (exit request), SIGABRT and the host faults write the report, and an exit
// handler writes it at a normal end. A fatal signal inside a handler ends the process at once.
void psx_crash_trace_install_handlers();

// Child processes. A child is always started from an argument vector (never a command line for a
// shell), reads its standard input from /dev/null, inherits no other descriptor of ours, leads a
// process group of its own and is killed when the thread that spawned it ends (in practice: when
// the program ends, even by a crash). Spawn from a thread that lives as long as the child should.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

struct PlatformSpawnOptions {
    // Standard output and standard error of the child on one pipe, read through
    // platform_process_read; otherwise both are the program's own.
    bool capture_output = false;
    // With capture_output: only standard output goes to the pipe; standard error stays the
    // program's own (for children that chatter there while answering on standard output).
    bool capture_stdout_only = false;
    // The child's working folder; empty keeps the program's.
    std::string working_dir;
    // The child's whole environment as "NAME=value" entries; empty gives it the program's own.
    std::vector<std::string> environment;
    // The child's nice value (0 keeps the program's); best effort.
    int nice = 0;
};

struct PlatformProcess {
    pid_t pid = -1;     // also the id of the child's process group; -1 when none
    int output_fd = -1; // read end of the output pipe; -1 when not captured or closed
    int exit_code = -1; // set once reaped (see platform_process_wait)
};

// Starts argv[0] (searched in PATH when it holds no "/") with the given arguments. False with a
// sentence in `error` when the program is missing or cannot be started.
bool platform_process_spawn(const std::vector<std::string>& argv,
                            const PlatformSpawnOptions& options, PlatformProcess& process,
                            std::string* error = nullptr);

enum class PlatformReadResult { Data, EndOfOutput, TimedOut, Failed };

// Appends what the child wrote to `out`, waiting at most `timeout_ms` (negative: no limit) for
// something to arrive.
PlatformReadResult platform_process_read(PlatformProcess& process, std::string& out,
                                         int timeout_ms);

// Waits at most `timeout_ms` (negative: no limit) for the child to end and reaps it. 1 when it
// ended: `process.exit_code` is its exit status, or 128 plus the signal number that ended it;
// 0 when still running; -1 on failure.
int platform_process_wait(PlatformProcess& process, int timeout_ms, std::string* error = nullptr);

// Kills the child's whole process group and reaps the child, waiting at most `timeout_ms`.
// True once the child is reaped (also when it had already ended).
bool platform_process_kill(PlatformProcess& process, int timeout_ms, std::string* error = nullptr);

// Kills the process group `pid` leads without reaping its leader (another thread waits for it).
void platform_process_kill_group(pid_t pid);

// Closes the output pipe. The child is not touched.
void platform_process_close(PlatformProcess& process);

// Runs a program to its end, collecting standard output and standard error in `output`. A child
// still running after `timeout_ms` (negative: no limit) is killed with its group. 1 when it ended
// by itself (`exit_code` set as by platform_process_wait), 0 when it was killed at the time-out,
// -1 when it could not be started.
int platform_process_run(const std::vector<std::string>& argv, int timeout_ms, std::string& output,
                         int& exit_code, std::string* error = nullptr,
                         const std::string& working_dir = {},
                         const std::vector<std::string>& environment = {});

// The executable file `name` names: itself when it holds a "/", else the first match in the
// folders of $PATH (split on ":"; an empty entry is the current folder).
bool platform_process_find_in_path(const std::string& name, std::string& out);
// The same search through the folders of `search` (a PATH-style list) in place of $PATH.
bool platform_process_find_in_search_path(const std::string& name, const std::string& search,
                                          std::string& out);

// Starts the running program again in place: every standard stream is flushed, every descriptor
// above standard error is marked close-on-exec, and /proc/self/exe is executed with `argv` (null
// terminated). The pid, the terminal and the environment stay. Returns -1 with errno set only when
// the program could not be executed; the old process then goes on.
int platform_relaunch_self(char* const* argv);

// Where a detached program starts: its working folder (empty: the program's) and a file its
// standard output and error are appended to (empty: the program's own streams).
struct PlatformDetachedOptions {
    std::string working_dir;
    std::string output_append;
    // As in PlatformSpawnOptions: empty gives the program's own environment.
    std::vector<std::string> environment;
};

// Starts the program at `argv[0]` (a path, not searched) as a process of its own session that
// outlives the program: it inherits the environment and, unless `options` say otherwise, the
// working folder and the standard streams; it starts with an empty signal mask and default signal
// actions, and is never waited for or killed. False with a sentence in `error` when it could not
// be started.
bool platform_process_spawn_detached(const std::vector<std::string>& argv,
                                     std::string* error = nullptr,
                                     const PlatformDetachedOptions& options = {});

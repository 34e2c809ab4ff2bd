// Children are started with fork and execve rather than posix_spawn, because posix_spawn cannot
// ask for PR_SET_PDEATHSIG (the stand-in for a kill-on-close job object). Between fork and
// execve the child calls only async-signal-safe system calls and touches no memory that the
// parent prepared after the fork.
#include "platform/platform_process.h"

#include "platform/platform_clock.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// Handed to children whose options carry no environment of their own.
extern char** environ;

namespace {

void set_error(std::string* error, const std::string& text) {
    if (error != nullptr) *error = text;
}

// The regular-file test is needed because a folder with search permission also passes access with
// X_OK.
bool is_executable_file(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The comparison comes before the subtraction because the values are unsigned and would wrap. With
// a deadline of 5000, a clock at 4990 gives 10 and a clock at 5003 gives 0.
int remaining_ms(uint64_t deadline_ms) {
    const uint64_t now = platform_clock_ms();
    return now >= deadline_ms ? 0 : static_cast<int>(deadline_ms - now);
}

// A null-terminated pointer list over "NAME=value" entries; empty when there are none.
std::vector<char*> environment_pointers(const std::vector<std::string>& entries) {
    // The pointers borrow the strings in `entries`, which must stay alive and unchanged until the
    // child has started. An empty result, without even the closing null, tells the callers to pass
    // on `environ` instead.
    std::vector<char*> out;
    if (entries.empty()) return out;
    for (const std::string& entry : entries)
        out.push_back(const_cast<char*>(entry.c_str()));
    out.push_back(nullptr);
    return out;
}

// In the child: everything here must be async-signal-safe. On failure the errno goes back to
// the parent through `report_fd`, which execve closes on success.
[[noreturn]] void run_child(const char* path, char* const* argv, char* const* envp,
                            const char* working_dir, int null_fd, int output_fd,
                            bool output_has_stderr, int report_fd, pid_t parent, int niceness) {
    // errno is saved before write can change it. _exit skips the exit handlers and stdio buffers
    // copied from the parent, which would otherwise run or be written a second time.
    auto fail = [report_fd]() {
        const int err = errno;
        (void)!write(report_fd, &err, sizeof(err));
        _exit(127);
    };
    // Makes the child the leader of a group whose id is its own pid, so that a kill of -pid also
    // reaches the descendants that stay in that group.
    setpgid(0, 0);
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail();
    // The parent may have ended before the death signal was armed.
    if (getppid() != parent) _exit(127);

    // Ignored signals stay ignored across execve and the parent's mask is inherited; a child
    // starts with neither.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    // SIGKILL and SIGSTOP refuse the change, so results are ignored. The handlers are reset before
    // the mask is emptied below: a signal already pending then meets the default action and not a
    // handler of the parent.
    for (int sig = 1; sig < NSIG; ++sig)
        sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    // dup2 onto another number yields a descriptor without close-on-exec, so the standard streams
    // survive execve while the originals close. A negative `output_fd` leaves stdout and stderr as
    // inherited.
    if (dup2(null_fd, STDIN_FILENO) < 0) fail();
    if (output_fd >= 0) {
        if (dup2(output_fd, STDOUT_FILENO) < 0) fail();
        if (output_has_stderr && dup2(output_fd, STDERR_FILENO) < 0) fail();
    }
    if (working_dir != nullptr && chdir(working_dir) != 0) fail();
    // Best effort: a lower priority that cannot be set leaves the child as it is.
    if (niceness != 0) setpriority(PRIO_PROCESS, 0, niceness);
    // Descriptors the program opened without close-on-exec must not leak into the child either.
    syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
    // Returns only on failure. The sweep above marks descriptors instead of closing them, so
    // `report_fd` is still open here to carry the errno back.
    execve(path, argv, envp);
    fail();
    _exit(127);
}

} // namespace

// The built-in folder list serves only when PATH is unset. A PATH that is set but empty is passed
// on as it is and means the current folder.
bool platform_process_find_in_path(const std::string& name, std::string& out) {
    const char* path_env = std::getenv("PATH");
    return platform_process_find_in_search_path(
        name, path_env != nullptr ? path_env : "/usr/local/bin:/usr/bin:/bin", out);
}

bool platform_process_find_in_search_path(const std::string& name, const std::string& search,
                                          std::string& out) {
    if (name.empty()) return false;
    // A name with a slash is taken as a path and never searched for.
    if (name.find('/') != std::string::npos) {
        if (!is_executable_file(name)) return false;
        out = name;
        return true;
    }
    size_t start = 0;
    // The `<=` lets an empty last entry count as the current folder: for "/bin:" the second round
    // starts at 5, equal to the size, and tries "./name"; start then becomes 6 and the loop ends.
    while (start <= search.size()) {
        size_t end = search.find(':', start);
        if (end == std::string::npos) end = search.size();
        const std::string folder = search.substr(start, end - start);
        const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        if (is_executable_file(candidate)) {
            out = candidate;
            return true;
        }
        start = end + 1;
    }
    return false;
}

// Waits until the child has either entered the new program or reported why it could not, so a
// failed execve is an error here and not an exit code later. `process` is reset first, so the
// caller must be done with any child it held before.
bool platform_process_spawn(const std::vector<std::string>& argv,
                            const PlatformSpawnOptions& options, PlatformProcess& process,
                            std::string* error) {
    process = PlatformProcess{};
    if (argv.empty()) {
        set_error(error, "no program to start");
        return false;
    }
    std::string path;
    if (!platform_process_find_in_path(argv[0], path)) {
        set_error(error, "program not found: '" + argv[0] + "'");
        return false;
    }
    // The argument and environment lists are built before the fork because the child must not
    // allocate: another thread may have held the heap lock at the moment of the fork.
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env = environment_pointers(options.environment);

    const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int out_pipe[2] = {-1, -1};
    int report_pipe[2] = {-1, -1};
    // Skips -1, so a descriptor that has been closed or handed over must be set to -1 before this
    // runs, or it would be closed twice.
    auto close_all = [&] {
        for (int fd : {null_fd, out_pipe[0], out_pipe[1], report_pipe[0], report_pipe[1]})
            if (fd >= 0) close(fd);
    };
    if (null_fd < 0 || (options.capture_output && pipe2(out_pipe, O_CLOEXEC) != 0) ||
        pipe2(report_pipe, O_CLOEXEC) != 0) {
        set_error(error, std::string("cannot prepare a child process: ") + std::strerror(errno));
        close_all();
        return false;
    }

    // No signal handler of ours may run in the child before execve.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0)
        run_child(path.c_str(), args.data(), env.empty() ? environ : env.data(),
                  options.working_dir.empty() ? nullptr : options.working_dir.c_str(), null_fd,
                  out_pipe[1], !options.capture_stdout_only, report_pipe[1], parent, options.nice);
    // Saved at once, since the calls that follow may change errno before the message is built.
    const int fork_errno = errno;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (pid < 0) {
        set_error(error, "cannot start '" + argv[0] + "': " + std::strerror(fork_errno));
        close_all();
        return false;
    }
    // Also here, so that a kill of the group right after spawn cannot miss the child.
    setpgid(pid, pid);

    // The parent's copy of the write end must go before the read, or the read would never see the
    // end of the pipe.
    close(report_pipe[1]);
    report_pipe[1] = -1;
    int child_errno = 0;
    ssize_t got;
    do {
        got = read(report_pipe[0], &child_errno, sizeof(child_errno));
    } while (got < 0 && errno == EINTR);
    // A whole int is the child's errno, for example ENOENT when a script's interpreter is missing.
    // End of file, got == 0, means that execve closed the child's end and the program is running.
    if (got == static_cast<ssize_t>(sizeof(child_errno))) {
        // Collects the failed child, which would otherwise remain as a zombie, because `process`
        // never receives its pid.
        waitpid(pid, nullptr, 0);
        set_error(error, "cannot start '" + argv[0] + "': " + std::strerror(child_errno));
        close_all();
        return false;
    }
    process.pid = pid;
    process.output_fd = out_pipe[0];
    // The read end now belongs to `process`; platform_process_close releases it.
    out_pipe[0] = -1;
    close_all();
    return true;
}

// Appends at most one buffer of 4096 bytes per call, so callers loop while the result is Data.
// EndOfOutput comes only once every holder of the write end has closed it, descendants of the
// child included.
PlatformReadResult platform_process_read(PlatformProcess& process, std::string& out,
                                         int timeout_ms) {
    if (process.output_fd < 0) return PlatformReadResult::Failed;
    pollfd pfd{process.output_fd, POLLIN, 0};
    int ready;
    do {
        ready = poll(&pfd, 1, timeout_ms < 0 ? -1 : timeout_ms);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return PlatformReadResult::Failed;
    if (ready == 0) return PlatformReadResult::TimedOut;
    // The returned events are not examined: a pipe that reports only a hang-up makes read return
    // 0, which becomes EndOfOutput below.
    char buffer[4096];
    ssize_t n;
    do {
        n = read(process.output_fd, buffer, sizeof(buffer));
    } while (n < 0 && errno == EINTR);
    if (n < 0) return PlatformReadResult::Failed;
    if (n == 0) return PlatformReadResult::EndOfOutput;
    out.append(buffer, static_cast<size_t>(n));
    return PlatformReadResult::Data;
}

// Returns 1 when the child has ended, 0 when time ran out and -1 on an error. A negative time-out
// blocks inside waitpid; any other polls about once a millisecond, and 0 checks a single time.
int platform_process_wait(PlatformProcess& process, int timeout_ms, std::string* error) {
    if (process.pid <= 0) {
        set_error(error, "no child process to wait for");
        return -1;
    }
    const uint64_t deadline =
        timeout_ms < 0 ? 0 : platform_clock_ms() + static_cast<uint64_t>(timeout_ms);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(process.pid, &status, timeout_ms < 0 ? 0 : WNOHANG);
        if (done == process.pid) {
            // Death by a signal is reported the way shells do: SIGKILL, number 9, gives 128 + 9 =
            // 137.
            process.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            // Once reaped, the pid may be reused by the system, so it is forgotten here and a
            // later wait or kill cannot reach a stranger.
            process.pid = -1;
            return 1;
        }
        if (done < 0 && errno != EINTR) {
            set_error(error, std::string("cannot wait for a child: ") + std::strerror(errno));
            return -1;
        }
        // Reached only with WNOHANG, so the placeholder deadline of 0 for an endless wait is never
        // consulted.
        if (done == 0) {
            if (remaining_ms(deadline) == 0) return 0;
            platform_clock_sleep_ms(1);
        }
    }
}

void platform_process_kill_group(pid_t pid) {
    // The guard matters because kill with 0 would signal the caller's own group.
    if (pid > 0) kill(-pid, SIGKILL);
}

bool platform_process_kill(PlatformProcess& process, int timeout_ms, std::string* error) {
    if (process.pid <= 0) return true;
    kill(-process.pid, SIGKILL);
    // The group may already be gone while the child waits to be reaped.
    kill(process.pid, SIGKILL);
    // On a time-out the pid stays set, so the caller can try again. A handle without a child
    // counts as success above.
    const int waited = platform_process_wait(process, timeout_ms, error);
    if (waited == 0) set_error(error, "a killed child did not end in time");
    return waited == 1;
}

void platform_process_close(PlatformProcess& process) {
    if (process.output_fd >= 0) close(process.output_fd);
    process.output_fd = -1;
}

int platform_process_run(const std::vector<std::string>& argv, int timeout_ms, std::string& output,
                         int& exit_code, std::string* error, const std::string& working_dir,
                         const std::vector<std::string>& environment) {
    PlatformSpawnOptions options;
    options.capture_output = true;
    options.working_dir = working_dir;
    options.environment = environment;
    PlatformProcess process;
    if (!platform_process_spawn(argv, options, process, error)) return -1;

    const uint64_t deadline =
        timeout_ms < 0 ? 0 : platform_clock_ms() + static_cast<uint64_t>(timeout_ms);
    // Reading and waiting share one deadline: with a time-out of 1000 ms, 700 ms spent on output
    // leave 300 ms for the exit.
    auto left = [&] { return timeout_ms < 0 ? -1 : remaining_ms(deadline); };
    bool timed_out = false;
    // The deadline is checked before each read: a child that writes without pause, or a
    // grandchild that keeps the pipe open, must not hold us past the time-out.
    for (;;) {
        if (timeout_ms >= 0 && left() == 0) {
            timed_out = true;
            break;
        }
        const PlatformReadResult r = platform_process_read(process, output, left());
        if (r != PlatformReadResult::Data) break;
    }
    // Closed before the wait, so that a child still writing after a failed read meets a broken
    // pipe instead of blocking on a full one.
    platform_process_close(process);
    const int waited = timed_out ? 0 : platform_process_wait(process, left(), error);
    if (waited == 1) {
        exit_code = process.exit_code;
        return 1;
    }
    // Has its own limit of 5000 ms, as the caller's time may be used up. Passing no error string
    // keeps the text from the failed wait.
    platform_process_kill(process, 5000, nullptr);
    exit_code = process.exit_code;
    if (waited < 0) return -1;
    set_error(error, "'" + argv[0] + "' did not finish in time and was stopped");
    return 0;
}

int platform_relaunch_self(char* const* argv) {
    if (argv == nullptr || argv[0] == nullptr) {
        errno = EINVAL;
        return -1;
    }
    // A successful exec discards stdio buffers, so pending output has to be written first.
    std::fflush(nullptr);
    constexpr unsigned kFirstInheritedFd = 3;
    // Marking instead of closing keeps the descriptors usable should execv fail and this function
    // return. The loop below does the same one by one where the system call is refused; numbers
    // that are not open fail F_GETFD and are skipped.
    if (syscall(SYS_close_range, kFirstInheritedFd, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
        const long max_fd = sysconf(_SC_OPEN_MAX);
        for (long fd = kFirstInheritedFd; fd < max_fd; ++fd) {
            const int flags = fcntl(static_cast<int>(fd), F_GETFD);
            if (flags >= 0) fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
        }
    }
    // Starts the running program's own file whatever argv[0], PATH or the current folder say.
    execv("/proc/self/exe", argv);
    return -1;
}

bool platform_process_spawn_detached(const std::vector<std::string>& argv, std::string* error,
                                     const PlatformDetachedOptions& options) {
    if (argv.empty() || argv[0].empty()) {
        set_error(error, "no program to start");
        return false;
    }
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) {
        set_error(error, "cannot prepare a child process");
        return false;
    }
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // An empty mask and default actions for all signals keep the caller's blocked and ignored
    // signals from passing to the child.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the order they are added: the log is opened before the folder changes, so
    // a relative log path refers to the caller's folder. Without a log the standard streams are
    // inherited.
    if (!options.output_append.empty()) {
        constexpr mode_t kLogMode = 0600;
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.output_append.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, kLogMode);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    if (!options.working_dir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.working_dir.c_str());
    pid_t pid = -1;
    // glibc reports a failed exec (and a failed file action) as the result of the spawn itself.
    std::vector<char*> env = environment_pointers(options.environment);
    // posix_spawn does not search PATH, so argv[0] must be a path; a relative one is resolved
    // after the change to `working_dir`. The error comes back as the result, not in errno.
    const int result = posix_spawn(&pid, args[0], &actions, &attr, args.data(),
                                   env.empty() ? environ : env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (result != 0) {
        set_error(error, "cannot start '" + argv[0] + "': " + std::strerror(result));
        return false;
    }
    return true;
}

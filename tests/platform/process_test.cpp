/*
 * Runs real child processes through the platform_process calls and checks what the caller gets
 * back: output, exit codes, error texts and found paths. The run tests use the blocking call,
 * while the spawn tests drive read, wait, kill and close themselves on a PlatformProcess.
 * Processes the test cannot wait for, such as grandchildren, are followed through /proc, and
 * detached children report through a file that appears by rename. Some tests change the working
 * folder or PATH of the whole test program and put them back at their end.
 */
#include "platform/platform_process.h"

#include "platform/platform_clock.h"
#include "support/test_support_files.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A process has ended once it is gone or a zombie left for some other parent to reap.
bool process_ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    std::string line;
    std::getline(stat, line);
    // The command name stands in parentheses and may itself hold spaces or a ')', so the last ')'
    // is the one that ends it. The state letter follows after one space: in "12 (sh) Z 1" the ')'
    // is at index 6 and the state at index 8.
    const size_t close_paren = line.rfind(')');
    return close_paren != std::string::npos && close_paren + 2 < line.size() &&
           (line[close_paren + 2] == 'Z' || line[close_paren + 2] == 'X');
}

bool ends_within(pid_t pid, int ms) {
    // The process is checked before the clock, so one that has already ended counts as ended even
    // with ms at 0.
    const uint64_t deadline = platform_clock_ms() + static_cast<uint64_t>(ms);
    while (!process_ended(pid)) {
        if (platform_clock_ms() > deadline) return false;
        platform_clock_sleep_ms(5);
    }
    return true;
}

TEST(PlatformProcess, RunCapturesBothStreamsAndTheExitCode) {
    struct Case {
        std::vector<std::string> argv;
        std::string output;
        int exit_code;
    };
    // The arguments reach the program as they are, with no shell between: echo prints the quotes,
    // $HOME and the semicolon literally. A child ended by a signal reports 128 plus the signal
    // number, so SIGTERM (15) gives 143.
    const Case cases[] = {
        {{"sh", "-c", "echo out; echo err >&2; exit 3"}, "out\nerr\n", 3},
        {{"echo", "a b", "'c'", "$HOME;"}, "a b 'c' $HOME;\n", 0},
        {{"cat"}, "", 0}, // standard input is /dev/null, so cat ends at once
        {{"sh", "-c", "kill -TERM $$"}, "", 128 + SIGTERM},
    };
    for (const Case& c : cases) {
        std::string output, error;
        // No case expects -1, so an exit code that was not filled in shows up as a failure.
        int exit_code = -1;
        EXPECT_EQ(platform_process_run(c.argv, 10000, output, exit_code, &error), 1) << error;
        EXPECT_EQ(output, c.output) << c.argv[0];
        EXPECT_EQ(exit_code, c.exit_code) << c.argv[0];
    }
}

TEST(PlatformProcess, RunUsesTheWorkingFolder) {
    const fenwarp_test::TempDir dir("proc");
    std::string output;
    int exit_code = -1;
    EXPECT_EQ(platform_process_run({"pwd"}, 10000, output, exit_code, nullptr, dir.path().string()),
              1);
    // The temporary folder may be reached through a symbolic link; canonical gives the resolved
    // path to compare with.
    EXPECT_EQ(output, fs::canonical(dir.path()).string() + "\n");
}

TEST(PlatformProcess, GivenEnvironmentReplacesTheProgramsOwn) {
    std::string output;
    int exit_code = -1;
    // HOME is surely set in the program's environment; a given list leaves it out.
    EXPECT_EQ(platform_process_run({"/bin/sh", "-c", "echo \"$FW_GIVEN|${HOME:-none}\""}, 10000,
                                   output, exit_code, nullptr, {}, {"FW_GIVEN=a b=c"}),
              1);
    EXPECT_EQ(output, "a b=c|none\n");

    const fenwarp_test::TempDir dir("detached_env");
    const fs::path done = dir / "done";
    // The text goes to tmp first and is renamed afterwards, so done never exists half written and
    // the polling loop below may read it as soon as it sees it.
    const std::string script = "echo \"$FW_GIVEN\" > tmp && mv tmp done";
    PlatformDetachedOptions options;
    options.working_dir = dir.path().string();
    options.environment = {"FW_GIVEN=detached"};
    std::string error;
    ASSERT_TRUE(platform_process_spawn_detached({"/bin/sh", "-c", script}, &error, options))
        << error;
    // A detached child leaves no handle to wait on, so the test polls for its file. After ten
    // seconds it goes on, and the comparison below fails on an empty line.
    const uint64_t deadline = platform_clock_ms() + 10000;
    while (!fs::exists(done) && platform_clock_ms() < deadline)
        platform_clock_sleep_ms(5);
    std::ifstream in(done);
    std::string seen;
    std::getline(in, seen);
    EXPECT_EQ(seen, "detached");
}

TEST(PlatformProcess, SearchPathListIsSearchedInOrder) {
    const fenwarp_test::TempDir dir("search");
    // Both folders get an executable of the same name, so the path found tells which folder was
    // searched first.
    for (const char* folder : {"a", "b"}) {
        fs::create_directories(dir / folder);
        std::ofstream(dir / folder / "tool") << "#!/bin/sh\n";
        fs::permissions(dir / folder / "tool", fs::perms::owner_all);
    }
    // A file made by ofstream has no execute permission, which is why the search for "plain" must
    // fail although the file exists.
    std::ofstream(dir / "a" / "plain") << "not executable\n";
    const std::string a = (dir / "a").string();
    const std::string b = (dir / "b").string();
    std::string out;
    EXPECT_TRUE(platform_process_find_in_search_path("tool", b + ":" + a, out));
    EXPECT_EQ(out, b + "/tool");
    EXPECT_FALSE(platform_process_find_in_search_path("plain", a, out));
    EXPECT_FALSE(platform_process_find_in_search_path("tool", "/nonexistent", out));
    // A name that holds a slash is taken as a path of its own, so it is found even with an empty
    // list.
    EXPECT_TRUE(platform_process_find_in_search_path(a + "/tool", "", out));
    EXPECT_EQ(out, a + "/tool");
}

TEST(PlatformProcess, HungChildIsKilledAtTheTimeOut) {
    std::string output, error;
    int exit_code = -1;
    // With exec the shell becomes the sleep, so the process killed after 300 ms is the sleeper
    // itself. The result 0 stands for the time-out, what was printed before it is kept, and the
    // exit code is 128 + 9 = 137.
    EXPECT_EQ(platform_process_run({"sh", "-c", "echo started; exec sleep 30"}, 300, output,
                                   exit_code, &error),
              0);
    EXPECT_EQ(output, "started\n");
    EXPECT_EQ(exit_code, 128 + SIGKILL);
    EXPECT_NE(error.find("did not finish in time"), std::string::npos) << error;
}

TEST(PlatformProcess, KillReachesTheWholeGroup) {
    PlatformSpawnOptions options;
    options.capture_output = true;
    PlatformProcess child;
    // The shell prints the pid of its background sleep and then waits, so both processes are alive
    // when the kill comes.
    ASSERT_TRUE(platform_process_spawn({"sh", "-c", "sleep 30 & echo $!; wait"}, options, child));
    // Kept in a copy because platform_process_kill sets child.pid to -1.
    const pid_t leader = child.pid;
    EXPECT_EQ(getpgid(leader), leader);
    std::string line;
    // A read may return only part of the line, so reading goes on until the newline has arrived;
    // any result other than Data ends the test.
    while (line.find('\n') == std::string::npos)
        ASSERT_EQ(platform_process_read(child, line, 10000), PlatformReadResult::Data);
    const pid_t grandchild = std::stoi(line);

    // The shell is still waiting for its sleep, so 50 ms pass without an exit and the result is 0.
    EXPECT_EQ(platform_process_wait(child, 50), 0);
    EXPECT_TRUE(platform_process_kill(child, 5000));
    EXPECT_EQ(child.pid, -1);
    EXPECT_EQ(kill(leader, 0), -1); // reaped, not a zombie
    // The grandchild is not a child of this program and cannot be waited for with waitpid, so its
    // end is looked up in /proc.
    EXPECT_TRUE(ends_within(grandchild, 5000));
    platform_process_close(child);
}

TEST(PlatformProcess, ChildDiesWithItsParent) {
    int pipe_fd[2];
    ASSERT_EQ(pipe(pipe_fd), 0);
    const pid_t owner = fork();
    ASSERT_GE(owner, 0);
    // This branch is the middle process: it starts the sleeper, sends its pid through the pipe and
    // ends. It leaves with _exit so that the forked copy runs no exit handlers and does not go on
    // with the tests.
    if (owner == 0) {
        PlatformProcess child;
        if (!platform_process_spawn({"sleep", "30"}, {}, child)) _exit(1);
        (void)!write(pipe_fd[1], &child.pid, sizeof(child.pid));
        _exit(0);
    }
    // While this end stays open the read below cannot see end of file. Closed, an owner that fails
    // before writing makes the read return 0 and the test fail instead of hang.
    close(pipe_fd[1]);
    pid_t sleeper = -1;
    ASSERT_EQ(read(pipe_fd[0], &sleeper, sizeof(sleeper)), static_cast<ssize_t>(sizeof(sleeper)));
    close(pipe_fd[0]);
    // Once the owner is reaped its death is certain, and the time given to the sleeper starts from
    // there.
    waitpid(owner, nullptr, 0);
    EXPECT_TRUE(ends_within(sleeper, 5000));
}

TEST(PlatformProcess, DescriptorsOfTheProgramDoNotLeak) {
    const int fd = open("/dev/null", O_RDONLY); // deliberately without close-on-exec
    ASSERT_GE(fd, 0);
    // $$ is the pid of the shell itself, so the probe looks for the descriptor number in the
    // child's own table.
    const std::string probe =
        "test -e /proc/$$/fd/" + std::to_string(fd) + " && echo leaked || echo clean";
    std::string output;
    int exit_code = -1;
    EXPECT_EQ(platform_process_run({"sh", "-c", probe}, 10000, output, exit_code), 1);
    close(fd);
    EXPECT_EQ(output, "clean\n");
}

TEST(PlatformProcess, MissingProgramIsAClearError) {
    // A bare name not in PATH, a path that does not exist, a file that is there but not
    // executable, and no program at all. They must all give -1, which differs from the 0 of a
    // time-out and the 1 of a finished run.
    const std::vector<std::vector<std::string>> cases = {
        {"fenwarp-no-such-program"}, {"/nonexistent/tool"}, {"/etc/hostname"}, {}};
    for (const auto& argv : cases) {
        std::string output, error;
        int exit_code = 99;
        EXPECT_EQ(platform_process_run(argv, 1000, output, exit_code, &error), -1);
        EXPECT_FALSE(error.empty());
        // An empty argument list has no name that the message could contain.
        if (!argv.empty()) {
            EXPECT_NE(error.find(argv[0]), std::string::npos) << error;
        }
    }
}

TEST(PlatformProcess, FailedStartInTheChildIsReported) {
    PlatformSpawnOptions options;
    // The program itself exists; the start fails because its working folder does not, and the
    // reason must still reach the caller's error text.
    options.working_dir = "/nonexistent/folder";
    PlatformProcess child;
    std::string error;
    EXPECT_FALSE(platform_process_spawn({"true"}, options, child, &error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    EXPECT_EQ(child.pid, -1);
}

TEST(PlatformProcess, PathSearchSplitsOnColonAndWantsExecutableFiles) {
    const fenwarp_test::TempDir dir("path");
    // A folder normally has its execute bits set, so tool.d shows that the search asks for a file
    // and not just for the permission.
    fs::create_directories(dir / "bin" / "tool.d");
    std::ofstream(dir / "bin" / "tool") << "#!/bin/sh\n";
    std::ofstream(dir / "bin" / "plain") << "";
    chmod((dir / "bin" / "tool").c_str(), 0755);
    chmod((dir / "bin" / "plain").c_str(), 0644);

    // PATH belongs to the whole process, so it is saved here and set back at the end for the tests
    // that follow.
    const std::string saved = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", ("/nonexistent:" + (dir / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
    std::string found;
    EXPECT_TRUE(platform_process_find_in_path("tool", found));
    EXPECT_EQ(found, (dir / "bin" / "tool").string());
    EXPECT_FALSE(platform_process_find_in_path("plain", found));
    EXPECT_FALSE(platform_process_find_in_path("tool.d", found));
    EXPECT_TRUE(platform_process_find_in_path("sh", found));
    EXPECT_TRUE(platform_process_find_in_path((dir / "bin" / "tool").string(), found));
    EXPECT_FALSE(platform_process_find_in_path("", found));

    const fs::path cwd = fs::current_path();
    // An empty PATH entry depends on the current folder, so the test moves to where tool lies. The
    // match comes back as "./tool", not as an absolute path.
    fs::current_path(dir / "bin");
    setenv("PATH", "/nonexistent::/also-none", 1); // the empty entry is the current folder
    EXPECT_TRUE(platform_process_find_in_path("tool", found));
    EXPECT_EQ(found, "./tool");
    fs::current_path(cwd);
    setenv("PATH", saved.c_str(), 1);
}

} // namespace

TEST(PlatformProcess, StandardOutputAloneCanBeCaptured) {
    PlatformSpawnOptions options;
    options.capture_output = true;
    options.capture_stdout_only = true;
    PlatformProcess child;
    ASSERT_TRUE(platform_process_spawn({"sh", "-c", "echo out; echo chatter >&2"}, options, child));
    std::string out;
    // Reading goes on until the stream gives something other than Data, so the output is complete
    // before the child is closed and waited for.
    while (platform_process_read(child, out, 10000) == PlatformReadResult::Data) {
    }
    platform_process_close(child);
    EXPECT_EQ(platform_process_wait(child, 10000), 1);
    EXPECT_EQ(out, "out\n");
}

TEST(PlatformProcess, DetachedChildLeadsItsOwnSession) {
    const fenwarp_test::TempDir dir("detached");
    const fs::path done = dir / "done";
    // Its pid and its session id (field 6 of /proc/<pid>/stat), published in one rename.
    const std::string script = "echo $$ $(cut -d' ' -f6 /proc/$$/stat) > '" +
                               (dir / "tmp").string() + "' && mv '" + (dir / "tmp").string() +
                               "' '" + done.string() + "'";
    std::string error;
    ASSERT_TRUE(platform_process_spawn_detached({"/bin/sh", "-c", script}, &error)) << error;
    const uint64_t deadline = platform_clock_ms() + 10000;
    while (!fs::exists(done) && platform_clock_ms() < deadline)
        platform_clock_sleep_ms(5);
    std::ifstream in(done);
    // The starting values differ from each other, and pid starts at 0, so a missing or empty file
    // cannot pass the checks below.
    pid_t pid = 0, session = -1;
    in >> pid >> session;
    EXPECT_GT(pid, 0);
    EXPECT_EQ(pid, session);
    // Collects the child if it is one of this process and has ended; WNOHANG keeps the call from
    // blocking otherwise.
    waitpid(pid, nullptr, WNOHANG);
    EXPECT_FALSE(platform_process_spawn_detached({(dir / "missing").string()}, &error));
    EXPECT_NE(error.find("cannot start"), std::string::npos) << error;
    EXPECT_FALSE(platform_process_spawn_detached({}, &error));
}

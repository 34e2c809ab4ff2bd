/*
 * Checks the file helpers on real files: replacing, moving, creating and listing, finding user and
 * temporary folders, judging owner and mode, and sweeping up temporaries of ended writers. The
 * fixture gives its tests a temporary folder, and several compare the folder's whole contents so
 * that leftovers are noticed. Some tests change state of the whole process, such as the
 * environment, the file-size limit or a signal's handling, so they must not share the process with
 * tests on other threads. The sweep tests fork children to get process ids that are known to have
 * ended or to be running.
 */
#include "platform/platform_fs.h"
#include "support/test_support_files.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using fenwarp_test::read_file;
using fenwarp_test::write_file;

// Passes an explicit size, so the content may be empty or hold zero bytes.
bool replace(const fs::path& path, const std::string& content, std::string* error = nullptr) {
    return platform_fs_replace_file(path.string(), content.data(), content.size(), error);
}

// Names in `dir` other than the ones expected: leftover temporaries show up here.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // A directory iterator promises no order, so the names are sorted before they are compared
    // with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

class PlatformFs : public ::testing::Test {
  protected:
    fenwarp_test::TempDir temp_{"platform-fs"};
    // Initialised from temp_, so it must stay declared after it.
    const fs::path dir_ = temp_.path();
};

TEST_F(PlatformFs, ReplaceCreatesAndReplacesWithoutLeftovers) {
    const fs::path target = dir_ / "state.toml";
    ASSERT_TRUE(replace(target, "first"));
    EXPECT_EQ(read_file(target), "first");
    ASSERT_TRUE(replace(target, "second, longer content"));
    EXPECT_EQ(read_file(target), "second, longer content");
    // Empty content is a valid replacement: the file must shrink to zero length, not keep the
    // second text.
    ASSERT_TRUE(replace(target, ""));
    EXPECT_EQ(read_file(target), "");
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{"state.toml"});
}

// A write that fails half way (the file-size limit stops it after the first 4 KiB) must leave
// the old file whole and no temporary behind.
TEST_F(PlatformFs, InterruptedReplaceKeepsOldFileWhole) {
    const fs::path target = dir_ / "card1.mcd";
    write_file(target, "old content");

    struct sigaction ignore {};
    struct sigaction previous {};
    // The default action of SIGXFSZ ends the process. With the signal ignored, a write past the
    // limit fails with EFBIG instead, which the helper can report.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Only the soft limit is lowered; the hard limit stays, so the process may raise the soft one
    // back to its saved value.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

    // 1 MiB against a limit of 4096 bytes, so the failure comes after some data could be written.
    const std::string big(1 << 20, 'x');
    std::string error;
    const bool ok = replace(target, big, &error);

    // Limit and signal handling are put back before the checks, because reporting a failed check
    // writes output too, and later tests need the normal limit.
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_FALSE(ok);
    EXPECT_NE(error.find("card1.mcd"), std::string::npos) << error;
    EXPECT_EQ(read_file(target), "old content");
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{"card1.mcd"});
}

TEST_F(PlatformFs, ReplaceKeepsTheTargetsMode) {
    const fs::path target = dir_ / "settings.toml";
    write_file(target, "a");
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    ASSERT_TRUE(replace(target, "b"));
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // The mask drops the file type and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(PlatformFs, ReplaceThroughSymlinkKeepsTheLink) {
    fs::create_directories(dir_ / "real");
    const fs::path real = dir_ / "real" / "data.bin";
    write_file(real, "old");
    const fs::path link = dir_ / "link.bin";
    fs::create_symlink("real/data.bin", link);

    ASSERT_TRUE(replace(link, "new"));
    EXPECT_TRUE(fs::is_symlink(link));
    // The link's text is relative and must be unchanged; the new content goes into the file it
    // points to.
    EXPECT_EQ(fs::read_symlink(link), fs::path("real/data.bin"));
    EXPECT_EQ(read_file(real), "new");
    // No temporary may remain beside the real file, either.
    EXPECT_EQ(names_in(dir_ / "real"), std::vector<std::string>{"data.bin"});
}

TEST_F(PlatformFs, ReplaceRefusesAFolderAndAMissingFolder) {
    fs::create_directories(dir_ / "sub");
    std::string error;
    EXPECT_FALSE(replace(dir_ / "sub", "x", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(replace(dir_ / "missing" / "file", "x", &error));
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
}

TEST_F(PlatformFs, MoveNoReplaceRefusesAnExistingTarget) {
    write_file(dir_ / "a", "A");
    write_file(dir_ / "b", "B");
    std::string error;
    int code = 0;
    EXPECT_FALSE(
        platform_fs_move_noreplace((dir_ / "a").string(), (dir_ / "b").string(), &error, &code));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(code, EEXIST);
    // The error text may be left out while the code is still asked for. A missing source gives
    // ENOENT, which callers can tell from the EEXIST of a taken target.
    EXPECT_FALSE(platform_fs_move_noreplace((dir_ / "gone").string(), (dir_ / "d").string(),
                                            nullptr, &code));
    EXPECT_EQ(code, ENOENT);
    // Both refusals must leave the two files as they were.
    EXPECT_EQ(read_file(dir_ / "a"), "A");
    EXPECT_EQ(read_file(dir_ / "b"), "B");

    ASSERT_TRUE(platform_fs_move_noreplace((dir_ / "a").string(), (dir_ / "c").string()));
    EXPECT_FALSE(fs::exists(dir_ / "a"));
    EXPECT_EQ(read_file(dir_ / "c"), "A");
}

TEST_F(PlatformFs, CreateExclusiveOnlyOnce) {
    const std::string path = (dir_ / "new.txt").string();
    FILE* file = platform_fs_create_exclusive(path);
    ASSERT_NE(file, nullptr);
    // Close-on-exec keeps the descriptor from leaking into programs this process starts.
    EXPECT_TRUE(fcntl(fileno(file), F_GETFD) & FD_CLOEXEC);
    std::fputs("hello", file);
    std::fclose(file);
    EXPECT_EQ(read_file(path), "hello");

    std::string error;
    EXPECT_EQ(platform_fs_create_exclusive(path, &error), nullptr);
    EXPECT_NE(error.find("new.txt"), std::string::npos) << error;
    // The refused second call must not have truncated the file.
    EXPECT_EQ(read_file(path), "hello");
}

TEST_F(PlatformFs, ListDirIsSortedAndFiltered) {
    for (const char* name : {"b.pst", "a.pst", "c.thumb", "B.pst", ".hidden.pst"})
        write_file(dir_ / name, "");
    fs::create_directories(dir_ / "d.pst");

    std::vector<PlatformDirEntry> entries;
    ASSERT_TRUE(platform_fs_list_dir(dir_.string(), "*.pst", entries));
    std::vector<std::string> names;
    for (const auto& e : entries)
        names.push_back(e.name);
    // The order is by byte value: '.' comes before capitals, and capitals before small letters.
    // Unlike in a shell, the pattern's * also matches a leading dot, and folders are matched like
    // files.
    EXPECT_EQ(names, (std::vector<std::string>{".hidden.pst", "B.pst", "a.pst", "b.pst", "d.pst"}));
    EXPECT_TRUE(entries.back().is_dir);
    EXPECT_FALSE(entries.front().is_dir);

    ASSERT_TRUE(platform_fs_list_dir(dir_.string(), "*", entries));
    // Five files and one folder. The vector still held five entries from the first call, so 6
    // shows that old entries are dropped and that "." and ".." are not listed.
    EXPECT_EQ(entries.size(), 6u);

    std::string error;
    EXPECT_FALSE(platform_fs_list_dir((dir_ / "none").string(), "*", entries, &error));
    EXPECT_FALSE(error.empty());
}

TEST_F(PlatformFs, UserFoldersFollowXdgThenHome) {
    const char* saved_home = std::getenv("HOME");
    // Copied because setenv may invalidate the pointer that getenv returned; later only its being
    // null or not is used.
    const std::string home = saved_home ? saved_home : "";
    setenv("HOME", "/home/player", 1);
    setenv("XDG_CACHE_HOME", "/xdg/cache", 1);
    // A relative path in an XDG variable is ignored, so the data folder falls back to the one
    // under HOME.
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    std::string cache, data;
    EXPECT_TRUE(platform_fs_cache_dir(cache));
    EXPECT_TRUE(platform_fs_data_dir(data));
    EXPECT_EQ(cache, "/xdg/cache");
    EXPECT_EQ(data, "/home/player/.local/share");
    unsetenv("XDG_CACHE_HOME");
    EXPECT_TRUE(platform_fs_cache_dir(cache));
    EXPECT_EQ(cache, "/home/player/.cache");
    unsetenv("XDG_DATA_HOME");
    if (saved_home) setenv("HOME", home.c_str(), 1);
}

TEST_F(PlatformFs, TempDirIsPrivate) {
    setenv("TMPDIR", dir_.c_str(), 1);
    std::string made;
    ASSERT_TRUE(platform_fs_make_temp_dir("fenwarp-", made));
    unsetenv("TMPDIR");
    EXPECT_EQ(fs::path(made).parent_path(), dir_);
    // rfind with position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(fs::path(made).filename().string().rfind("fenwarp-", 0), 0u);
    struct stat st {};
    ASSERT_EQ(stat(made.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Only the owner may enter, list or write the folder.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST(PlatformExe, FolderHoldsTheRunningProgram) {
    std::string exe, dir;
    ASSERT_TRUE(platform_fs_exe_path(exe));
    ASSERT_TRUE(platform_fs_exe_dir(dir));
    // Ties the test to the name of its executable: renaming that program means changing this text.
    EXPECT_EQ(fs::path(exe).filename(), "platform_fs_test");
    EXPECT_EQ(fs::path(exe).parent_path().string(), dir);
    EXPECT_TRUE(fs::is_regular_file(exe));
}

} // namespace

TEST(PlatformFsTrust, OwnerAndWriteBitsOfFileAndFolder) {
    fenwarp_test::TempDir dir;
    const fs::path folder = dir / "cfg";
    const fs::path file = folder / "game.toml";
    write_file(file, "x");
    struct Row {
        mode_t folder_mode;
        mode_t file_mode;
        bool trusted;
    } rows[] = {
        {0755, 0644, true},  {0700, 0600, true},  {0775, 0644, false},
        {0757, 0644, false}, {0755, 0664, false}, {0755, 0646, false},
    };
    for (const Row& row : rows) {
        ASSERT_EQ(chmod(folder.c_str(), row.folder_mode), 0);
        ASSERT_EQ(chmod(file.c_str(), row.file_mode), 0);
        EXPECT_EQ(platform_fs_owner_trusted(file.string()), row.trusted)
            << std::oct << row.folder_mode << " " << row.file_mode;
    }
    EXPECT_FALSE(platform_fs_owner_trusted((folder / "missing.toml").string()));
    testing::internal::CaptureStderr();
    // The last row left the file at 0646, writable by others, so this call refuses and prints the
    // message. Setting 0644 below makes the same call succeed silently.
    EXPECT_FALSE(platform_fs_check_trusted(file.string(), "overlay_autocompile_cmd"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "fenwarp: not trusting " + file.string() +
                  " for overlay_autocompile_cmd: the file or its folder is owned by another user "
                  "or writable by others\n");
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(platform_fs_check_trusted(file.string(), "overlay_autocompile_cmd"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A process id that ran a moment ago and has ended (reaped), and one that runs until the object
// goes.
pid_t ended_pid() {
    const pid_t child = fork();
    // _exit skips the exit handlers and stream flushing that the child copied from the test
    // program.
    if (child == 0) _exit(0);
    // Until it is reaped, an ended child still holds its process id and would look alive to a
    // probe by signal.
    waitpid(child, nullptr, 0);
    return child;
}

// Holds a child process that sleeps until the destructor kills and reaps it. Keep the object in
// scope for as long as its id must count as running.
class LiveChild {
  public:
    LiveChild() : pid_(fork()) {
        // The child never leaves this branch, so it runs neither the test body nor the destructor.
        if (pid_ == 0) {
            pause();
            _exit(0);
        }
    }
    ~LiveChild() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    // A copy would kill and wait for the same id a second time, after the first destructor had
    // already released it.
    LiveChild(const LiveChild&) = delete;
    LiveChild& operator=(const LiveChild&) = delete;
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_;
};

// Only the crash-safe replacement's own temporaries of ended processes go, in the folders given
// and the named folders inside them; look-alike names, live writers, other folders, links and
// folders stay.
TEST_F(PlatformFs, StaleTemporariesOfEndedWritersAreRemoved) {
    const std::string dead = std::to_string(ended_pid());
    LiveChild live;
    const std::string alive = std::to_string(live.pid());
    const std::string self = std::to_string(getpid());
    const fs::path sub = dir_ / "openbios";
    const fs::path deeper = sub / "old";
    const fs::path other = dir_ / "notes";
    fs::create_directories(deeper);
    fs::create_directories(other);
    // A temporary is named target, ".tmp.", writer's process id, ".", number. In "a.tmp.1.tmp."
    // the last ".tmp." has to count: splitting at the first would take the running process 1 as
    // the writer and keep the file.
    const std::vector<fs::path> removed_paths = {
        dir_ / ("settings.toml.tmp." + dead + ".0"),
        dir_ / ("card1.mcd.tmp." + dead + ".4294967295"),
        sub / ("SLUS_000.01_slot3.pst.tmp." + dead + ".12"),
        dir_ / ("a.tmp.1.tmp." + dead + ".7"),
    };
    // Each name misses one condition: the writer still runs, the number is absent, empty or
    // followed by more text, the id has a sign, is empty, zero or too large, the marker is spelt
    // differently, or the target is empty.
    const std::vector<std::string> kept_names = {
        "settings.toml",
        "settings.toml.tmp." + alive + ".0",
        "settings.toml.tmp." + self + ".1",
        "settings.toml.tmp.1.0", // process 1 always runs
        "settings.toml.tmp." + dead,
        "settings.toml.tmp." + dead + ".",
        "settings.toml.tmp." + dead + ".x",
        "settings.toml.tmp." + dead + ".1.bak",
        "settings.toml.tmp.-" + dead + ".1",
        "settings.toml.tmp.+" + dead + ".1",
        "settings.toml.tmp..1",
        "settings.toml.TMP." + dead + ".1",
        "settings.toml." + dead + ".tmp",
        "settings.toml.tmp.0.1",
        "settings.toml.tmp.99999999999999999999.1",
        ".tmp." + dead + ".1",
        "state.toml.tmp",
    };
    for (const fs::path& p : removed_paths)
        write_file(p, "partial");
    for (const std::string& name : kept_names)
        write_file(dir_ / name, "keep");
    // A named folder is searched itself, but not the folders inside it.
    const fs::path too_deep = deeper / ("x.pst.tmp." + dead + ".1");
    write_file(too_deep, "keep");
    const fs::path not_named = other / ("x.txt.tmp." + dead + ".1");
    write_file(not_named, "keep");
    const fs::path folder_named_so = dir_ / ("f.tmp." + dead + ".1");
    fs::create_directory(folder_named_so);
    const fs::path link_named_so = dir_ / ("l.tmp." + dead + ".1");
    fs::create_symlink(dir_ / "settings.toml", link_named_so);

    std::vector<std::string> removed;
    // The folder is given twice, yet each file counts once, giving 4. A named folder that does not
    // exist, or is a plain file such as settings.toml, is passed over.
    EXPECT_EQ(platform_fs_remove_stale_temps({dir_.string(), dir_.string()},
                                             {"openbios", "absent", "settings.toml"}, &removed),
              static_cast<int>(removed_paths.size()));
    std::vector<std::string> want;
    for (const fs::path& p : removed_paths) {
        EXPECT_FALSE(fs::exists(p)) << p;
        want.push_back(p.string());
    }
    // Both lists are sorted because the order of removal follows the directory and is not fixed.
    std::sort(want.begin(), want.end());
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, want);
    for (const std::string& name : kept_names)
        EXPECT_EQ(read_file(dir_ / name), "keep") << name;
    EXPECT_TRUE(fs::exists(too_deep));
    EXPECT_TRUE(fs::exists(not_named));
    EXPECT_TRUE(fs::is_directory(folder_named_so));
    // Tests the link itself; the file it points to is checked among the kept names.
    EXPECT_TRUE(fs::is_symlink(link_named_so));
    EXPECT_EQ(platform_fs_remove_stale_temps({(dir_ / "missing").string()}, {}), 0);
}

// A store sweeps only the temporaries of its own files: the target part of the name is what it
// is asked about, a dot in the target included.
TEST_F(PlatformFs, StaleTemporariesOfOneStoreLeaveTheOthers) {
    const std::string dead = std::to_string(ended_pid());
    const fs::path mine = dir_ / ("card1.mcd.tmp." + dead + ".0");
    const fs::path copy = dir_ / ("card1.mcd.bak.tmp." + dead + ".3");
    const std::vector<fs::path> others = {dir_ / ("card2.mcd.tmp." + dead + ".1"),
                                          dir_ / ("notes.txt.tmp." + dead + ".2")};
    for (const fs::path& p : others)
        write_file(p, "keep");
    write_file(mine, "partial");
    write_file(copy, "partial");
    std::vector<std::string> asked;
    const auto own = [&asked](std::string_view target) {
        // Stored as a string because the view need not outlive the call.
        asked.emplace_back(target);
        return target == "card1.mcd" || target == "card1.mcd.bak";
    };
    std::vector<std::string> removed;
    EXPECT_EQ(platform_fs_remove_stale_temps_of(dir_.string(), own, &removed), 2);
    std::sort(asked.begin(), asked.end());
    // Each temporary's target is asked about exactly once. The other two also have an ended
    // writer, so only the predicate's answer keeps them.
    EXPECT_EQ(asked,
              (std::vector<std::string>{"card1.mcd", "card1.mcd.bak", "card2.mcd", "notes.txt"}));
    EXPECT_FALSE(fs::exists(mine));
    EXPECT_FALSE(fs::exists(copy));
    for (const fs::path& p : others)
        EXPECT_EQ(read_file(p), "keep") << p;
}

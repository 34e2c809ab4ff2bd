// The code-generation host's pure pieces: path rules, the JSON text, version comparison, the
// game.toml scanners, the project-tree walk and the environment overlay.
#include "overlay/codegen_host/codegen_host_config.h"
#include "overlay/codegen_host/codegen_host_discovery.h"
#include "overlay/codegen_host/codegen_host_env.h"
#include "overlay/codegen_host/codegen_host_generate.h"
#include "overlay/codegen_host/codegen_host_paths.h"
#include "overlay/codegen_host/codegen_host_progress.h"
#include "overlay/codegen_host/codegen_host_python.h"
#include "overlay/codegen_host/codegen_host_rebuild.h"
#include "overlay/codegen_host/codegen_host_scan.h"
#include "overlay/codegen_host/codegen_host_sources.h"
#include "overlay/codegen_host/codegen_host_state.h"
#include "overlay/codegen_host/codegen_host_toolchain.h"
#include "support/test_support_files.h"

#include "platform/platform_env.h"
#include "platform/platform_process.h"
#include "platform/platform_switch_read.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using fenwarp_test::TempDir;
namespace fs = std::filesystem;
using fenwarp_test::write_file;

// Sets an environment variable for one scope; "" stands for unset.
class ScopedEnvVar {
  public:
    // The old value is copied because setenv may invalidate the pointer getenv returned. had_
    // separates a variable that was unset from one that was set but empty, which old_ alone cannot
    // tell apart.
    ScopedEnvVar(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        had_ = std::getenv(name) != nullptr;
        if (value[0] != '\0')
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
        // The platform layer caches environment values, so the cache is dropped after each change;
        // otherwise code under test could still see the previous value.
        platform_env_forget_cached();
    }
    ~ScopedEnvVar() {
        if (had_)
            ::setenv(name_, old_.c_str(), 1);
        else
            ::unsetenv(name_);
        platform_env_forget_cached();
    }

  private:
    // Holds the caller's pointer without copying it, so the name must outlive this object. The
    // tests pass string literals.
    const char* name_;
    std::string old_;
    bool had_ = false;
};

// Trailing and doubled slashes collapse, and a backslash also separates. A path without a parent
// yields ".", while the root is its own parent.
TEST(CodegenHostPaths, ParentFolder) {
    const struct {
        const char* path;
        const char* parent;
    } cases[] = {
        {"/a/b/c", "/a/b"}, {"/a/b/c//", "/a/b"}, {"a//b", "a"}, {"a", "."},
        {"", "."},          {"/a", "/"},          {"/", "/"},    {"a\\b", "a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(codegen_parent_folder(c.path), c.parent) << c.path;
}

// The size limit counts the terminating NUL. A slash is added where the folder does not already
// end in one, and an empty folder adds nothing. When the result does not fit, the output string
// keeps its former content.
TEST(CodegenHostPaths, JoinFitsOrFails) {
    std::string out;
    EXPECT_TRUE(codegen_join_path(out, 64, "/root", "game.toml"));
    EXPECT_EQ(out, "/root/game.toml");
    EXPECT_TRUE(codegen_join_path(out, 64, "/root/", "x"));
    EXPECT_EQ(out, "/root/x");
    EXPECT_TRUE(codegen_join_path(out, 64, "", "x"));
    EXPECT_EQ(out, "x");
    // "/r/x" plus its NUL needs five bytes.
    EXPECT_TRUE(codegen_join_path(out, 5, "/r", "x"));
    out = "kept";
    EXPECT_FALSE(codegen_join_path(out, 4, "/r", "x"));
    EXPECT_EQ(out, "kept");
}

TEST(CodegenHostPaths, JsonStringEscapes) {
    EXPECT_EQ(codegen_json_str(nullptr), "\"\"");
    EXPECT_EQ(codegen_json_str("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(codegen_json_str("tab\there\n\x01"), "\"tab\\u0009here\\u000a\\u0001\"");
    EXPECT_EQ(codegen_json_str("caf\xC3\xA9"), "\"caf\xC3\xA9\"");
}

// Components compare as numbers, so 1.0.9 is below 1.0.14. A leading v in either case and a suffix
// such as -rc are ignored. When one version runs out of components first it ranks lower, which is
// why 1.0 does not meet 1.0.0. Text without a leading number fails, and an empty minimum is met.
TEST(CodegenHostToolchain, VersionComparison) {
    const struct {
        const char* version;
        const char* minimum;
        bool meets;
    } cases[] = {
        {"v1.0.15", "1.0.14", true}, {"1.0.9", "1.0.14", false},    {"1.1", "1.0.14", true},
        {"1.0", "1.0.14", false},    {"1.0", "1.0.0", false},       {"1.0.14", "1.0.14", true},
        {"V2", "v1.9", true},        {"1.0.14-rc", "1.0.14", true}, {"x1", "1", false},
        {"1.0.14", "", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(codegen_version_meets(c.version, c.minimum), c.meets)
            << c.version << " vs " << c.minimum;
}

TEST(CodegenHostScan, DiscList) {
    const std::string root = "/proj";
    // Relative entries are joined to this root, while absolute ones stay as written.
    EXPECT_EQ(codegen_scan_disc_list("[game]\ndiscs = [\"a.cue\", \"/abs/b.cue\"]\n", root),
              (std::vector<std::string>{"/proj/a.cue", "/abs/b.cue"}));
    // Only the [game] table counts; comments and other keys are skipped.
    EXPECT_TRUE(codegen_scan_disc_list("[mods]\ndiscs = [\"a\"]\n", root).empty());
    EXPECT_TRUE(codegen_scan_disc_list("[game]\ndiscsx = [\"a\"]\n", root).empty());
    // Tabs may surround the key. Quoted words inside comments are not taken as entries, and a
    // string after the closing bracket no longer belongs to the array.
    EXPECT_EQ(codegen_scan_disc_list("[game]\n# discs = [\"no\"]\n\tdiscs\t= [ # note \"no\"\n"
                                     "  \"one\", # \"no\"\n \"two\"\n]\n\"three\"\n",
                                     root),
              (std::vector<std::string>{"/proj/one", "/proj/two"}));
    // An unclosed string is dropped and the array goes on on the next line.
    EXPECT_EQ(codegen_scan_disc_list("[game]\ndiscs = [\"broken\n\"next\"]\n", root),
              (std::vector<std::string>{"/proj/next"}));
    // Nine entries with a trailing comma: the list stops at eight and drops the ninth. The empty
    // root leaves the names bare.
    std::string nine = "[game]\ndiscs = [";
    for (int i = 1; i <= 9; ++i)
        nine += "\"d" + std::to_string(i) + "\",";
    const auto eight = codegen_scan_disc_list(nine + "]\n", "");
    ASSERT_EQ(eight.size(), 8u);
    EXPECT_EQ(eight.back(), "d8");
    // A path of 1,024 characters takes no slot.
    const std::string long_path(1024, 'x');
    // The overlong first entry disappears without stopping the scan, and the root "/" does not
    // lead to a doubled slash.
    EXPECT_EQ(codegen_scan_disc_list("[game]\ndiscs = [\"" + long_path + "\", \"ok\"]\n", "/"),
              (std::vector<std::string>{"/ok"}));
    // A relative path that would not fit with the root stays as it is.
    const std::string fits(1000, 'y');
    // Joined, this would be 30 + 1 + 1000 = 1,031 characters, more than the 1,024 already refused
    // above.
    EXPECT_EQ(codegen_scan_disc_list("[game]\ndiscs = [\"" + fits + "\"]\n", std::string(30, 'r')),
              (std::vector<std::string>{fits}));
}

// The last assignment in the text wins. The value is matched by its beginning, so "trueish" counts
// as true, but the key must match whole: overlay_cache_dir is a different key. Empty text means
// off.
TEST(CodegenHostScan, OverlayCache) {
    EXPECT_FALSE(codegen_scan_overlay_cache(""));
    EXPECT_TRUE(codegen_scan_overlay_cache("overlay_cache = true\n"));
    EXPECT_TRUE(codegen_scan_overlay_cache("  overlay_cache\t=  trueish\n"));
    EXPECT_FALSE(codegen_scan_overlay_cache("overlay_cache = true\noverlay_cache = false\n"));
    EXPECT_FALSE(codegen_scan_overlay_cache("# overlay_cache = true\n"));
    EXPECT_FALSE(codegen_scan_overlay_cache("overlay_cache_dir = true\n"));
}

TEST(CodegenHostSources, DispatchListing) {
    TempDir dir("codegen_list");
    // An empty folder yields a readable message in place of an empty string.
    EXPECT_EQ(codegen_list_dispatch_units(dir.path().string(), 511), "no *_dispatch.cpp at all");
    // Written in reverse order to show that the listing is sorted by name. A_full.cpp must not
    // appear because its ending differs.
    write_file(dir / "B_dispatch.cpp", "");
    write_file(dir / "A_dispatch.cpp", "");
    write_file(dir / "A_full.cpp", "");
    EXPECT_EQ(codegen_list_dispatch_units(dir.path().string(), 511),
              "A_dispatch.cpp, B_dispatch.cpp");
    // The listing stops at the first name that no longer fits.
    EXPECT_EQ(codegen_list_dispatch_units(dir.path().string(), 20), "A_dispatch.cpp");
}

class CodegenHostWalk : public ::testing::Test {
  protected:
    // Builds the smallest tree that passes as a project root: the marker file and the generator
    // script in its configured place.
    void make_tree(const fs::path& root) {
        write_file(root / "game.toml", "[game]\n");
        write_file(root / "tools/codegen/fenwarp_cli.py", "");
    }
    TempDir dir_{"codegen_walk"};
};

TEST_F(CodegenHostWalk, TenFoldersUp) {
    const fs::path root = dir_.path() / "proj";
    make_tree(root);
    fs::path deep = root;
    // Nine levels below the root makes the root the tenth folder tried, counting the starting one.
    // The extra "d" created below pushes it to eleventh, where the walk has already ended.
    for (int i = 0; i < 9; ++i)
        deep /= "d";
    fs::create_directories(deep / "d");
    std::string found;
    ASSERT_TRUE(codegen_walk_up_for_project_root(kCodegenConfig, deep.string(), found));
    EXPECT_EQ(found, root.string());
    // Eleven folders up is beyond the walk.
    EXPECT_FALSE(codegen_walk_up_for_project_root(kCodegenConfig, (deep / "d").string(), found));
}

TEST_F(CodegenHostWalk, MarkerAndScriptBothNeeded) {
    const fs::path root = dir_.path() / "proj";
    write_file(root / "game.toml", "");
    EXPECT_FALSE(codegen_looks_like_project_root(kCodegenConfig, root.string()));
    // The default script place serves when the configured one is missing.
    write_file(root / "fenwarp/fenwarp_cli.py", "");
    EXPECT_TRUE(codegen_looks_like_project_root(kCodegenConfig, root.string()));
    // Here game.toml is a folder. With the script in place, this shows that the marker must be a
    // file and that a matching name is not enough.
    fs::create_directories(dir_.path() / "dirmarker/game.toml");
    write_file(dir_.path() / "dirmarker/tools/codegen/fenwarp_cli.py", "");
    EXPECT_FALSE(
        codegen_looks_like_project_root(kCodegenConfig, (dir_.path() / "dirmarker").string()));
}

// An installed copy finds its sources in src/current, beside the Releases folder. The search
// succeeds from Releases itself, from a version folder and from a bin folder inside it, but not
// from the folder that holds Releases.
TEST_F(CodegenHostWalk, ReleaseLayout) {
    const fs::path tree = dir_.path() / "src/current";
    make_tree(tree);
    const fs::path version = dir_.path() / "Releases/v1/bin";
    fs::create_directories(version);
    std::string found;
    for (const fs::path& start : {dir_.path() / "Releases", dir_.path() / "Releases/v1", version}) {
        // Cleared on each pass so that a result left by the previous start cannot satisfy the
        // comparison.
        found.clear();
        EXPECT_TRUE(codegen_try_release_layout(kCodegenConfig, start.string(), found)) << start;
        EXPECT_EQ(found, tree.string());
    }
    EXPECT_FALSE(codegen_try_release_layout(kCodegenConfig, dir_.path().string(), found));
}

} // namespace

namespace {

// Collects progress callbacks for comparison. The static function has the plain callback shape and
// gets back to its log through the user pointer, so the log must live until the handler returns. A
// null text is stored as "<null>" to keep it distinct from an empty one.
struct ProgressLog {
    std::vector<std::pair<float, std::string>> calls;
    static void record(void* user, float fraction, const char* text) {
        static_cast<ProgressLog*>(user)->calls.emplace_back(fraction, text ? text : "<null>");
    }
};

// A phase reports its message, or the phase name when there is none; a missing or non-numeric pct
// becomes -1. Empty log messages produce no call. Unescaping just drops the backslash, so \n turns
// into the letter n. The event must be written without a space after its colon and the line must
// begin with the object, though a space before the pct number is accepted.
TEST(CodegenHostProgress, Lines) {
    const struct {
        const char* line;
        std::vector<std::pair<float, std::string>> calls;
    } cases[] = {
        {R"({"event":"phase","phase":"emit","pct":0.5})", {{0.5f, "emit"}}},
        {R"({"event":"phase","phase":"emit","message":"Emitting","pct": 0.75})",
         {{0.75f, "Emitting"}}},
        {R"({"event":"phase","pct":"x"})", {{-1.0f, "<null>"}}},
        {R"({"event":"log","message":""})", {}},
        {R"({"event":"log","message":"a \"quoted\" \\ \n"})", {{-1.0f, "a \"quoted\" \\ n"}}},
        {R"({"event":"error","message":"bad dump"})", {{-1.0f, "bad dump"}}},
        {R"({"event":"result"})", {}},
        {R"({"event": "phase","phase":"spaced"})", {}},
        {R"(plain {"event":"log","message":"x"})", {}},
    };
    for (const auto& c : cases) {
        ProgressLog log;
        codegen_handle_progress_line(c.line, ProgressLog::record, &log);
        // Comparing floats exactly works here because 0.5, 0.75 and -1 have exact binary forms.
        EXPECT_EQ(log.calls, c.calls) << c.line;
    }
}

// The last note follows the newest line that carries text, so an empty line or an event without a
// message leaves it alone. The error note survives ordinary lines after it and changes when
// another error appears.
TEST(CodegenHostProgress, Notes) {
    CodegenNotes notes;
    codegen_tail_note(notes, "");
    codegen_tail_note(notes, "working");
    EXPECT_EQ(notes.last, "working");
    EXPECT_EQ(notes.error, "");
    codegen_tail_note(notes, R"({"event":"error","message":"bad dump"})");
    codegen_tail_note(notes, R"({"event":"log","message":"after"})");
    codegen_tail_note(notes, R"({"event":"log"})");
    EXPECT_EQ(notes.last, "after");
    EXPECT_EQ(notes.error, "bad dump");
    // Plain output counts as an error too when it looks like a Python traceback.
    codegen_tail_note(notes, "Traceback (most recent call last):");
    EXPECT_EQ(notes.error, "Traceback (most recent call last):");
    // An ordinary log event becomes an error note through its text, here the word FAILED.
    codegen_tail_note(notes, R"({"event":"log","message":"link FAILED"})");
    EXPECT_EQ(notes.error, "link FAILED");
}

// Paths are compared folder by folder, so /tmpx is not inside /tmp although the text begins the
// same way. A trailing slash makes no difference, and the temporary folder counts as inside
// itself. With TMPDIR unset, /tmp still serves.
TEST(CodegenHostGenerate, TemporaryFolderByComponents) {
    const struct {
        const char* tmpdir;
        const char* root;
        bool inside;
    } cases[] = {
        {"/tmp", "/tmp/game", true}, {"/tmp/", "/tmp/game", true}, {"/tmp", "/tmpx/game", false},
        {"/tmp", "/tmp", true},      {"/var/t", "/tmp/a", false},  {"", "/tmp/a", true},
        {"/", "/home/game", true},
    };
    for (const auto& c : cases) {
        // Created inside the loop so that TMPDIR is restored before the next case begins.
        ScopedEnvVar env("TMPDIR", c.tmpdir);
        EXPECT_EQ(codegen_root_in_temp_folder(c.root), c.inside) << c.tmpdir << " " << c.root;
    }
}

// The decision rests on the path's text, with either kind of separator, so these Windows paths can
// be checked on a system where they do not exist.
TEST(CodegenHostPython, StoreText) {
    EXPECT_TRUE(codegen_python_path_is_store("C:\\Users\\u\\AppData\\Local\\Microsoft\\WindowsApps"
                                             "\\python.exe"));
    EXPECT_TRUE(codegen_python_path_is_store("/x/PythonSoftwareFoundation.Python.3.11/py"));
    EXPECT_FALSE(codegen_python_path_is_store("/usr/bin/python3"));
    EXPECT_FALSE(codegen_python_path_is_store(""));
}

} // namespace

namespace {

// Hands each quoted value to a real shell and expects the same bytes back. The value is an
// argument of printf, not its format, so "100%" is printed literally, and %s adds no newline that
// would disturb the comparison.
TEST(CodegenHostHelper, ShellQuotingRoundTrips) {
    for (const std::string value : {"plain", "with space", "it's", "say \"hi\"", "$HOME and $(id)",
                                    "100%", "back\\slash", "", "'", "a'b'c"}) {
        std::string output;
        int exit_code = -1;
        ASSERT_EQ(platform_process_run({"/bin/sh", "-c", "printf %s " + codegen_sh_quote(value)},
                                       10000, output, exit_code),
                  1);
        EXPECT_EQ(exit_code, 0);
        EXPECT_EQ(output, value);
    }
}

TEST(CodegenHostHelper, ScriptStartsWithItsAssignments) {
    const std::string script = codegen_helper_script({{"ROOT", "/a b/it's"}, {"PARENT_PID", "7"}});
    // A single quote cannot be escaped inside single quotes, so it's becomes 'it'\''s': close, add
    // an escaped quote, reopen. Searching with rfind from position 0 tests for a prefix, which
    // also fixes the order of the assignments.
    EXPECT_EQ(script.rfind("#!/bin/sh\nROOT='/a b/it'\\''s'\nPARENT_PID='7'\n", 0), 0u);
    EXPECT_EQ(script.find('\r'), std::string::npos);
    EXPECT_EQ(script.back(), '\n');
}

// Each case starts and ends with an empty overlay and no reported toolchain.
class CodegenHostEnv : public ::testing::Test {
  protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    // The overlay and the host state are shared by the whole process, so values left by one test
    // would change the lookups of the next.
    static void clear() {
        codegen_env_reset();
        codegen_host_state().cli_toolchain_bin.clear();
        codegen_host_state().toolchain_bin.clear();
    }
    // The equals sign is part of the searched prefix, so a longer variable name that starts the
    // same way is not counted.
    static size_t count_entries(const std::vector<std::string>& block, const std::string& name) {
        size_t n = 0;
        for (const std::string& entry : block)
            n += entry.rfind(name + "=", 0) == 0 ? 1 : 0;
        return n;
    }
};

// The overlay is a layer over the process environment: setting a value there changes lookups and
// the block built for child processes, but not what getenv returns. Resetting it uncovers the
// process value again.
TEST_F(CodegenHostEnv, OverlayShadowsTheProcessEnvironment) {
    const ScopedEnvVar probe("FW_OVERLAY_PROBE", "process");
    EXPECT_EQ(codegen_env_get("FW_OVERLAY_PROBE"), "process");
    codegen_env_set("FW_OVERLAY_PROBE", "overlay");
    EXPECT_EQ(codegen_env_get("FW_OVERLAY_PROBE"), "overlay");
    EXPECT_STREQ(std::getenv("FW_OVERLAY_PROBE"), "process");
    const std::vector<std::string> block = codegen_env_block();
    // The overlay's entry must replace the inherited one. A block holding both would leave the
    // child's choice open.
    EXPECT_EQ(count_entries(block, "FW_OVERLAY_PROBE"), 1u);
    EXPECT_NE(std::find(block.begin(), block.end(), "FW_OVERLAY_PROBE=overlay"), block.end());
    // A variable the overlay does not touch is inherited once, and is absent if the process has
    // none.
    EXPECT_EQ(count_entries(block, "HOME"), std::getenv("HOME") != nullptr ? 1u : 0u);
    codegen_env_reset();
    EXPECT_EQ(codegen_env_get("FW_OVERLAY_PROBE"), "process");
}

TEST_F(CodegenHostEnv, BareNamesAreFoundOnTheOverlaysPath) {
    const TempDir dir("overlay_path");
    write_file(dir / "fw-overlay-tool", "#!/bin/sh\n");
    fs::permissions(dir / "fw-overlay-tool", fs::perms::owner_all);
    std::string found;
    // The tool exists but its folder is not on PATH yet, so the lookup must fail before the
    // overlay is changed.
    EXPECT_FALSE(codegen_env_find_program("fw-overlay-tool", found));
    // The missing first folder must be passed over without ending the search.
    codegen_env_set("PATH", "/nonexistent:" + dir.path().string());
    ASSERT_TRUE(codegen_env_find_program("fw-overlay-tool", found));
    EXPECT_EQ(found, (dir / "fw-overlay-tool").string());

    // Preparing a child replaces the bare program name with the full path found on the overlay's
    // PATH and leaves the other arguments as they are. The child's environment carries that same
    // PATH.
    std::vector<std::string> argv = {"fw-overlay-tool", "x"};
    std::vector<std::string> environment;
    ASSERT_TRUE(codegen_env_prepare_child(argv, environment));
    EXPECT_EQ(argv, (std::vector<std::string>{found, "x"}));
    EXPECT_NE(std::find(environment.begin(), environment.end(),
                        "PATH=/nonexistent:" + dir.path().string()),
              environment.end());
    std::vector<std::string> missing = {"fw-no-such-tool"};
    EXPECT_FALSE(codegen_env_prepare_child(missing, environment));
    // An empty argument list names no program and is refused, like a name that cannot be found.
    std::vector<std::string> none;
    EXPECT_FALSE(codegen_env_prepare_child(none, environment));
}

// Activation takes the folder from MORRANT_TOOLCHAIN_DIR, puts its bin folder ahead of PATH and
// records the Python found there. The folder itself goes to ZLIB_ROOT and to the front of
// CMAKE_PREFIX_PATH, ahead of the value already present.
TEST_F(CodegenHostEnv, ActivationPutsAToolchainFolderFirst) {
    const TempDir dir("activate");
    const std::string root = dir.path().string();
    fs::create_directories(dir / "bin");
    write_file(dir / "bin" / "cmake", "#!/bin/sh\n");
    fs::permissions(dir / "bin" / "cmake", fs::perms::owner_all);
    write_file(dir / "bin" / "python3", "#!/bin/sh\n");
    const ScopedEnvVar tc("MORRANT_TOOLCHAIN_DIR", root.c_str());
    const ScopedEnvVar prefix("CMAKE_PREFIX_PATH", "/opt/other");
    // Taken before activation, as both later PATH checks are built on this starting value.
    const std::string process_path = codegen_env_get("PATH");
    codegen_activate_toolchain_path();
    const std::string bin = root + "/bin";
    EXPECT_EQ(codegen_env_get("PATH"), bin + ":" + process_path);
    EXPECT_EQ(codegen_env_get("MORRANT_PYTHON"), bin + "/python3");
    EXPECT_EQ(codegen_env_get("MORRANT_TOOLCHAIN_DIR"), root);
    EXPECT_EQ(codegen_env_get("ZLIB_ROOT"), root);
    EXPECT_EQ(codegen_env_get("CMAKE_PREFIX_PATH"), root + ":/opt/other");
    // Again: PATH gains the folder once more, CMAKE_PREFIX_PATH keeps its one copy.
    codegen_activate_toolchain_path();
    EXPECT_EQ(codegen_env_get("PATH"), bin + ":" + bin + ":" + process_path);
    EXPECT_EQ(codegen_env_get("CMAKE_PREFIX_PATH"), root + ":/opt/other");
    // The process's own PATH is unchanged: activation wrote to the overlay alone.
    EXPECT_EQ(platform_env_string("PATH", ""), process_path);
}

TEST_F(CodegenHostEnv, GeneratorReportNamesTheToolchainFolder) {
    const TempDir dir("reported");
    fs::create_directories(dir / "tc" / "bin");
    const std::string bin = (dir / "tc" / "bin").string();
    // Reports a folder that does not exist. The report is ignored, so the state stays empty and
    // the variable keeps its configured value. The null callback is allowed, since a result event
    // produces no progress call.
    codegen_handle_progress_line(R"({"event":"result","toolchain_bin":")" +
                                     (dir / "gone").string() + "\"}",
                                 nullptr, nullptr);
    EXPECT_TRUE(codegen_host_state().cli_toolchain_bin.empty());
    EXPECT_EQ(codegen_env_get("FENWARP_TOOLCHAIN_DIR"),
              fenwarp_switch::FENWARP_TOOLCHAIN_DIR().value_or(""));
    // With an existing folder the report is kept. The state stores the bin folder as given, while
    // FENWARP_TOOLCHAIN_DIR receives its parent: tc/bin leads to tc.
    codegen_handle_progress_line(R"({"event":"result","toolchain_bin":")" + bin + "\"}", nullptr,
                                 nullptr);
    EXPECT_EQ(codegen_host_state().cli_toolchain_bin, bin);
    EXPECT_EQ(codegen_env_get("FENWARP_TOOLCHAIN_DIR"), (dir / "tc").string());
}

} // namespace

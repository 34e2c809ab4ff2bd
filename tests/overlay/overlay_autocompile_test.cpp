// Autocompile: the result-line and line-assembly rules of the child protocol, the JSON escaper,
// the back-off schedule, the configuration checks and the status record, and runs of small
// /bin/sh children (exit codes, output, the environment they see, shutdown during a run).
#include "overlay_loader/overlay_autocompile.h"
#include "overlay_loader/overlay_autocompile_child.h"
#include "platform/platform_clock.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using fenwarp_test::TempDir;

// The text ends without a line feed, so each caller adds its own; a run whose last line lacks one
// counts as a parse failure.
constexpr const char* kOkLine = "PSX_SHARD_RESULT ok=3 failed=0 skipped=1";

// The module under test keeps its state globally. It is reset before and after each test, so run
// counts, a degraded reason or a back-off delay left by one test cannot make the next one refuse a
// request.
class Autocompile : public ::testing::Test {
  protected:
    void SetUp() override { autocompile_reset_for_tests(); }
    void TearDown() override { autocompile_reset_for_tests(); }

    static nlohmann::json status() {
        // The buffer has to hold the whole record including the output tail, because json::parse
        // throws on text that is cut off.
        std::vector<char> buffer(16384);
        autocompile_status_json(buffer.data(), buffer.size());
        return nlohmann::json::parse(buffer.data());
    }
    // Configures `command` quietly and runs it until the run is collected.
    static nlohmann::json run(const std::string& command, const std::string& cwd = "") {
        // The capture ends before the run is requested, so it swallows only the lines printed by
        // the configuration step and leaves later messages visible.
        testing::internal::CaptureStdout();
        autocompile_configure(command.c_str(), cwd.c_str());
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(autocompile_request(), 1) << command;
        // A bound on the loop, not a timing check: a run that never ends fails here.
        for (int i = 0; i < 6000 && autocompile_busy(); ++i) {
            // Each pass polls before it sleeps. With 6000 passes of 5 ms a run gets about 30
            // seconds before the loop gives up and the check below reports the command.
            autocompile_poll_main();
            platform_clock_sleep_ms(5);
        }
        EXPECT_EQ(autocompile_busy(), 0) << command;
        return status();
    }
};

// The prefix must start the line and the three counts must follow in order as plain digits. After
// them only blanks, tabs, carriage returns and further key=digits pairs may appear, so a newer
// child can add fields while a stray word still spoils the line.
TEST(AutocompileProtocol, ResultLines) {
    struct Case {
        const char* line;
        bool valid;
    };
    const Case cases[] = {
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1", true},
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1 extra=12", true},
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1 \t\r a_9=0 b=77", true},
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1 word", false},
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1 extra=", false},
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1 =5", false},
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1x", false},
        {"PSX_SHARD_RESULT ok=3 failed=0", false},
        {"PSX_SHARD_RESULT ok=x failed=0 skipped=1", false},
        {"xPSX_SHARD_RESULT ok=3 failed=0 skipped=1", false},
    };
    for (const Case& c : cases) {
        // 9 differs from each expected count (3, 0 and 1), so a parser that accepts a line but
        // leaves a count unset fails below. For a rejected line the counts are not looked at.
        uint32_t ok = 9, failed = 9, skipped = 9;
        EXPECT_EQ(ac_parse_result_line(c.line, &ok, &failed, &skipped), c.valid) << c.line;
        if (c.valid) {
            EXPECT_EQ(std::vector<uint32_t>({ok, failed, skipped}),
                      std::vector<uint32_t>({3, 0, 1}))
                << c.line;
        }
    }
}

// One AcShared goes through the whole test, so each parse_fail_run value below includes the
// failures counted before it.
TEST(AutocompileProtocol, LineAssembly) {
    AcShared s;
    // 767 characters is the longest path accepted. The feed uses it once as it is and once with a
    // q appended, which makes 768.
    const std::string path(767, 'p');
    // The first two lines end in CR LF and the rest in LF alone. The noise line matches no known
    // prefix and must pass without counting as a failure.
    const std::string feed = std::string("noise\r\nPSX_SHARD_PUBLISHED /c/a.so\r\n") +
                             "PSX_SHARD_PUBLISHED \n" + // no path: ignored
                             "PSX_SHARD_PUBLISHED " + path + "\n" + "PSX_SHARD_PUBLISHED " + path +
                             "q\n" + // 768: a parse failure
                             "PSX_SHARD_RESULT ok=1 failed=2 skipped=3\n" + kOkLine + "\n";
    // Fed in small pieces: lines span chunks.
    for (size_t at = 0; at < feed.size(); at += 7)
        ac_feed_output(s, feed.data() + at, std::min<size_t>(7, feed.size() - at));
    // Paths come out in the order they were announced and without the carriage return. The empty
    // path and the one of 768 characters are absent.
    EXPECT_EQ(std::vector<std::string>(s.raw.begin(), s.raw.end()),
              std::vector<std::string>({"/c/a.so", path}));
    // Only the overlong path counts as a failure; the noise line and the announcement without a
    // path do not.
    EXPECT_EQ(s.counters.parse_fail_run, 1u);
    EXPECT_TRUE(s.counters.result_seen);
    EXPECT_EQ(s.counters.shard_ok, 3u); // the later result line wins
    EXPECT_EQ(s.counters.shard_skipped, 1u);
    EXPECT_EQ(s.out, feed); // the tail keeps the bytes as read

    // A line may hold 1023 characters before its line feed. The unknown text of that length leaves
    // the count at 1, and one more character raises it to 2. The concatenated temporaries live
    // until the end of the full expression, so data() stays valid during each call.
    const std::string longest(1023, 'x');
    ac_feed_output(s, (longest + "\n").data(), longest.size() + 1);
    EXPECT_EQ(s.counters.parse_fail_run, 1u);
    ac_feed_output(s, (longest + "y\n").data(), longest.size() + 2);
    EXPECT_EQ(s.counters.parse_fail_run, 2u);

    // These 12 bytes have no line feed, so they wait in the line buffer until ac_end_output turns
    // them into a failure. That call also empties the buffer, which is why the second one adds
    // nothing.
    ac_feed_output(s, "unterminated", 12);
    ac_end_output(s);
    EXPECT_EQ(s.counters.parse_fail_run, 3u);
    ac_end_output(s); // nothing left over
    EXPECT_EQ(s.counters.parse_fail_run, 3u);

    // Feeding 100 bytes more than the cap, on top of what the tail already holds, must leave it at
    // exactly the cap.
    const std::string big(kAcOutputTail + 100, 'z');
    ac_feed_output(s, big.data(), big.size());
    EXPECT_EQ(s.out.size(), kAcOutputTail);
}

TEST(AutocompileEscape, JsonEscapeInto) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"a\tb\nc\rd", "a\\tb\\ncd"},
        {"q\"b\\", "q\\\"b\\\\"},
        {std::string("\x01\x1f", 2), "\\u0001\\u001f"},
        {"\xc3\xa9", "\\u00c3\\u00a9"},
    };
    for (const auto& [in, out] : cases) {
        char buffer[64];
        json_escape_into(buffer, sizeof buffer, in.data(), in.size());
        EXPECT_EQ(std::string(buffer), out);
    }
    // With a capacity of 12, writing stops once 12 - 8 = 4 characters are out. The reserve of 8
    // leaves room for the longest escape, six characters, and the terminating zero.
    char small[12];
    json_escape_into(small, sizeof small, "abcdefghij", 10);
    EXPECT_STREQ(small, "abcd"); // stops at capacity - 8
}

// The delay doubles from 1000 ms: the ninth failure gives 1000 * 2^8 = 256000, and the tenth would
// give 512000 but is held at 300000. At 31 failures the uncapped product no longer fits in 32
// bits, and the cap must still be the result.
TEST(AutocompileBackoff, Schedule) {
    const std::pair<uint32_t, uint64_t> cases[] = {{1, 1000},   {2, 2000},    {3, 4000},
                                                   {9, 256000}, {10, 300000}, {31, 300000}};
    for (const auto& [failures, ms] : cases)
        EXPECT_EQ(autocompile_backoff_ms(failures), ms);
}

// Quotes around a token are removed and the blanks inside them kept. An option value may follow a
// blank, an equals sign, or an equals sign with blanks around it; an option that is absent gives
// an empty string.
TEST(AutocompileCommand, TokensAndOptionValues) {
    EXPECT_EQ(autocompile_first_token("python3 -c pass"), "python3");
    EXPECT_EQ(autocompile_first_token("\"/a b/py thon\" -c pass"), "/a b/py thon");
    EXPECT_EQ(autocompile_first_token("true"), "true");
    const std::pair<const char*, const char*> cases[] = {
        {"py --recompiler x/fg --y", "x/fg"},
        {"py --recompiler=/nonexistent/fg", "/nonexistent/fg"},
        {"py --recompiler = \"/a b/fg\" --y", "/a b/fg"},
        {"py --y", ""},
    };
    for (const auto& [command, value] : cases)
        EXPECT_EQ(autocompile_option_value(command, "--recompiler"), value) << command;
}

TEST_F(Autocompile, CommandLengthLimit) {
    // 4 characters of command and 8187 blanks make 8191, the longest accepted length. The padding
    // does not change the first token, so the interpreter still resolves.
    const std::string fits = "true" + std::string(8187, ' ');
    testing::internal::CaptureStdout();
    autocompile_configure(fits.c_str(), nullptr);
    // rfind with position 0 is a prefix test. The path found on PATH depends on the machine, so
    // only its leading slash is compared.
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind(
                  "fenwarp: overlay autocompile interpreter: /", 0),
              0u);
    EXPECT_EQ(autocompile_configured(), 1);
    EXPECT_EQ(autocompile_degraded_reason(), nullptr);

    testing::internal::CaptureStderr();
    autocompile_configure((fits + " ").c_str(), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "fenwarp: overlay autocompile command is 8192 chars, over the 8191-char limit; "
              "autocompile DISABLED. Shorten the command (an @file for long --force-interior "
              "lists) instead of relying on truncation.\n");
    // The refused command also drops the one configured before it: nothing is left to run and a
    // request is turned down.
    EXPECT_EQ(autocompile_configured(), 0);
    EXPECT_EQ(autocompile_request(), 0);
}

// Both checks fail here and both print to stdout, but the degraded reason stays that of the
// interpreter, which is checked first. The working folder "/" joined with "x" gives "//x", because
// the join adds its slash without looking for one already there.
TEST_F(Autocompile, ConfigurationChecksKeepTheFirstReason) {
    testing::internal::CaptureStdout();
    autocompile_configure("nosuchprog-q7 --recompiler x", "/");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("fenwarp: overlay autocompile interpreter 'nosuchprog-q7' does not "
                       "resolve on PATH \u2014 every compile run will fail.\n"),
              std::string::npos);
    EXPECT_NE(out.find("fenwarp: WARNING: overlay autocompile --recompiler \"x\" does not exist "
                       "(resolved to \"//x\")."),
              std::string::npos);
    EXPECT_STREQ(autocompile_degraded_reason(),
                 "overlay autocompile interpreter \"nosuchprog-q7\" does not resolve on PATH; "
                 "every compile run will fail and overlay execution will stay in the "
                 "interpreter.");
    EXPECT_EQ(autocompile_configured(), 1); // the checks only warn
}

// The first command has a quoted path with a blank in it and must leave no reason behind. In the
// second, sh resolves on PATH, so the missing recompiler is the first problem found and supplies
// the reason.
TEST_F(Autocompile, MissingRecompilerResolvesFromTheWorkingFolder) {
    TempDir dir("acconf");
    const fs::path blank = dir / "a b";
    fs::create_directories(blank);
    testing::internal::CaptureStdout();
    autocompile_configure(
        ("/usr/bin/env true --runtime-include \"" + blank.string() + "\"").c_str(), nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(autocompile_degraded_reason(), nullptr);

    testing::internal::CaptureStdout();
    autocompile_configure("sh -c : --recompiler missing/fenwarp-game", dir.path().c_str());
    testing::internal::GetCapturedStdout();
    // A relative option value is resolved against the working folder given to
    // autocompile_configure, not against the folder of the test process.
    const std::string resolved = dir.path().string() + "/missing/fenwarp-game";
    EXPECT_EQ(std::string(autocompile_degraded_reason()),
              "overlay autocompile cannot start: --recompiler \"missing/fenwarp-game\" does not "
              "exist (resolved to \"" +
                  resolved +
                  "\"). Every compile will fail and overlay "
                  "execution will stay in the interpreter. Fix the path in [runtime] "
                  "overlay_autocompile_cmd, or build the recompiler where it points.");
}

// The check returns 1 when there is nothing to compare (no folder, no header, or an expected hash
// of 0) and when the hashes agree. Only a real mismatch returns 0 and sets a degraded reason.
TEST_F(Autocompile, ToolchainHash) {
    TempDir dir("achash");
    EXPECT_EQ(autocompile_check_toolchain_hash(dir.path().c_str(), 0x4cd84862), 1); // no header
    EXPECT_EQ(autocompile_check_toolchain_hash(nullptr, 0x4cd84862), 1);
    const fs::path header = dir / "overlay_codegen_hash.h";
    // The header spells its digits in upper case and must still match, so the comparison does not
    // depend on letter case.
    fenwarp_test::write_file(header, "#define PSX_OVERLAY_CODEGEN_HASH 0x4CD84862\n");
    EXPECT_EQ(autocompile_check_toolchain_hash(dir.path().c_str(), 0x4cd84862), 1);
    EXPECT_EQ(autocompile_degraded_reason(), nullptr);
    fenwarp_test::write_file(header, "#define PSX_OVERLAY_CODEGEN_HASH 0x12345678\n");
    // An expected hash of 0 switches the comparison off, even though the header now names another
    // value.
    EXPECT_EQ(autocompile_check_toolchain_hash(dir.path().c_str(), 0), 1);
    EXPECT_EQ(autocompile_check_toolchain_hash(dir.path().c_str(), 0x4cd84862), 0);
    const std::string expect = "stale overlay toolchain: " + header.string() +
                               " names codegen hash 0x12345678 but this runtime was built with "
                               "0x4cd84862, so compiled shards would land in a cache directory "
                               "the runtime never reads and every overlay would stay "
                               "interpreted.";
    // Only the beginning of the reason is compared, up to the length of the expected text.
    EXPECT_EQ(std::string(autocompile_degraded_reason()).substr(0, expect.size()), expect);
}

// Failures are noted directly, without a child, so the last exit stays at -1 and there is no
// output to quote. Comparing the whole captured text shows that the third failure prints the
// warning and the fourth prints nothing more.
TEST_F(Autocompile, ThirdConsecutiveFailureWarnsOnce) {
    testing::internal::CaptureStdout();
    for (int i = 0; i < 4; ++i)
        autocompile_note_failure();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "fenwarp: WARNING: overlay autocompile has failed 3 consecutive runs (last "
                   "exit -1).\n  Nothing is being compiled to native code, so overlay execution "
                   "stays in the interpreter and\n  frame times will be far worse than this "
                   "build is capable of.\n  Check [runtime] overlay_autocompile_cmd in game.toml: "
                   "every path in it must resolve from the\n  process working directory, and "
                   "the recompiler and tools/compile_overlays.py it names must exist.\n  Last "
                   "compiler output:\n    (no output captured)\n");
    const nlohmann::json st = status();
    EXPECT_EQ(st["degraded"], 1);
    EXPECT_EQ(st["fails"], 4);
    EXPECT_EQ(st["consecutive_fails"], 4);
    // Four failures in a row give a delay of 1000 * 2^3 = 8000 ms. retry_ms counts down, so it may
    // be slightly lower, while a value above 4000 rules out the delay of the third failure.
    EXPECT_GT(st["retry_ms"].get<uint64_t>(), 4000u);
    EXPECT_LE(st["retry_ms"].get<uint64_t>(), 8000u);
}

// The raw text is compared because nlohmann::json sorts object keys by default, so a parsed record
// could not show their order. It also fixes the values before any run, such as last_exit at -1.
TEST_F(Autocompile, StatusRecordKeysInOrder) {
    std::vector<char> buffer(16384);
    autocompile_status_json(buffer.data(), buffer.size());
    EXPECT_STREQ(buffer.data(),
                 "{\"degraded\":0,\"degraded_reason\":\"\",\"configured\":0,\"state\":\"idle\","
                 "\"runs\":0,\"fails\":0,\"rescans\":0,\"last_exit\":-1,\"consecutive_fails\":0,"
                 "\"retry_ms\":0,\"shard_ok\":0,\"shard_fail\":0,\"shard_skipped\":0,"
                 "\"shard_fail_total\":0,\"shard_result_seen\":0,\"publish_ready\":0,"
                 "\"publish_ready_highwater\":0,\"publish_preparing\":0,"
                 "\"publish_prepare_count\":0,\"publish_prepare_fail\":0,"
                 "\"publish_prepare_retry\":0,\"publish_prepare_giveup\":0,"
                 "\"publish_prepare_total_us\":0,\"publish_prepare_max_us\":0,"
                 "\"publish_prepare_last_us\":0,\"output_tail\":\"\"}");
}

// A run succeeds only if the child exits with 0, its result line is accepted, no shard failed and
// no line was a parse failure. Most of the failing cases exit with 0, so the exit code alone does
// not decide.
TEST_F(Autocompile, ChildRuns) {
    struct Case {
        std::string command;
        int fails;
        int last_exit;
        int result_seen;
        uint32_t shard_ok;
    };
    // The doubled backslash reaches the shell as \n, which its printf turns into a line feed. In
    // the last case 1024 x characters exceed the line limit, so the run fails although a good
    // result line follows and its counts are taken.
    const Case cases[] = {
        {"printf 'PSX_SHARD_RESULT ok=3 failed=0 skipped=1\\n'", 0, 0, 1, 3},
        {"printf 'PSX_SHARD_RESULT ok=3 failed=0 skipped=1 extra=12\\n'", 0, 0, 1, 3},
        {"printf 'PSX_SHARD_RESULT ok=3 failed=0 skipped=1 word\\n'", 1, 0, 0, 0},
        // Without its line feed the line is a parse failure, although the tail yields its counts.
        {"printf 'PSX_SHARD_RESULT ok=3 failed=0 skipped=1'", 1, 0, 1, 3},
        {"printf 'PSX_SHARD_RESULT ok=1 failed=1 skipped=0\\n'", 1, 0, 1, 1},
        {"printf 'PSX_SHARD_RESULT ok=3 failed=0 skipped=1\\n'; exit 2", 1, 2, 1, 3},
        {"head -c 1024 /dev/zero | tr '\\0' x; echo; echo '" + std::string(kOkLine) + "'", 1, 0, 1,
         3},
    };
    for (const Case& c : cases) {
        // The reset gives each case a run count of 1 and clears the back-off of a failed case,
        // which would otherwise refuse the next request.
        autocompile_reset_for_tests();
        const nlohmann::json st = run(c.command);
        EXPECT_EQ(st["runs"], 1) << c.command;
        EXPECT_EQ(st["fails"], c.fails) << c.command;
        EXPECT_EQ(st["last_exit"], c.last_exit) << c.command;
        EXPECT_EQ(st["shard_result_seen"], c.result_seen) << c.command;
        EXPECT_EQ(st["shard_ok"], c.shard_ok) << c.command;
        EXPECT_EQ(st["state"], "idle");
        // The rescan after a run happens for failed runs too.
        EXPECT_EQ(st["rescans"], 1);
        if (c.fails) {
            // A first failure delays the next request by 1000 ms, and retry_ms is what remains of
            // that. The lower bound and the refused request below hold only while that second has
            // not passed.
            EXPECT_GE(st["retry_ms"].get<uint64_t>(), 1u);
            EXPECT_LE(st["retry_ms"].get<uint64_t>(), 1000u);
            EXPECT_EQ(autocompile_request(), 0) << "in the back-off";
        } else {
            EXPECT_EQ(st["consecutive_fails"], 0);
        }
    }
    autocompile_reset_for_tests();
    const nlohmann::json st = run(std::string("printf '") + kOkLine + "\\n'");
    EXPECT_EQ(st["output_tail"], std::string(kOkLine) + "\n");
    EXPECT_EQ(st["shard_skipped"], 1);
}

// The child exits with 0 and prints a good result line, so the one failed run can only come from
// the announced library. One first try and two retries make the three attempts; the preparation
// counts once as failed and once as given up.
TEST_F(Autocompile, AnnouncedLibraryOutsideTheCacheIsTriedThreeTimes) {
    TempDir dir("acpub");
    const nlohmann::json st =
        run("echo 'PSX_SHARD_PUBLISHED " + (dir / "elsewhere/00180000_00000000.so").string() +
            "'; echo '" + kOkLine + "'");
    EXPECT_EQ(st["publish_prepare_count"], 1);
    EXPECT_EQ(st["publish_prepare_fail"], 1);
    EXPECT_EQ(st["publish_prepare_retry"], 2);
    EXPECT_EQ(st["publish_prepare_giveup"], 1);
    EXPECT_EQ(st["fails"], 1);
}

TEST_F(Autocompile, ChildEnvironmentAndWorkingFolder) {
    TempDir dir("acenv");
    const fs::path cache = dir / "cache";
    fs::create_directories(cache);
    // The paths are set before the run because a child process receives its environment when it
    // starts.
    autocompile_set_cache_paths(cache.c_str(), (dir / "caps.json").c_str());
    const nlohmann::json st = run(
        "pwd; echo \"$PSX_OVERLAY_CACHE_DIR|$PSX_OVERLAY_CAPTURES|$PSX_OVERLAY_LIVE_AUTOCOMPILE|"
        "$PSX_OVERLAY_FLAVOR|$PSX_OVERLAY_ARCH_ABI|$TMPDIR|$TEMP|$TMP\"; echo '" +
            std::string(kOkLine) + "'",
        dir.path().string());
    // Only the cache folder was created above, so finding tmp inside it afterwards shows that the
    // run made it. All three temporary-folder variables must point there.
    const std::string tmp = (cache / "tmp").string();
    EXPECT_EQ(st["output_tail"], dir.path().string() + "\n" + cache.string() + "|" +
                                     (dir / "caps.json").string() + "|1|2|linux-x64|" + tmp + "|" +
                                     tmp + "|" + tmp + "\n" + kOkLine + "\n");
    EXPECT_TRUE(fs::is_directory(tmp));
    EXPECT_EQ(st["fails"], 0);
}

// The shell has one sleep in the background and waits for another. If shutdown ended only the
// waiting sleep, the shell would go on and write late.txt.
TEST_F(Autocompile, ShutdownDuringARunEndsTheChildGroup) {
    TempDir dir("acstop");
    testing::internal::CaptureStdout();
    autocompile_configure("sleep 60 & sleep 60; echo late > late.txt", dir.path().c_str());
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(autocompile_request(), 1);
    EXPECT_EQ(autocompile_request(), 0); // busy
    EXPECT_EQ(autocompile_busy(), 1);
    autocompile_shutdown();
    // No poll comes between the shutdown and this check, so the shutdown itself must bring the run
    // to its end.
    EXPECT_EQ(autocompile_busy(), 0);
    EXPECT_FALSE(fs::exists(dir / "late.txt"));
}

} // namespace

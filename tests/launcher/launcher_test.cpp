// The launcher's entry companions: the netplay hand-off and its status file, boot timing, the
// relaunch record, the picker's type check, the content hashes and the game image
// identification.
#include "launcher/launcher_handoff.h"
#include "launcher/launcher_hashes.h"
#include "launcher/launcher_identify.h"
#include "launcher/launcher_mod_provider.h"
#include "launcher/launcher_netplay_callbacks.h"
#include "launcher/launcher_pickers.h"
#include "launcher/launcher_session.h"
#include "launcher/launcher_sidecars.h"
#include "platform/platform_process.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace {

using fenwarp_test::TempDir;

// A missing file reads as empty text, so a status that was not written fails its comparison
// instead of stopping the test.
std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The unnamed stream closes at the end of the statement, so the bytes are in the file before the
// next line reads it; an existing file is replaced.
void spit(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(LauncherHandoffStatus, EscapesTheReason) {
    TempDir dir("launcher");
    const std::string record = (dir / "rec").string();
    struct Case {
        const char* why;
        const char* line;
    };
    // Quotes and backslashes get a backslash, a tab, carriage return or line feed becomes one
    // blank, and bytes above ASCII pass unchanged. In the third case the carriage return turns
    // into a blank and joins the one already there, which gives two.
    const Case cases[] = {
        {"plain", "{\"ok\":false,\"why\":\"plain\"}\n"},
        {"a\"b\\c\nd", "{\"ok\":false,\"why\":\"a\\\"b\\\\c d\"}\n"},
        {"tab\there\r ", "{\"ok\":false,\"why\":\"tab here  \"}\n"},
        {"caf\xC3\xA9", "{\"ok\":false,\"why\":\"caf\xC3\xA9\"}\n"},
        {nullptr, "{\"ok\":false,\"why\":\"\"}\n"},
    };
    for (const Case& c : cases) {
        handoff_status(record.c_str(), 0, c.why);
        EXPECT_EQ(slurp(record + ".status"), c.line) << (c.why ? c.why : "null");
    }
    handoff_status(record.c_str(), 1, "ignored");
    EXPECT_EQ(slurp(record + ".status"), "{\"ok\":true}\n");
}

TEST(LauncherHandoffStatus, NothingWithoutAPathOrWhenTheNameDoesNotFit) {
    TempDir dir("launcher");
    handoff_status("", 0, "x");
    handoff_status(nullptr, 0, "x");
    const std::string longest =
        (dir / std::string(200, 'a')).string() + "/" + std::string(900, 'b');
    handoff_status(longest.c_str(), 0, "x"); // folder missing: silently skipped
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// A scripted back end and mod provider for the hand-off.
struct Fake {
    // The defaults describe a match that goes through. The two codes run opposite ways: 0 from
    // accept is success, while 0 from commit is a refusal.
    int accept = 0;
    const char* reason = "";
    int ready_answer = 1;
    uint32_t ready = 1;
    const char* error = nullptr;
    int commit = 1;
    int taken = 0;
    std::string committed;
    std::string record_text;
};

int32_t fake_accept(void* data, const char* text, char* reason, int32_t size) {
    Fake* f = static_cast<Fake*>(data);
    f->record_text = text;
    std::snprintf(reason, static_cast<size_t>(size), "%s", f->reason);
    return f->accept;
}
// out is filled in even when the answer is 0 or ready is 0, so a failed case also shows that
// session 99 does not reach the settings.
int32_t fake_get_launch(void* data, RecompLauncherCNetplayLaunch* out) {
    Fake* f = static_cast<Fake*>(data);
    out->ready = f->ready;
    out->player_slot = 2;
    out->session = 99;
    out->back_end_0x60[0] = 0x5A;
    return f->ready_answer;
}
const char* fake_last_error(void* data) {
    return static_cast<Fake*>(data)->error;
}
void fake_taken(void* data) {
    ++static_cast<Fake*>(data)->taken;
}
// A null path cannot be assigned to the string, so the hand-off must turn a missing disc into
// empty text before this call.
int32_t fake_commit(void* context, const char* path) {
    Fake* f = static_cast<Fake*>(context);
    f->committed = path;
    return f->commit;
}

class LauncherHandoff : public ::testing::Test {
  protected:
    // Fills the tables anew, so a test may call it again to undo a pointer it cleared. The tables
    // point at fake itself, which stays in place when its values are reset.
    void SetUp() override {
        net.back_end_data = &fake;
        net.accept_handoff = fake_accept;
        net.get_launch = fake_get_launch;
        net.last_error = fake_last_error;
        net.launch_taken = fake_taken;
        provider.context = &fake;
        provider.commit_netplay = fake_commit;
        info.netplay = &net;
        info.mod_provider = &provider;
        spit(record, "match");
        setenv(kLauncherNetplayLaunchEnv, record.c_str(), 1);
    }
    void TearDown() override { unsetenv(kLauncherNetplayLaunchEnv); }

  public:
    int run(const char* disc = "/d/g.cue") {
        testing::internal::CaptureStderr();
        const int r =
            launcher_netplay_handoff(record.c_str(), &settings, &info, disc, out, sizeof(out));
        err = testing::internal::GetCapturedStderr();
        return r;
    }
    std::string status() { return slurp(record + ".status"); }

    // Declared before record, which is built from its path. The members are public because the
    // case lambdas reach them through a LauncherHandoff reference, which protected access would
    // not allow from the derived test class.
    TempDir dir{"launcher"};
    std::string record = (dir / "rec").string();
    Fake fake;
    RecompLauncherCNetplayCallbacks net{};
    RecompLauncherCModProvider provider{};
    RecompLauncherCGameInfo info{};
    RecompLauncherCSettings settings{};
    // A text the hand-off does not write, to tell an untouched buffer from an emptied one.
    char out[64] = "untouched";
    std::string err;
};

TEST_F(LauncherHandoff, AcceptedMatchLandsInTheSettings) {
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(fake.record_text, "match");
    EXPECT_EQ(fake.committed, "/d/g.cue");
    EXPECT_EQ(fake.taken, 1);
    EXPECT_EQ(settings.netplay_launch.session, 99u);
    EXPECT_EQ(settings.netplay_launch.player_slot, 2);
    EXPECT_EQ(settings.netplay_launch.back_end_0x60[0], 0x5A); // the back end's bytes copied whole
    EXPECT_STREQ(out, "/d/g.cue");
    EXPECT_EQ(err, "netplay handoff: " + record + " -> session 99, slot 2\n");
    EXPECT_EQ(status(), "{\"ok\":true}\n");
    // The variable is spent: set to the empty value.
    ASSERT_NE(std::getenv(kLauncherNetplayLaunchEnv), nullptr);
    EXPECT_STREQ(std::getenv(kLauncherNetplayLaunchEnv), "");
}

TEST_F(LauncherHandoff, NullDiscGivesEmptyTexts) {
    EXPECT_EQ(run(nullptr), 0);
    EXPECT_EQ(fake.committed, "");
    EXPECT_STREQ(out, "");
}

TEST_F(LauncherHandoff, FailuresAndTheirReasons) {
    // The cases fail at successive points: missing callbacks, the record, the poll, then the mods.
    // The last one fails after the match is settled, yet the settings, the disc text and the taken
    // count are still untouched, so those have to wait until the mods are cleared.
    struct Case {
        const char* name;
        void (*arrange)(LauncherHandoff&);
        std::string reason;
    };
    const Case cases[] = {
        {"no table", [](LauncherHandoff& t) { t.info.netplay = nullptr; },
         "this build of the game cannot start a match it did not negotiate itself; update the "
         "game"},
        {"no poll", [](LauncherHandoff& t) { t.net.get_launch = nullptr; },
         "this build of the game cannot start a match it did not negotiate itself; update the "
         "game"},
        {"refused silently", [](LauncherHandoff& t) { t.fake.accept = 3; },
         "the game refused the launch record"},
        {"refused with reason",
         [](LauncherHandoff& t) {
             t.fake.accept = 1;
             t.fake.reason = "old version";
         },
         "old version"},
        {"not settled", [](LauncherHandoff& t) { t.fake.ready_answer = 0; },
         "the game could not settle the match"},
        {"not ready",
         [](LauncherHandoff& t) {
             // The last error is appended after a colon; a null or empty one adds nothing, not
             // even the colon.
             t.fake.ready = 0;
             t.fake.error = "timeout";
         },
         "the game could not settle the match: timeout"},
        {"empty error",
         [](LauncherHandoff& t) {
             t.fake.ready = 0;
             t.fake.error = "";
         },
         "the game could not settle the match"},
        {"mods", [](LauncherHandoff& t) { t.fake.commit = 0; },
         "the game's mods could not be cleared for the match"},
    };
    for (const Case& c : cases) {
        // SetUp restores the cleared pointers and the record, and the new Fake clears codes and
        // counts left by the case before; both must come before arrange, or they would undo it.
        SetUp();
        fake = Fake{};
        c.arrange(*this);
        std::snprintf(out, sizeof(out), "untouched");
        settings = {};
        EXPECT_EQ(run(), 1) << c.name;
        EXPECT_EQ(err, "netplay handoff: " + c.reason + "\n") << c.name;
        EXPECT_EQ(status(), "{\"ok\":false,\"why\":\"" + c.reason + "\"}\n") << c.name;
        EXPECT_STREQ(out, "untouched") << c.name;
        EXPECT_EQ(settings.netplay_launch.session, 0u) << c.name;
        EXPECT_EQ(fake.taken, 0) << c.name;
    }
}

TEST_F(LauncherHandoff, ALongReasonIsCutToItsBuffer) {
    // The fake keeps a bare pointer, so this string has to outlive the run. 600 characters are cut
    // to 511, which with the terminator fill 512 bytes.
    static const std::string reason(600, 'r');
    fake.accept = 1;
    fake.reason = reason.c_str();
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(status(), "{\"ok\":false,\"why\":\"" + reason.substr(0, 511) + "\"}\n");
}

TEST_F(LauncherHandoff, APathTooLongForItsBufferReadsNothing) {
    record = (dir / std::string(1100, 'p')).string();
    EXPECT_EQ(run(), 1);
    // Two cuts follow each other: the path to 1,023 characters, then the whole reason to 511. The
    // 30 characters of the sentence leave 481 of the path.
    const std::string reason = "cannot read the launch record " + record.substr(0, 1023);
    EXPECT_EQ(err, "netplay handoff: " + reason.substr(0, 511) + "\n");
    EXPECT_EQ(fake.record_text, "");
}

class LauncherSession : public ::testing::Test {
  protected:
    // The boot timing switch, the relaunch path and the SDL flag live in the process, not in an
    // object; the reset and the two unset variables give the tests the same start.
    void SetUp() override {
        launcher_session_reset();
        unsetenv("PSX_LAUNCHER_BOOT_TIMING");
        unsetenv("ZOV_BOOT_TIMING");
    }
    void TearDown() override { SetUp(); }

    static std::string marks(std::initializer_list<const char*> labels) {
        testing::internal::CaptureStderr();
        for (const char* label : labels)
            launcher_boot_timing_mark(label);
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(LauncherSession, BootTimingSwitches) {
    struct Case {
        const char* launcher;
        const char* zov;
        bool on;
    };
    // The launcher's own variable decides when it holds text: 0 against 1 is off, yes against 0 is
    // on. An empty one counts as unset and leaves the choice to ZOV_BOOT_TIMING, where 0 and empty
    // text are both off.
    const Case cases[] = {
        {nullptr, nullptr, false}, {nullptr, "1", true},  {"", "1", true},      {"0", "1", false},
        {"1", nullptr, true},      {nullptr, "0", false}, {nullptr, "", false}, {"yes", "0", true},
    };
    for (const Case& c : cases) {
        // The switch is decided at the first mark and then kept, so without this reset the later
        // cases would repeat the first answer.
        SetUp();
        if (c.launcher) setenv("PSX_LAUNCHER_BOOT_TIMING", c.launcher, 1);
        if (c.zov) setenv("ZOV_BOOT_TIMING", c.zov, 1);
        EXPECT_EQ(!marks({"x"}).empty(), c.on)
            << (c.launcher ? c.launcher : "unset") << " " << (c.zov ? c.zov : "unset");
    }
}

TEST_F(LauncherSession, BootTimingLines) {
    setenv("ZOV_BOOT_TIMING", "1", 1);
    const std::string text = marks({"rui:run_window:enter", nullptr, ""});
    // The first mark starts the clock, so both of its times are 0.0 and the line can be compared
    // exactly; later lines need the pattern.
    const std::string first = "[boot-timing] +    0.0 ms  total     0.0 ms  rui:run_window:enter\n";
    ASSERT_EQ(text.substr(0, first.size()), first);
    const std::regex line(R"(\[boot-timing\] \+ *\d+\.\d ms  total *\d+\.\d ms  \?\n)");
    const std::string rest = text.substr(first.size());
    // The columns have a fixed width, so the two remaining lines are equally long and half the
    // text is one line.
    EXPECT_TRUE(std::regex_match(rest.substr(0, rest.size() / 2), line)) << rest;
    EXPECT_TRUE(std::regex_match(rest.substr(rest.size() / 2), line)) << rest;
    // Decided once: turning it off later changes nothing until the reset.
    setenv("PSX_LAUNCHER_BOOT_TIMING", "0", 1);
    EXPECT_FALSE(marks({"later"}).empty());
}

TEST_F(LauncherSession, RelaunchRecord) {
    char buf[8] = "keep";
    // Nothing is stored yet: the answer is 0 and the caller's text stays.
    EXPECT_EQ(recomp_launcher_relaunch_exe(buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "keep");
    launcher_relaunch_exe_store("/opt/fw/marrowline");
    EXPECT_EQ(recomp_launcher_relaunch_exe(nullptr, 8), 0);
    EXPECT_EQ(recomp_launcher_relaunch_exe(buf, 0), 0);
    // 8 bytes hold 7 characters and the terminator, so the path is cut to /opt/fw; the answer is 1
    // all the same.
    EXPECT_EQ(recomp_launcher_relaunch_exe(buf, sizeof(buf)), 1);
    EXPECT_STREQ(buf, "/opt/fw");
    const std::string fits(511, 'e');
    launcher_relaunch_exe_store(fits.c_str());
    std::vector<char> big(1024);
    EXPECT_EQ(recomp_launcher_relaunch_exe(big.data(), big.size()), 1);
    EXPECT_EQ(std::string(big.data()), fits);
    // One byte more would start another program: nothing is stored.
    launcher_relaunch_exe_store(std::string(512, 'e').c_str());
    // The refused store also drops the 511-character path kept before, so the answer is 0 and not
    // the older record.
    EXPECT_EQ(recomp_launcher_relaunch_exe(big.data(), big.size()), 0);
    launcher_relaunch_exe_store("x");
    launcher_relaunch_exe_clear();
    EXPECT_EQ(recomp_launcher_relaunch_exe(big.data(), big.size()), 0);
}

TEST_F(LauncherSession, PreserveSdlSwitch) {
    EXPECT_TRUE(launcher_quit_sdl());
    recomp_launcher_set_preserve_sdl(1);
    EXPECT_FALSE(launcher_quit_sdl());
    recomp_launcher_set_preserve_sdl(0);
    EXPECT_TRUE(launcher_quit_sdl());
}

TEST(LauncherPickerType, PatternsAgainstNames) {
    struct Case {
        const char* path;
        std::vector<const char*> patterns;
        bool allowed;
    };
    // A pattern counts when it is a star alone, *.* or a star with a dotted ending, compared with
    // the end of the file name without regard to case. A dot in a folder name does not count,
    // behind either kind of slash, and *.* takes names without a dot. A null entry is skipped, so
    // the *.cue after it still matches.
    const Case cases[] = {
        {"/x/Game.CHD", {"*.cue", "*.chd"}, true},
        {"/x/game.bin", {"*.cue", "*.chd"}, false},
        {"/x/game.cue2", {"*.cue"}, false},
        {"/x/game.cue", {"*.cue2"}, false},
        {"/x/dir.d/game", {"*"}, true},
        {"/x/dir.d/game", {"*.*"}, true},
        {"/x/dir.d/game", {"*.cue"}, false},
        {"C:\\dir.d\\game", {"*.d"}, false},
        {"C:\\dir\\game.d", {"*.D"}, true},
        {"/x/game.cue", {"cue", ".cue", "*.", ""}, false},
        {"/x/game.cue", {nullptr, "*.cue"}, true},
        {"/x/game.", {"*."}, false},
        {"game.iso", {"*.ISO"}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(launcher_picker_type_allowed(c.path, c.patterns.data(),
                                               static_cast<int>(c.patterns.size())),
                  c.allowed)
            << c.path << " " << c.patterns.size();
}

TEST(LauncherPickers, BadBuffersOpenNoDialog) {
    const char* pattern = "*.cue";
    char buf[4];
    EXPECT_EQ(launcher_try_pick_folder("t", nullptr, 4), -1);
    EXPECT_EQ(launcher_try_pick_folder_in("t", "/", buf, 0), -1);
    EXPECT_EQ(launcher_try_pick_file("t", &pattern, 1, "d", buf, 0), -1);
    EXPECT_EQ(launcher_try_pick_save_file("t", &pattern, 1, "d", nullptr, 4), -1);
    EXPECT_EQ(launcher_pick_folder("t", nullptr, 4), 0);
    EXPECT_EQ(launcher_pick_rom(nullptr, 4), 0);
    // The answer depends on the machine, so it is checked against a search of the PATH for the
    // same program instead of a fixed value.
    std::string zenity;
    EXPECT_EQ(launcher_native_file_picker_available(),
              platform_process_find_in_path("zenity", zenity) ? 1 : 0);
}

std::string sha1_hex_of(const std::string& text) {
    uint8_t digest[20];
    char hex[41];
    recompui_sha1_compute(reinterpret_cast<const uint8_t*>(text.data()), text.size(), digest);
    recompui_sha1_hex(digest, hex);
    return hex;
}

TEST(LauncherHashes, PublishedVectors) {
    EXPECT_EQ(sha1_hex_of(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(sha1_hex_of("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // 56 bytes: the length no longer fits in the first padding block.
    EXPECT_EQ(sha1_hex_of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    // 1,000,000 bytes are exactly 15,625 blocks of 64, so the padding fills a block of its own.
    EXPECT_EQ(sha1_hex_of(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(recompui_crc32_compute(abc, sizeof(abc)), 0x352441C2u);
    EXPECT_EQ(recompui_crc32_compute(abc, 0), 0u);
    uint8_t sha256[32];
    recompui_sha256_compute(abc, sizeof(abc), sha256);
    EXPECT_EQ(sha256[0], 0xBA);
    EXPECT_EQ(sha256[31], 0xAD);
}

std::string sha256_hex_of(const std::vector<uint8_t>& bytes) {
    uint8_t digest[32];
    recompui_sha256_compute(bytes.data(), bytes.size(), digest);
    char hex[65];
    launcher_hex_lower(digest, sizeof(digest), hex);
    return hex;
}

// size must be at least the length of head, because the copy would write past the vector's end
// otherwise.
std::vector<uint8_t> bytes_of(std::initializer_list<uint8_t> head, size_t size) {
    std::vector<uint8_t> out(size, 0x11);
    std::copy(head.begin(), head.end(), out.begin());
    return out;
}

class LauncherIdentify : public ::testing::Test {
  protected:
    void SetUp() override {
        game.console_name = "GAME BOY";
        game.title = "Qvar";
    }
    LauncherModel& identify(const std::vector<uint8_t>& data) {
        // The model starts empty for each image, so a verdict or message cannot carry over. The
        // game is copied in again here, which is how changes a test makes to game between calls
        // take effect.
        m = {};
        launcher_model_copy_game(&m, &game);
        lm_identify_rom(&m, data.data(), data.size());
        return m;
    }
    std::string headline() {
        char out[64];
        launcher_model_rom_headline(&m, out, sizeof(out));
        return out;
    }
    RecompLauncherCGameInfo game{};
    LauncherModel m{};
};

TEST_F(LauncherIdentify, ArchivesAndHeaders) {
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        int32_t verdict;
        const char* kind; // archive kind in the message, or null
    };
    // Several sizes sit at the edge of a signature: 7-Zip needs its six bytes and five are not
    // enough, and gzip needs two. A ZIP counts with 3 4, 5 6 or 7 8 after PK but not with 1 2.
    const Case cases[] = {
        {"zip", bytes_of({'P', 'K', 3, 4}, 4), kRomArchive, "ZIP"},
        {"zip end", bytes_of({'P', 'K', 5, 6}, 40), kRomArchive, "ZIP"},
        {"zip span", bytes_of({'P', 'K', 7, 8}, 40), kRomArchive, "ZIP"},
        {"zip other", bytes_of({'P', 'K', 1, 2}, 40), kRomNotVerified, nullptr},
        {"7-zip", bytes_of({0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C}, 6), kRomArchive, "7-Zip"},
        {"7-zip short", bytes_of({0x37, 0x7A, 0xBC, 0xAF, 0x27}, 5), kRomNotVerified, nullptr},
        {"rar", bytes_of({'R', 'a', 'r', '!', 0x1A, 0x07}, 6), kRomArchive, "RAR"},
        {"gzip", bytes_of({0x1F, 0x8B}, 2), kRomArchive, "gzip"},
        {"plain", bytes_of({0}, 100), kRomNotVerified, nullptr},
    };
    for (const Case& c : cases) {
        identify(c.data);
        EXPECT_EQ(m.rom_verdict, c.verdict) << c.name;
        if (c.kind) {
            EXPECT_EQ(std::string(m.rom_message),
                      "This is a " + std::string(c.kind) +
                          " archive, not a ROM. Extract it first, then select the ROM file that "
                          "was inside.")
                << c.name;
        }
    }
    // The payload skips a copier header and an "NES" header; the magic is read from the file.
    const std::vector<uint8_t> copier = bytes_of({'P', 'K', 3, 4}, 1024 + 512);
    // 1,536 bytes are 1,024 and a 512-byte header, so the hash covers the last 1,024 while PK is
    // found inside the skipped part.
    identify(copier);
    EXPECT_EQ(m.rom_sha256_hex, sha256_hex_of({copier.begin() + 512, copier.end()}));
    EXPECT_EQ(m.rom_verdict, kRomArchive);
    const std::vector<uint8_t> nes = bytes_of({'N', 'E', 'S', 0x1A}, 40976);
    identify(nes);
    EXPECT_EQ(m.rom_sha256_hex, sha256_hex_of({nes.begin() + 16, nes.end()}));
    // With nothing after the 16 header bytes the file is hashed whole; skipping them would leave
    // no payload.
    const std::vector<uint8_t> bare = bytes_of({'N', 'E', 'S', 0x1A}, 16);
    identify(bare);
    EXPECT_EQ(m.rom_sha256_hex, sha256_hex_of(bare));
}

TEST_F(LauncherIdentify, FingerprintsAndKnownDumps) {
    const std::vector<uint8_t> data = bytes_of({1, 2, 3}, 2048);
    const std::string digest = sha256_hex_of(data);
    std::string upper = digest;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The fifth value says whether a dump is accepted: 0 for the beta, 1 for the other two. The
    // entries point into upper and digest, which must live as long as the calls to identify.
    RecompLauncherCKnownDump dumps[3] = {};
    dumps[0] = {"Qvar (Beta)", upper.c_str(), nullptr, nullptr, 0, 0, "Betas crash."};
    dumps[1] = {"Qvar (USA)", digest.c_str(), nullptr, nullptr, 1, 0, nullptr};
    dumps[2] = {"Qvar (EU)", "00", nullptr, nullptr, 1, 0, nullptr};
    game.has_rom_crc32 = 1;
    game.rom_crc32 = 0x12345678;
    game.rom_advice = "Dump your own cartridge.";

    game.known_dumps = dumps;
    // The count limits the list to the beta. Its digest matches, in capitals too, but it is not
    // accepted, so the verdict is wrong instead of unknown, and its note comes between the
    // requirement and the advice.
    game.known_dump_count = 1;
    identify(data);
    EXPECT_EQ(m.rom_verdict, kRomWrong);
    EXPECT_EQ(headline(), "Wrong ROM");
    EXPECT_STREQ(m.known_dump_name, "Qvar (Beta)");
    EXPECT_STREQ(m.rom_message, "This is Qvar (Beta). Qvar needs the ROM it was built from "
                                "(CRC32 12345678). Betas crash. Dump your own cartridge.");

    // A later accepted candidate replaces an earlier one that is not.
    game.known_dump_count = 2;
    identify(data);
    EXPECT_EQ(m.rom_verdict, kRomVerified);
    EXPECT_STREQ(m.known_dump_name, "Qvar (USA)");

    // Nothing known matches: the requirement names every accepted dump.
    game.known_dumps = dumps + 2;
    game.known_dump_count = 1;
    identify(data);
    EXPECT_EQ(m.rom_verdict, kRomUnknown);
    EXPECT_STREQ(m.rom_message,
                 "This file matches no known dump: it may be another revision or region, a hack, "
                 "a translation or a bad dump. Qvar needs Qvar (EU) (SHA-256 00). Dump your own "
                 "cartridge.");
    char report[1024];
    launcher_model_rom_report(&m, report, sizeof(report));
    EXPECT_NE(std::string(report).find("Required: Qvar (EU) (SHA-256 00)\n"), std::string::npos);

    // No expected fingerprint, but an accepted dump: still judged.
    game.has_rom_crc32 = 0;
    identify(data);
    EXPECT_EQ(m.rom_verdict, kRomUnknown);
    game.known_dump_count = 0;
    // With neither an expected CRC nor a dump there is nothing to compare, so the image is
    // unverified instead of unknown.
    identify(data);
    EXPECT_EQ(m.rom_verdict, kRomNotVerified);
    EXPECT_FALSE(launcher_model_rom_has_fingerprint(&m));
    EXPECT_FALSE(launcher_model_rom_has_fingerprint(nullptr));

    // Every given kind must match.
    uint8_t raw[32];
    recompui_sha256_compute(data.data(), data.size(), raw);
    game.rom_sha256 = raw;
    game.rom_sha256_count = 1;
    identify(data);
    EXPECT_EQ(m.rom_verdict, kRomVerified);
    EXPECT_TRUE(m.sha256_match);
    game.has_rom_crc32 = 1;
    // The SHA-256 still matches, but the data does not have the CRC 12345678 set above, and one
    // match does not outweigh the other.
    identify(data);
    EXPECT_EQ(m.rom_verdict, kRomUnknown);
}

int32_t describe(void*, const void*, uint64_t, char* out, uint64_t size) {
    std::snprintf(out, size, "%s", "A fan translation.");
    return 1;
}

TEST_F(LauncherIdentify, DescribedImageAndTheHeadlineWithoutAVerdict) {
    // rom_crc32 stays 0 and is still shown as 00000000: the flag, not the value, says that a CRC
    // is expected. The null title becomes "This game", and the description takes the place of the
    // list of possible reasons.
    game.has_rom_crc32 = 1;
    game.rom_describe = describe;
    game.title = nullptr;
    identify(bytes_of({9}, 64));
    EXPECT_STREQ(m.rom_message, "This file matches no known dump. A fan translation. This game "
                                "needs the ROM it was built from (CRC32 00000000).");
    m.rom_verdict = kRomUndecided;
    m.rom_set = 0;
    EXPECT_EQ(headline(), "No ROM loaded");
    m.rom_set = 1;
    EXPECT_EQ(headline(), "ROM not recognized");
}

TEST(LauncherAppendf, CutsToFitAndStopsWhenFull) {
    char buf[8] = "ab";
    // 8 bytes leave room for 7 characters: ab takes two, cdefg the next five, and hij is dropped.
    lm_appendf(buf, sizeof(buf), "%s", "cdefghij");
    EXPECT_STREQ(buf, "abcdefg");
    lm_appendf(buf, sizeof(buf), "%s", "x");
    EXPECT_STREQ(buf, "abcdefg");
    lm_appendf(nullptr, 4, "x");
}

// A global, because the check gets a path and a result but no context pointer to count in.
int32_t g_verify_calls = 0;
int32_t verify_handoff(const char*, RecompLauncherCDiscVerify* out) {
    ++g_verify_calls;
    std::snprintf(out->serial, sizeof(out->serial), "SLES-00002");
    std::snprintf(out->region, sizeof(out->region), "PAL");
    out->verdict = 1;
    out->regional_handoff = 1;
    return 1;
}

TEST(LauncherSetRom, DiscVerdictsAndTheLockedChoice) {
    TempDir dir("launcher");
    const std::string cue = (dir / "game.cue").string();
    spit(cue, "FILE");
    RecompLauncherCGameInfo game{};
    game.console_name = "PLAYSTATION";
    game.media_word = "Disc";
    game.region_label = "PAL";
    LauncherModel m{};
    launcher_model_copy_game(&m, &game);
    // With no disc_verify set, the region is the game's region_label and the verdict is 1. The 4
    // bytes of the file round to 0.00 MB.
    launcher_model_set_rom(&m, cue.c_str());
    EXPECT_STREQ(m.rom_file_name, "game.cue");
    EXPECT_STREQ(m.rom_size_text, "0.00 MB (0 Mbit)");
    EXPECT_STREQ(m.disc_region, "PAL");
    EXPECT_EQ(m.disc_verdict, 1);
    EXPECT_STREQ(m.rom_sha256_hex, ""); // a disc is never read here

    game.disc_verify = verify_handoff;
    game.disc_locked = 1;
    m = {};
    launcher_model_copy_game(&m, &game);
    launcher_model_set_rom(&m, cue.c_str()); // locked: only the current path is taken
    EXPECT_FALSE(m.rom_set);
    launcher_model_set_rom(&m, "");
    EXPECT_FALSE(m.rom_set);
    EXPECT_STREQ(m.rom_file_name, "(none)");
    EXPECT_STREQ(m.rom_size_text, "--");
    EXPECT_EQ(g_verify_calls, 0); // no image, no question

    game.disc_locked = 0;
    m = {};
    launcher_model_copy_game(&m, &game);
    // The name is taken after the last backslash, and the check runs although no such file was
    // made. Its regional hand-off sets launch_result to 2.
    launcher_model_set_rom(&m, "C:\\discs\\other.cue");
    EXPECT_STREQ(m.rom_file_name, "other.cue");
    EXPECT_EQ(g_verify_calls, 1);
    EXPECT_STREQ(m.disc_serial, "SLES-00002");
    EXPECT_TRUE(m.regional_handoff_pending);
    EXPECT_EQ(m.launch_result, 2);
    // One character is enough to make the patched path win; the rest of the zeroed array ends the
    // text.
    m.patched_rom_path[0] = 'p';
    EXPECT_STREQ(launcher_model_effective_rom_path(&m), m.patched_rom_path);
    EXPECT_STREQ(launcher_model_effective_rom_path(nullptr), "");
}

TEST(LauncherSidecars, CompareAndCandidatePaths) {
    EXPECT_TRUE(lps_streq_ci("ROM.cfg", "rom.CFG"));
    EXPECT_FALSE(lps_streq_ci("rom.cfg", "rom.cf"));
    EXPECT_FALSE(lps_streq_ci(nullptr, nullptr));
    EXPECT_FALSE(lps_streq_ci("\xC3\x89", "\xC3\xA9")); // only A-Z fold
    struct Case {
        const char* dir;
        const char* name;
        size_t cap;
        bool ok;
        const char* path;
    };
    // A name with a slash of either kind, or with text after a drive letter, is used as it is; C:
    // alone is joined like a plain name. /d/rom.cfg has 10 characters, so a cap of 10 fails and 11
    // is enough.
    const Case cases[] = {
        {"/d", "rom.cfg", 64, true, "/d/rom.cfg"},
        {"/d", "sub/rom.cfg", 64, true, "sub/rom.cfg"},
        {"/d", "sub\\rom.cfg", 64, true, "sub\\rom.cfg"},
        {"/d", "C:x", 64, true, "C:x"},
        {"/d", "C:", 64, true, "/d/C:"},
        {"", "rom.cfg", 64, true, "rom.cfg"},
        {nullptr, "rom.cfg", 64, true, "rom.cfg"},
        {"/d", "", 64, false, nullptr},
        {"/d", nullptr, 64, false, nullptr},
        {"/d", "rom.cfg", 10, false, nullptr},
        {"/d", "rom.cfg", 11, true, "/d/rom.cfg"},
    };
    for (const Case& c : cases) {
        char out[64] = {};
        EXPECT_EQ(lm_cache_candidate_path(c.dir, c.name, out, c.cap), c.ok)
            << (c.name ? c.name : "null") << " " << c.cap;
        if (c.ok) {
            EXPECT_STREQ(out, c.path);
        }
    }
}

// Runs a test from its own folder, for the lookups relative to the working folder.
class InFolder {
  public:
    explicit InFolder(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    // The object is declared after the TempDir in its tests, so it goes first and the process has
    // left the folder before the TempDir ends.
    ~InFolder() { std::filesystem::current_path(old_); }

  private:
    std::filesystem::path old_;
};

TEST(LauncherSidecars, WriteReadAndDelete) {
    TempDir dir("launcher");
    const std::string folder = dir.path().string();
    lm_write_sidecar_in_dir(folder.c_str(), "rom.cfg", "/games/a.gb");
    EXPECT_EQ(slurp(dir / "rom.cfg"), "/games/a.gb\n");
    lm_write_sidecar_in_dir((folder + "/").c_str(), "rom.cfg", "/games/b.gb");
    EXPECT_EQ(slurp(dir / "rom.cfg"), "/games/b.gb\n");
    // A name too long for the path and an empty name write nothing, and an empty image path
    // deletes the sidecar. The check for an empty folder covers all three, since one stray file
    // would fail it.
    lm_write_sidecar_in_dir(folder.c_str(), std::string(1100, 'n').c_str(), "x");
    lm_write_sidecar_in_dir(folder.c_str(), "", "x");
    lm_write_sidecar_in_dir(folder.c_str(), "rom.cfg", "");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    InFolder here(dir.path());
    char out[kLauncherSidecarPathBytes] = {};
    spit(dir / "game.gb", "rom");
    // Both characters of the line end are stripped, or the path would name no existing file.
    spit(dir / "rom.cfg", (dir / "game.gb").string() + "\r\n");
    EXPECT_TRUE(lm_try_cached_rom_name("rom.cfg", out));
    EXPECT_EQ(std::string(out), (dir / "game.gb").string());
    spit(dir / "stale.cfg", (dir / "gone.gb").string() + "\n");
    // The first line alone counts, so the valid path on the second is not taken.
    spit(dir / "blank.cfg", "\n" + (dir / "game.gb").string() + "\n");
    EXPECT_FALSE(lm_try_cached_rom_name("stale.cfg", out));
    EXPECT_FALSE(lm_try_cached_rom_name("blank.cfg", out));
    EXPECT_FALSE(lm_try_cached_rom_name("none.cfg", out));
}

TEST(LauncherSidecars, RememberedImageOrder) {
    TempDir dir("launcher");
    InFolder here(dir.path());
    const std::string a = (dir / "a.gb").string(), b = (dir / "b.gb").string();
    spit(a, "a");
    spit(b, "b");
    RecompLauncherCGameInfo game{};
    // The game's own sidecar name is tried first, then rom.cfg, then disc.cfg. The test adds them
    // from last to first, so each new file takes over from the one before.
    game.rom_sidecar_name = "GAME.cfg";
    char out[kLauncherSidecarPathBytes] = {};
    EXPECT_EQ(lm_load_cached_rom_path(&game, a.c_str(), out), 0); // the given image stands
    EXPECT_EQ(lm_load_cached_rom_path(&game, "", out), 0);
    spit(dir / "disc.cfg", b + "\n");
    EXPECT_EQ(lm_load_cached_rom_path(&game, "/missing.gb", out), 1);
    EXPECT_EQ(std::string(out), b);
    spit(dir / "rom.cfg", a + "\n");
    EXPECT_EQ(lm_load_cached_rom_path(&game, nullptr, out), 1);
    EXPECT_EQ(std::string(out), a);
    spit(dir / "GAME.cfg", b + "\n");
    EXPECT_EQ(lm_load_cached_rom_path(&game, nullptr, out), 1);
    EXPECT_EQ(std::string(out), b);
    // A sidecar named like the disc one is not tried twice; the default is "rom.cfg".
    game.rom_sidecar_name = "Disc.CFG";
    std::filesystem::remove(dir / "rom.cfg");
    std::filesystem::remove(dir / "disc.cfg");
    // GAME.cfg still names b.gb but is not read, since the game's name is now Disc.CFG. A null
    // game falls back to the default name, and rom.cfg is gone.
    EXPECT_EQ(lm_load_cached_rom_path(&game, nullptr, out), 0);
    EXPECT_EQ(lm_load_cached_rom_path(nullptr, nullptr, out), 0);
    for (const char* name : {"GAME.cfg", "a.gb", "b.gb"})
        std::filesystem::remove(dir / name);
}

} // namespace

// The state digests, the self-check's mash generator, the netplay settings and start diagnostics,
// the netplay texts, BIOS agreement and seat map, the transport-less entry points and the pure
// parts of the presentation glue.
#include "savestate_test_support.h"

#include "psx/core/psx_memory.h"
#include "psx/ports/psx_netplay.h"
#include "psx/sio/sio_snapshot.h"
#include "psx/spu/spu.h"
#include "savestate/api/netplay_config.h"
#include "savestate/api/netplay_digest.h"
#include "savestate/api/netplay_texts.h"
#include "savestate/api/psx_selfcheck.h"
#include "startup/startup_netplay.h"
#include "util/psx_hash.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace {

using core_test::ScopedEnv;

// ---- State digests ----

class DigestTest : public ::testing::Test {
  protected:
    // The digests read the console's own memory (RAM, VRAM, scratchpad, SPU RAM) besides the
    // context, and the tests below edit that memory in place without undoing it, so the console is
    // booted again before each one.
    void SetUp() override { savestate_test::boot_console(&cpu_); }
    CPUState cpu_{};
};

// Takes the part record before and after a one-byte RAM edit. The RAM word and the combined core
// word must move while the CPU word stays, so a mismatch between two records can be traced to the
// part that differs.
TEST_F(DigestTest, RamWordIsTheCrcOfRamAndEntersTheCore) {
    NetplayCoreDigestParts before{};
    netplay_core_digest_parts(&cpu_, &before);
    EXPECT_EQ(before.word[NETPLAY_CORE_RAM],
              crc32_compute(memory_get_ram_ptr(), memory_get_ram_bytes()));
    // XOR with a non-zero mask changes the byte whatever boot left there. A plain store could
    // write the value already present and leave the CRC as it was.
    memory_get_ram_ptr()[0x1234] ^= 0x5A;
    NetplayCoreDigestParts after{};
    netplay_core_digest_parts(&cpu_, &after);
    EXPECT_NE(after.word[NETPLAY_CORE_RAM], before.word[NETPLAY_CORE_RAM]);
    EXPECT_NE(after.word[NETPLAY_CORE_CORE], before.word[NETPLAY_CORE_CORE]);
    EXPECT_EQ(after.word[NETPLAY_CORE_CPU], before.word[NETPLAY_CORE_CPU]);
    EXPECT_EQ(netplay_core_digest(&cpu_), after.word[NETPLAY_CORE_CORE]);
}

TEST_F(DigestTest, ProgramCounterCountsUnlessZeroed) {
    // A whole copy of the context, so pc is the one field in which the two differ and a change in
    // the digest must come from it.
    CPUState other = cpu_;
    other.pc = cpu_.pc + 4;
    EXPECT_NE(netplay_core_digest(&cpu_), netplay_core_digest(&other));
    CPUState a{}, b{};
    // The present digest works on copies whose pc is set to 0. The two contexts differed in pc
    // alone, so their digests must now agree.
    psx_netplay_rb_cpu_for_present_digest(&a, &cpu_);
    psx_netplay_rb_cpu_for_present_digest(&b, &other);
    EXPECT_EQ(a.pc, 0u);
    EXPECT_EQ(netplay_core_digest(&a), netplay_core_digest(&b));
}

TEST_F(DigestTest, NullContextLeavesTheRecordZeroed) {
    NetplayCoreDigestParts parts;
    // The 0xAB fill makes a word that is left unwritten read as 0xABABABAB, so the zero checks
    // show that the record is cleared even when there is no context to read.
    std::memset(&parts, 0xAB, sizeof parts);
    netplay_core_digest_parts(nullptr, &parts);
    for (uint32_t w : parts.word)
        EXPECT_EQ(w, 0u);
    EXPECT_EQ(netplay_master_digest(nullptr), 0u);
    netplay_core_digest_parts(&cpu_, nullptr); // a null record is allowed
}

TEST_F(DigestTest, OneVramPixelChangesTheAvDigest) {
    const uint32_t before = netplay_av_digest();
    // Two readings without an edit must agree, otherwise the inequality after the pixel change
    // would prove nothing.
    EXPECT_EQ(netplay_av_digest(), before);
    // With 1024 pixels to a row, this index (102407) is the pixel at x = 7, y = 100.
    gpu_get_vram_ptr()[1024 * 100 + 7] ^= 0x1F;
    EXPECT_NE(netplay_av_digest(), before);
}

// The ends are running offsets into the snapshot: part 0 covers bytes 0 to ends[0], part 3 covers
// ends[2] to ends[3]. The single SIO digest is one CRC from the start up to ends[3], so the fifth
// section does not enter it, although the record has a word for it.
TEST_F(DigestTest, SioPartsCoverTheSectionsTheirEndsName) {
    NetplaySioDigestParts parts{};
    const uint32_t fifth = netplay_sio_digest_parts(&parts);
    EXPECT_EQ(fifth, parts.word[4]);
    // Without a record to fill, the same function returns the snapshot's size instead of the fifth
    // word.
    EXPECT_EQ(netplay_sio_digest_parts(nullptr), SIO_SNAPSHOT_SIZE);
    std::vector<uint8_t> snap(SIO_SNAPSHOT_SIZE);
    sio_snapshot_write(snap.data());
    uint32_t ends[5];
    sio_snapshot_section_ends(ends);
    EXPECT_EQ(parts.word[0], crc32_compute(snap.data(), ends[0]));
    EXPECT_EQ(parts.word[3], crc32_compute(snap.data() + ends[2], ends[3] - ends[2]));
    EXPECT_EQ(netplay_sio_digest(), crc32_compute(snap.data(), ends[3]));
}

TEST_F(DigestTest, BaselineIsTheCrcOfItsFiveDigests) {
    // The order of the entries matters: the baseline is a CRC over these five words as they lie in
    // memory, so two differing digests that change places give another result.
    const uint32_t items[] = {netplay_aux_digest(), netplay_cdrom_digest(), netplay_spad_digest(),
                              netplay_dma_digest(), netplay_sio_digest()};
    EXPECT_EQ(netplay_baseline_ext_digest(), crc32_compute(items, sizeof items));
    const uint32_t spad = netplay_spad_digest();
    EXPECT_EQ(spad, crc32_compute(memory_get_scratchpad_ptr(), PSX_SCRATCHPAD_SIZE));
}

// SPU RAM enters the SPU and aux digests unless PSX_RB_SPU_DIG_REGS_ONLY is exactly "1".
TEST_F(DigestTest, SpuRamRegsOnlySwitch) {
    struct Case {
        const char* value;
        bool ram_counts;
    };
    // "11" begins with the enabling character but is a different string, so RAM must still count.
    // The null value stands for the variable being unset.
    for (const Case& c : {Case{"1", false}, Case{"11", true}, Case{nullptr, true}}) {
        ScopedEnv env("PSX_RB_SPU_DIG_REGS_ONLY", c.value);
        // Both readings are taken under the same setting as the later ones, which leaves the
        // flipped RAM byte as the sole difference within each pair.
        const uint32_t spu = netplay_spu_digest(), aux = netplay_aux_digest();
        spu_get_ram_ptr()[0x2000] ^= 0x77;
        EXPECT_EQ(netplay_spu_digest() != spu, c.ram_counts) << (c.value ? c.value : "unset");
        EXPECT_EQ(netplay_aux_digest() != aux, c.ram_counts);
        EXPECT_EQ(netplay_spu_regs_digest(), netplay_spu_regs_digest());
    }
}

// ---- Self-check mash generator ----

TEST(SelfcheckMash, FirstDecisionsOfTheDefaultSeed) {
    // A row is the result of one step: the new state, the pad word with pressed buttons as 0 bits,
    // and the hold count. 0x7F7F has bits 15 and 7 clear, so two buttons are down; 0xFFFF presses
    // nothing and comes with a hold of 0.
    const SelfcheckMashStep expected[] = {{0xC13743D5u, 0x7F7F, 1},
                                          {0x6AF4A7BBu, 0xFCBF, 3},
                                          {0x0DEE256Eu, 0xF9FF, 3},
                                          {0x50F475B4u, 0xFFFF, 0},
                                          {0xCAD2716Fu, 0xF77F, 1}};
    uint32_t state = 12648430;
    for (const SelfcheckMashStep& e : expected) {
        const SelfcheckMashStep s = psx_selfcheck_mash_step(state, 75);
        EXPECT_EQ(s.state, e.state);
        EXPECT_EQ(s.word, e.word);
        EXPECT_EQ(s.hold, e.hold);
        // The caller carries the state from step to step. Without this line each pass would start
        // from the seed again and repeat the first row.
        state = s.state;
    }
}

TEST(SelfcheckMash, FullRatePressesOneToThreeButtonsAndHolds) {
    uint32_t state = 1;
    for (int i = 0; i < 500; ++i) {
        // At a rate of 100 each step must press something. At 75, in the test above, the fourth
        // decision leaves the pad released.
        const SelfcheckMashStep s = psx_selfcheck_mash_step(state, 100);
        // A pressed button is a 0 bit, so the complement turns presses into 1 bits to count. The
        // mask leaves out bit 3, the Start button: a word that pressed nothing but Start would
        // count as 0 and fail the lower bound.
        const int pressed = std::popcount(static_cast<unsigned>(~s.word & 0xFFF7u));
        EXPECT_GE(pressed, 1);
        EXPECT_LE(pressed, 3);
        EXPECT_GE(s.hold, 1u);
        EXPECT_LE(s.hold, 3u);
        EXPECT_NE(s.state, 0u);
        state = s.state;
    }
}

TEST(SelfcheckMash, OffWithoutTheSwitch) {
    // The value differs from a released pad (0xFFFF), so an override that wrote a neutral word
    // while switched off would be noticed. The test relies on an environment that does not turn
    // the self-check on.
    uint16_t word = 0x1234;
    EXPECT_EQ(psx_selfcheck_mash_override(&word), 0);
    EXPECT_EQ(word, 0x1234);
    EXPECT_EQ(psx_selfcheck_enabled(), 0);
    EXPECT_EQ(psx_selfcheck_replay_input(), 0);
}

// ---- Self-check snapshot resume address ----

// A snapshot resumes where the guest is: when the interrupt check passes an address it cannot
// resume at, no older address stands in for it (the replays would start elsewhere than the
// recording did); only when the check knows none do the fallbacks count.
TEST(SelfcheckResume, OnlyThePassedAddressWhenOneIsPassed) {
    // The table takes the first two as addresses a snapshot can resume at and the third as one it
    // cannot. The BIOS call vector 0xB0 is accepted too, so the rule is not a plain lower bound on
    // the address.
    constexpr uint32_t kGame = 0x80012340u;
    constexpr uint32_t kBiosWait = 0xBFC01E38u;
    constexpr uint32_t kLowKernel = 0x80000F34u;
    struct Case {
        // The first candidate is the address the interrupt check passed, the second is last_check,
        // and 0 means that none is known.
        SelfcheckResumeCandidates in;
        uint32_t expected;
    };
    // The row with kGame + 2 gives 0 although its four fallbacks are good, because a misaligned
    // address was passed. With 0 passed, the fallbacks are tried in order and unusable ones are
    // stepped over: {0, kLowKernel, 0, 0, kBiosWait} ends at kBiosWait.
    const Case cases[] = {
        {{kGame, kBiosWait, kBiosWait, kLowKernel, 0}, kGame},
        {{kBiosWait, kGame, kGame, kGame, 0}, kBiosWait},
        {{0xB0, kBiosWait, kBiosWait, kGame, 0}, 0xB0},
        {{kLowKernel, kBiosWait, kLowKernel, 0x80000F00u, 0}, 0},
        {{0x80000080u, kGame, kGame, kGame, kGame}, 0},
        {{kGame + 2, kGame, kGame, kGame, kGame}, 0},
        {{0, kGame, kBiosWait, kBiosWait, kBiosWait}, kGame},
        {{0, kLowKernel, 0, 0, kBiosWait}, kBiosWait},
        {{0, 0, 0, kLowKernel, 0}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(psx_selfcheck_snapshot_resume_pc(c.in), c.expected)
            << std::hex << "passed=" << c.in.passed << " last=" << c.in.last_check;
}

// ---- Netplay settings ----

PsxNetplayConfig env_config() {
    PsxNetplayConfig c;
    // Filling the struct with 0x5A first makes a field that the defaults leave unset show up as
    // garbage instead of as a lucky zero.
    std::memset(&c, 0x5A, sizeof c);
    psx_netplay_config_defaults(&c);
    // The environment comes second because it overrides the defaults; in the other order the
    // defaults would wipe out what the variables had set.
    psx_netplay_apply_env(&c);
    return c;
}

TEST(NetplayConfig, DefaultsWithoutEnvironment) {
    const PsxNetplayConfig c = env_config();
    EXPECT_EQ(c.enabled, 0);
    EXPECT_EQ(c.slot_count, 2);
    EXPECT_EQ(c.input_player, -1);
    EXPECT_EQ(c.delay, 2);
    EXPECT_EQ(c.prediction, 4);
    EXPECT_EQ(c.session_id, 1u);
    EXPECT_STREQ(c.bind, "0.0.0.0:7777");
    EXPECT_STREQ(c.peer, "");
    // Looks at the raw bytes from content_fp up to session_id, so each field between them must be
    // zero through its whole length, not just begin with a terminator. The range follows the order
    // of the struct's members: moving a field changes what is checked here.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&c);
    for (size_t i = offsetof(PsxNetplayConfig, content_fp);
         i < offsetof(PsxNetplayConfig, session_id); ++i)
        EXPECT_EQ(bytes[i], 0) << i;
    // Both functions accept null. There is nothing to compare, so returning at all is the check.
    psx_netplay_config_defaults(nullptr);
    psx_netplay_apply_env(nullptr);
}

TEST(NetplayConfig, EnvironmentOverrides) {
    struct Case {
        const char* name;
        const char* value;
        // A pointer to member lets one loop read a different setting in each row.
        int PsxNetplayConfig::*field;
        int expected;
    };
    // Numbers are read up to the first character that does not fit: " +3x" gives 3. "junk" gives
    // 0, not the default of 2 slots, and values out of range stop at the ends of int32. For the
    // switches "yes" and "on" count as on, while an empty text and texts that start with 0, such
    // as "0x" and "0yes", count as off. An unknown transport or mode, "Ice" and "Rollback" among
    // them, gives 0.
    const Case cases[] = {
        {"PSX_NETPLAY", "yes", &PsxNetplayConfig::enabled, 1},
        {"PSX_NETPLAY", "0x", &PsxNetplayConfig::enabled, 0},
        {"PSX_NETPLAY", "", &PsxNetplayConfig::enabled, 0},
        {"PSX_NET_SLOT", " +3x", &PsxNetplayConfig::slot, 3},
        {"PSX_NET_SLOTS", "junk", &PsxNetplayConfig::slot_count, 0},
        {"PSX_NET_DELAY", "99999999999999999999999", &PsxNetplayConfig::delay, INT32_MAX},
        {"PSX_NET_INPUT_PLAYER", "-99999999999", &PsxNetplayConfig::input_player, INT32_MIN},
        {"PSX_NET_TRANSPORT", "ice", &PsxNetplayConfig::transport, 1},
        {"PSX_NET_TRANSPORT", "LAN", &PsxNetplayConfig::transport, 2},
        {"PSX_NET_TRANSPORT", "Ice", &PsxNetplayConfig::transport, 0},
        {"PSX_NET_MODE", "rb", &PsxNetplayConfig::mode, 1},
        {"PSX_NET_MODE", "Rollback", &PsxNetplayConfig::mode, 0},
        {"PSX_NET_FORCE_TURN", "0yes", &PsxNetplayConfig::force_turn, 0},
        {"PSX_NET_FORCE_TURN", "on", &PsxNetplayConfig::force_turn, 1},
        {"PSX_NET_GUEST_MEMCARD", "1", &PsxNetplayConfig::guest_memcard, 1},
        {"PSX_NET_HOST_SPECTATES", "0", &PsxNetplayConfig::host_spectates, 0},
    };
    for (const Case& c : cases) {
        ScopedEnv env(c.name, c.value);
        EXPECT_EQ(env_config().*c.field, c.expected) << c.name << "=" << c.value;
    }
    // The id stops at the maximum instead of wrapping. Keeping the low 32 bits of this number
    // would have given 0x860DDF79, an id that looks valid.
    ScopedEnv big("PSX_NET_SESSION_ID", "123456789012345");
    EXPECT_EQ(env_config().session_id, UINT32_MAX);
}

TEST(NetplayConfig, AddressesKeepTheirFirst63Characters) {
    // One hundred characters are more than the field holds, so the copy must be cut and still
    // terminated. The peer address fits and must arrive unchanged.
    const std::string long_bind(100, 'a');
    ScopedEnv bind("PSX_NET_BIND", long_bind.c_str());
    ScopedEnv peer("PSX_NET_PEER", "10.0.0.2:7000");
    const PsxNetplayConfig c = env_config();
    EXPECT_EQ(std::string(c.bind), std::string(63, 'a'));
    EXPECT_STREQ(c.peer, "10.0.0.2:7000");
}

TEST(NetplayConfig, CycleScaleMixesIntoTheLastEightDigits) {
    // The first factor lands in bits 8 and up and the second in the low byte: 2 and 1 give 0x201.
    const uint32_t mix = psx_netplay_cycle_scale_mix(2, 1);
    EXPECT_EQ(mix, 0x201u);
    struct Row {
        const char* fp;
        int mixed;
        const char* after;
    };
    // The mix is XORed into the number formed by the last eight digits. For "ffff0123456789ab"
    // that is 0x456789ab ^ 0x201 = 0x45678baa, and the digits before it stay. A fingerprint that
    // cannot be mixed is left as it was and reported with 0.
    const Row rows[] = {
        {"ffff0123456789ab", 1, "ffff012345678baa"},
        {"FFFF0123456789AB", 1, "FFFF012345678BAA"}, // the fingerprint's letter case
        {"01234567", 1, "01234766"},
        {"1234567", 0, "1234567"},   // too short to mix
        {"0123456z", 0, "0123456z"}, // not all hexadecimal
        {"", 0, ""},
    };
    for (const Row& r : rows) {
        PsxNetplayConfig c{};
        psx_netplay_set_content_fp(&c, r.fp);
        EXPECT_EQ(psx_netplay_mix_content_fp(&c, mix), r.mixed) << r.fp;
        EXPECT_STREQ(c.content_fp, r.after) << r.fp;
    }
    // Mixing twice with the same value restores the plan's own fingerprint.
    PsxNetplayConfig c{};
    psx_netplay_set_content_fp(&c, "abcdef0123456789");
    psx_netplay_mix_content_fp(&c, 0xDEADBEEF);
    psx_netplay_mix_content_fp(&c, 0xDEADBEEF);
    EXPECT_STREQ(c.content_fp, "abcdef0123456789");
    // A fingerprint longer than the field keeps its first 64 characters.
    psx_netplay_set_content_fp(&c, std::string(80, 'a').c_str());
    EXPECT_EQ(std::strlen(c.content_fp), kNetplayContentFpBytes - 1);
    EXPECT_EQ(psx_netplay_mix_content_fp(nullptr, 1), 0);
}

TEST(NetplayConfig, LobbyUrlStaysOnThisMachineByDefault) {
    {
        // The null value takes the variable away, so the built-in default is seen even when the
        // machine running the tests has one set.
        ScopedEnv none("PSX_NET_LOBBY_URL", nullptr);
        EXPECT_STREQ(psx_lobby_default_url(), "ws://127.0.0.1:8765");
    }
    ScopedEnv set("PSX_NET_LOBBY_URL", "ws://lobby.test:1");
    EXPECT_STREQ(psx_lobby_default_url(), "ws://lobby.test:1");
}

TEST(NetplayConfig, DiagnosticSwitchesNeedExactlyOne) {
    // A looser test, like that of PSX_NETPLAY where "yes" counts as on, would accept "11" and
    // "true". A switch that stays off must not print its notice either.
    for (const char* value : {"11", "true", "", "0"}) {
        ScopedEnv env("PSX_START_BISECT", value);
        testing::internal::CaptureStderr();
        EXPECT_EQ(psx_start_bisect_enabled(), 0) << value;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    ScopedEnv env("PSX_START_BISECT", "1");
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_start_bisect_enabled(), 1);
    // The second call has to answer the same without printing again. The notice comes once per
    // process, so this test needs to be the first to turn the switch on.
    EXPECT_EQ(psx_start_bisect_enabled(), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("fenwarp: start-bisect ON"), 0u);
    // "fenwarp: " takes nine characters, so the notice's own "start-bisect ON" stands at index 9.
    // Searching from 10 steps past it and would find a second one.
    EXPECT_EQ(err.find("start-bisect ON", 10), std::string::npos); // once
}

TEST(NetplayConfig, ConsumerNotesPrintChangesOnly) {
    ScopedEnv env("PSX_START_CONSUMER", "1");
    testing::internal::CaptureStderr();
    // This call prints the notice, so it belongs inside the capture. With the notes of slot 0 for
    // ticks 5, 6 and 7 that makes four lines; the repeat of tick 5 and the note for slot 2 add
    // none.
    psx_start_consumer_enabled();
    psx_start_consumer_note(0, 5, 0xFFFF);
    psx_start_consumer_note(0, 5, 0xFFFF); // same tick, same state: nothing
    psx_start_consumer_note(0, 6, 0xFFFF); // new tick, same state: edge "-"
    psx_start_consumer_note(0, 7, 0xFFF7); // Start pressed
    psx_start_consumer_note(2, 7, 0xFFF7); // other slots are ignored
    const std::string err = testing::internal::GetCapturedStderr();
    size_t lines = 0;
    for (char ch : err)
        lines += ch == '\n';
    EXPECT_EQ(lines, 4u) << err; // the notice and three notes
    EXPECT_NE(err.find("sim=6 slot=0 start=0 edge=- buttons=ffff"), std::string::npos) << err;
    // Start is bit 3 and a 0 bit means pressed, so fff7 reads as start=1. The edge points down
    // because tick 6 had the button released.
    EXPECT_NE(err.find("sim=7 slot=0 start=1 edge=↓ buttons=fff7"), std::string::npos) << err;
}

// ---- Texts, BIOS agreement, transport decision, seat map ----

std::string failure_text(int code, int lib, const char* bind, const char* peer, int stage,
                         int error, const char* system) {
    // The buffer is local, so the text is returned as a std::string, which copies it before the
    // buffer goes away and compares by content.
    char out[192];
    netplay_start_failure_text(code, lib, bind, peer, stage, error, system, out, sizeof out);
    return out;
}

TEST(NetplayTexts, StartFailureByCodeAndStage) {
    struct Case {
        // These are the arguments that vary; the peer text is the same for each row. In this table
        // the stage matters for code -3, where it selects the message.
        int code, lib, stage, error;
        const char *bind, *system, *expected;
    };
    const Case cases[] = {
        {-1, 0, -1, 0, "0.0.0.0:7777", "",
         "This build has no netplay: it was built without the netplay library."},
        {-3, 1, 1, 10013, "1.2.3.4:7777", "",
         "Netplay could not open UDP port 7777 on 1.2.3.4 (system error 10013). The operating "
         "system does not allow this port. Choose another port and start again."},
        {-3, 1, 1, 98, ":7777", "",
         "Netplay could not open UDP port 7777 on 0.0.0.0 (system error 98). Another program or "
         "the operating system holds that port. Choose another port and start again."},
        {-3, 1, 1, 99, "9.9.9.9:1", "",
         "Netplay could not listen on 9.9.9.9 (system error 99). That address is not one of this "
         "computer's addresses. Check the listen address and start again."},
        {-3, 1, 1, 5, "7777", "io", "Netplay could not open UDP port  on  (system error 5: io)."},
        {-3, 1, 1, 5, "h:1", "bad\ttext",
         "Netplay could not open UDP port 1 on h (system error 5)."},
        {-3, 1, 2, 0, "x", "",
         "Netplay could not start: \"x\" is not an address and a port to "
         "listen on."},
        {-3, 1, 3, 24, "x", "", "Netplay could not open a network socket (system error 24)."},
        {-3, 1, 4, 0, "x", "",
         "Netplay could not start: the other player's address \"peer\" could "
         "not be used."},
        {-3, 1, 9, 0, "b:1", "", "Netplay could not start its connection on b:1."},
        {-4, 1, 0, 0, "", "", "Netplay could not start the online connection."},
        {-7, 1, 0, 0, "", "", "Netplay could not start (code -7)."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failure_text(c.code, c.lib, c.bind, "peer", c.stage, c.error, c.system),
                  c.expected);
    char out[4] = "abc";
    // A size of 0 leaves no room even for a terminator, so the old text must survive, and the null
    // strings must do no harm.
    netplay_start_failure_text(-1, 0, nullptr, nullptr, 0, 0, nullptr, out, 0); // no room
    EXPECT_STREQ(out, "abc");
}

TEST(NetplayTexts, BindErrorKind) {
    // Kind 1 is an address in use, 2 a refused permission, 3 an address the machine does not have,
    // and 0 anything else. The same condition has different numbers on Linux (98, 99), macOS (48,
    // 49) and Windows (10048, 10049), and each must map to the same kind.
    const std::pair<int, int> cases[] = {{13, 2}, {10013, 2}, {48, 1},    {98, 1}, {10048, 1},
                                         {49, 3}, {99, 3},    {10049, 3}, {0, 0},  {111, 0}};
    for (auto [error, kind] : cases)
        EXPECT_EQ(bind_error_kind(error), kind) << error;
}

TEST(NetplayTexts, ExitReasonsAndCrcTexts) {
    EXPECT_STREQ(netplay_exit_reason_text("netplay_admit_stall"),
                 "The match ended: the players' games stopped running in step.");
    // The start of a known reason is not a match, so reasons are compared whole. An unknown one
    // gives null, which the caller has to handle before printing.
    EXPECT_EQ(netplay_exit_reason_text("netplay_admit"), nullptr);
    EXPECT_EQ(netplay_exit_reason_text(nullptr), nullptr);
    EXPECT_EQ(netplay_bios_parse_crc(" 1A2b3C4d\r\n"), 0x1A2B3C4Du);
    // Blanks and line ends around exactly eight digits are accepted; a prefix, seven or nine
    // digits or further text are not. 0 stands for "no CRC" in both directions: the parser returns
    // it for bad text and the formatter writes it as an empty string.
    for (const char* bad : {"0x1A2B3C4D", "1A2B3C4", "1A2B3C4D5", "1A2B3C4D x", "",
                            static_cast<const char*>(nullptr)})
        EXPECT_EQ(netplay_bios_parse_crc(bad), 0u) << (bad ? bad : "null");
    char text[32];
    netplay_bios_format_crc(0x00AB12CDu, text, sizeof text);
    EXPECT_STREQ(text, "00ab12cd");
    netplay_bios_format_crc(0, text, sizeof text);
    EXPECT_STREQ(text, "");
    netplay_bios_describe_crc(0x37157331u, text, sizeof text);
    EXPECT_STREQ(text, "SCPH-1001");
    netplay_bios_describe_crc(0x12345678u, text, sizeof text);
    EXPECT_STREQ(text, "BIOS 12345678");
    EXPECT_STREQ(netplay_bios_token(0), "openbios");
    EXPECT_STREQ(netplay_bios_token(1), "scph1001");
    EXPECT_STREQ(netplay_bios_token(2), "");
    // The elapsed time is a difference modulo 2^32: from 0xFFFFFF00 to 0x100 is 0x200, which just
    // reaches the limit. A start of 0 means that no mismatch has begun, so the 5000 in the next
    // line does not count. In the last one, 3999 - 1000 = 2999 stays one short of 3000.
    EXPECT_TRUE(netplay_boot_mismatch_final(0xFFFFFF00u, 0x00000100u, 0x200));
    EXPECT_FALSE(netplay_boot_mismatch_final(0, 5000, 3000));
    EXPECT_FALSE(netplay_boot_mismatch_final(1000, 3999, 3000));
}

NetplayBiosReport report(uint32_t crc, bool openbios, bool asks_openbios, bool asks_dump = false) {
    // The third field is derived from the CRC, so passing 0 describes a player who has no usable
    // dump.
    return {1,   openbios ? 1u : 0u, crc != 0 ? 1u : 0u, asks_openbios ? 1u : 0u,
            crc, asks_dump ? 1u : 0u};
}

TEST(NetplayBios, Agreement) {
    struct Case {
        const char* what;
        std::vector<NetplayBiosReport> reports;
        NetplayBiosVerdict expected;
    };
    // Verdict 0 settles on OpenBIOS, 1 on the shared dump named by crc, and 2 refuses. A shared
    // dump wins unless somebody asks for OpenBIOS, and a player who insists on the dump outweighs
    // that. Without a shared dump OpenBIOS is taken if everyone has it. On a refusal first and
    // second index the players concerned, with -1 for none: {2, 0, 1, -1} blames player 1, who has
    // no dump.
    const Case cases[] = {
        {"same dump, one asks OpenBIOS",
         {report(0x11, true, true), report(0x11, true, false)},
         {0, 0, -1, -1}},
        {"same dump, nobody asks OpenBIOS",
         {report(0x11, true, false), report(0x11, true, false)},
         {1, 0x11, -1, -1}},
        {"same dump, one insists",
         {report(0x11, true, true), report(0x11, true, false, true)},
         {1, 0x11, -1, -1}},
        {"different dumps, one lacks OpenBIOS",
         {report(0x37157331u, true, false), report(0xFF3EEB8Cu, false, false)},
         {2, 0, 0, 1}},
        {"different dumps, all have OpenBIOS",
         {report(0x11, true, false), report(0x22, true, false)},
         {0, 0, -1, -1}},
        {"no dump, one lacks OpenBIOS",
         {report(0x11, true, false), report(0, false, false)},
         {2, 0, 1, -1}},
    };
    for (const Case& c : cases) {
        NetplayBiosVerdict out{};
        const NetplayBiosVerdict v =
            netplay_bios_settle(&out, c.reports.data(), static_cast<int>(c.reports.size()));
        EXPECT_EQ(v.verdict, c.expected.verdict) << c.what;
        EXPECT_EQ(v.crc, c.expected.crc) << c.what;
        EXPECT_EQ(v.first, c.expected.first) << c.what;
        EXPECT_EQ(v.second, c.expected.second) << c.what;
        // The verdict is returned and also stored through the pointer, and both copies must be the
        // same bytes.
        EXPECT_EQ(std::memcmp(&out, &v, sizeof v), 0) << c.what;
    }
    EXPECT_EQ(netplay_bios_settle(nullptr, nullptr, 0).verdict, 0);
}

TEST(NetplayBios, RefusalTexts) {
    const NetplayBiosReport two[] = {report(0x37157331u, true, false),
                                     report(0xFF3EEB8Cu, false, false)};
    const NetplayBiosVerdict v = netplay_bios_settle(nullptr, two, 2);
    char text[256];
    netplay_bios_describe_refusal(&v, two, 2, text, sizeof text);
    EXPECT_STREQ(text, "Players use different BIOS images (SCPH-1001 and SCPH-5500), and not "
                       "everyone has OpenBIOS. Use the same BIOS dump.");
    // With second at -1 there is no pair of images to name, so the text speaks of a missing dump
    // instead.
    const NetplayBiosVerdict missing{2, 0, 1, -1};
    netplay_bios_describe_refusal(&missing, two, 2, text, sizeof text);
    EXPECT_STREQ(text, "A player has no usable BIOS dump for this game (or an older build), and "
                       "not everyone has OpenBIOS.");
    // The buffer still holds the previous message here, so an agreed verdict has to clear it, not
    // just leave it alone.
    const NetplayBiosVerdict agreed{1, 0x11, -1, -1};
    netplay_bios_describe_refusal(&agreed, two, 2, text, sizeof text);
    EXPECT_STREQ(text, "");
}

TEST(NetplayTransport, DecisionTable) {
    struct Case {
        int transport, f1, f2, f3, f4, f5, ice, expected;
    };
    // Transport 1 is "ice" and 2 is "lan", as in the settings test. With f1 set, a missing ICE or
    // a LAN choice is refused with -1. Without it, asking for ICE falls back to 0 when ICE is
    // missing, as the last two rows show.
    const Case cases[] = {
        {0, 1, 0, 0, 0, 0, 1, 2},  {2, 1, 0, 0, 0, 0, 1, -1}, {0, 1, 0, 0, 0, 0, 0, -1},
        {1, 0, 1, 0, 0, 0, 1, 0},  {2, 0, 0, 0, 0, 0, 1, 0},  {0, 0, 0, 1, 0, 1, 0, 0},
        {0, 0, 0, 0, 1, 0, 0, -1}, {1, 0, 0, 0, 0, 0, 1, 1},  {1, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(psx_transport_decide(c.transport, c.f1, c.f2, c.f3, c.f4, c.f5, c.ice),
                  c.expected);
}

TEST(NetplaySeatMap, ImplicitAndExplicit) {
    struct Case {
        std::vector<int> seats;
        int offset, explicit_owners, slot_count, result, error;
        std::vector<int> map;
    };
    // The index is the slot and the value is the seat that owns it: seat 3 has slot 2 and seat 7
    // slot 1, so seats {3, 7} map to {2, 1}. Without owners the slot is the seat plus the offset:
    // {0, 1} with offset 1 gives {1, 2}. In the refused rows error 3 means a repeated seat, and 4
    // means that a slot got no connection.
    const int owners[] = {-1, 7, 3};
    const Case cases[] = {
        {{0, 1}, 1, 0, 3, 0, 0, {1, 2}}, {{0, 0}, 1, 0, 3, -1, 3, {}},
        {{0}, 1, 0, 3, -1, 4, {}},       {{-1, 1}, 1, 0, 3, -1, 2, {}},
        {{1, 2}, 0, 0, 3, 0, 0, {1, 2}}, {{0, 1}, 0, 0, 3, -1, 2, {}}, // slot 0 is the host's
        {{2, 1}, 1, 0, 3, -1, 2, {}},                                  // slot 3 does not exist
        {{3, 7}, 0, 1, 3, 0, 0, {2, 1}},                               // explicit owners
        {{3, 4}, 0, 1, 3, -1, 2, {}},                                  // a seat that owns no slot
        {{0, 1}, 1, 0, 1, -1, 1, {}},                                  // too few slots
    };
    for (const Case& c : cases) {
        int map[8] = {};
        // -9 is none of the expected codes, so a successful call must store its 0 and cannot just
        // leave the variable alone.
        int error = -9;
        EXPECT_EQ(psx_ice_hub_map_seats(c.explicit_owners ? owners : nullptr, c.explicit_owners,
                                        c.slot_count, c.offset, c.seats.data(),
                                        static_cast<int>(c.seats.size()), map, &error),
                  c.result);
        EXPECT_EQ(error, c.error);
        // c.map is empty in the refused rows, so what a failed call leaves in map is not pinned
        // down.
        for (size_t i = 0; i < c.map.size(); ++i)
            EXPECT_EQ(map[i], c.map[i]);
    }
    EXPECT_STREQ(psx_ice_hub_map_error_text(3), "two connections for one seat");
    EXPECT_STREQ(psx_ice_hub_map_error_text(99), "unknown");
}

// ---- Entry points without transport ----

TEST(NetplayEntryPoints, OutputsAndBuffers) {
    char buffer[16];
    uint32_t tick = 9;
    int32_t lead = 9;
    std::memset(buffer, 'x', sizeof buffer);
    // The size counts the terminator: 1 leaves room for nothing but the null byte, and 3 for two
    // characters. The 'x' fill shows that nothing is written past the given size.
    psx_netplay_admit_wait_info(buffer, 1, &tick, &lead);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], 'x');
    psx_netplay_admit_wait_info(buffer, 3, &tick, &lead);
    EXPECT_STREQ(buffer, "of");
    EXPECT_EQ(tick, 0u);
    EXPECT_EQ(lead, 0);
    uint16_t buttons = 0;
    // The result says that there is no live pad, yet the word is set to 0xFFFF, with every button
    // released. The starting value 0 would read as every button pressed.
    EXPECT_EQ(psx_netplay_live_pad_buttons(&buttons), 0);
    EXPECT_EQ(buttons, 0xFFFF);
    std::memset(buffer, 'x', sizeof buffer);
    uint32_t crc = 5;
    // "openbios" needs nine bytes with its terminator. With eight the call fails and leaves both
    // outputs alone instead of handing back a cut token; with nine it succeeds.
    EXPECT_EQ(psx_lobby_settle_session_bios(buffer, 8, &crc, nullptr, 0), -1);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(crc, 5u);
    char why[8] = "keep";
    EXPECT_EQ(psx_lobby_settle_session_bios(buffer, 9, &crc, why, sizeof why), 0);
    EXPECT_STREQ(buffer, "openbios");
    EXPECT_EQ(crc, 0u);
    EXPECT_STREQ(why, "");
    EXPECT_EQ(psx_lobby_replay_room(nullptr, buffer, sizeof buffer, 0), -1);
    // The reason is cut to the buffer: fifteen characters and the terminator fill its sixteen
    // bytes.
    EXPECT_STREQ(buffer, "this build has ");
    EXPECT_EQ(psx_lobby_seat_valid(7), 1);
    EXPECT_EQ(psx_lobby_seat_valid(8), 0);
    EXPECT_EQ(psx_lobby_seat_valid(-1), 0);
    const char* tag = nullptr;
    EXPECT_EQ(np_sched_on_remote_miss(1, 2, 3, 4, 5, &tag), 1);
    EXPECT_STREQ(tag, "stub");
    EXPECT_EQ(np_sched_wire_for_sim(41), 41u);
    // Both records are read without a null check, so the accessors must return a readable one even
    // when there is no lobby.
    EXPECT_EQ(psx_lobby_join_info()->joined, 0);
    const auto* offer = static_cast<const uint8_t*>(psx_lobby_bios_offer());
    EXPECT_EQ(offer[0], 0);
}

// ---- Presentation glue ----

TEST(NetplayPresentation, HeldFrameInterval) {
    // The period is rounded to whole milliseconds, 16.7 to 17 and 16.4 to 16, and held between 8
    // and 33, as the other two rows show.
    const std::pair<double, uint32_t> cases[] = {{16.7, 17}, {5.0, 8}, {50.0, 33}, {16.4, 16}};
    for (auto [period, interval] : cases)
        EXPECT_EQ(netplay_hold_interval_ms(period), interval) << period;
}

TEST(NetplayPresentation, CropKeepsTheLocalHalf) {
    // The odd width shows what happens to the middle column: a half is 641 / 2 = 320 pixels, and
    // the right one starts at 641 - 320 = 321, so column 320 is left out.
    constexpr int kWidth = 641, kRows = 3;
    std::vector<uint32_t> frame(static_cast<size_t>(kWidth) * kRows);
    // Each pixel holds its own index, so a crop that is off by a row or a column shows up as a
    // wrong value.
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint32_t>(i);
    int width = kWidth;
    ASSERT_TRUE(netplay_crop_to_half(frame.data(), &width, kRows, 1));
    EXPECT_EQ(width, 320);
    // The crop works in place and packs the rows at the new width: row 1 now begins at index 320
    // and must hold the source pixels from 641 + 321 = 962 on.
    for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < 320; ++x)
            ASSERT_EQ(frame[static_cast<size_t>(y) * 320 + x],
                      static_cast<uint32_t>(y * kWidth + 321 + x));
    int narrow = 1;
    // A width of 1 has no half to keep, slot 2 is neither side of the picture, and a null frame
    // has nothing to crop.
    EXPECT_FALSE(netplay_crop_to_half(frame.data(), &narrow, 1, 0));
    EXPECT_FALSE(netplay_crop_to_half(frame.data(), &width, 1, 2));
    EXPECT_FALSE(netplay_crop_to_half(nullptr, &width, 1, 0));
    // Without an active match nothing is cropped.
    EXPECT_EQ(crop_present_to_netplay_local_viewport(frame.data(), &width, 1), 0);
    EXPECT_EQ(netplay_local_viewport_slot(), -1);
}

TEST(NetplayPresentation, CatchupPresentsLiveAtMostEvery150Ms) {
    testing::internal::CaptureStdout();
    // The order of the calls matters. 24 is refused for its count and must not use up the
    // interval, 25 is presented, and the repeat is refused because it follows within 150 ms. A
    // single line of output confirms one presentation.
    EXPECT_FALSE(netplay_replay_catchup_should_live_present(24));
    EXPECT_TRUE(netplay_replay_catchup_should_live_present(25));
    EXPECT_FALSE(netplay_replay_catchup_should_live_present(25));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "fenwarp: rb catchup frontier_rem=25 sim=0 target=0 present=live\n");
}

TEST(NetplaySession, AdmitStallLimit) {
    // A value outside 2000 to 600000 falls back to the default instead of to the nearest limit:
    // 1999 gives 20000, not 2000.
    const std::pair<const char*, uint32_t> cases[] = {
        {"1999", 20000}, {"600001", 20000}, {"2000", 2000}, {"600000", 600000}, {nullptr, 20000}};
    for (auto [value, limit] : cases) {
        ScopedEnv env("PSX_NET_ADMIT_STALL_MS", value);
        EXPECT_EQ(netplay_admit_stall_limit_ms(), limit) << (value ? value : "unset");
    }
}

TEST(NetplaySession, DiscExpectationByStem) {
    g_netplay_disc_expect = FenwarpV4::NetplayDiscExpect{};
    g_netplay_disc_expect.required_disc_fp = "default";
    // The key is matched against the file name without folder and extension and regardless of
    // case, so "GAME" applies to /discs/game.cue.
    g_disc_netplay_fps = {{"GAME", "mapped"}};
    EXPECT_EQ(netplay_expect_for_disc("/discs/game.cue").required_disc_fp, "mapped");
    EXPECT_EQ(netplay_expect_for_disc("/discs/other.cue").required_disc_fp, "default");
    // Emptying the map must bring the default back for the same path, so an earlier match may not
    // be remembered. It also leaves no entry behind for later tests.
    g_disc_netplay_fps.clear();
    EXPECT_EQ(netplay_expect_for_disc("/discs/game.cue").required_disc_fp, "default");
}

TEST(NetplaySession, InactiveBarrierReturnsAtOnce) {
    // With no match running there is nobody to wait for. The check is that both calls come back; a
    // barrier that waited would hang the test here.
    netplay_barrier_admit(-1);
    netplay_barrier_admit(0xFFFF);
    EXPECT_FALSE(netplay_gl_dual_quality());
}

} // namespace

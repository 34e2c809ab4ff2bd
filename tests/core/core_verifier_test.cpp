// The load/store shadow verifier: hand-written "native" functions checked against the
// interpreter running the same guest code from RAM.
#include "core_test_support.h"
#include "psx/core/psx_ls_verifier.h"
#include "psx/core/psx_memory.h"
#include "psx_cycles.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr uint32_t kEntry = 0x80010000;
constexpr uint32_t kData = 0x80020000;

class CoreVerifier : public ::testing::Test {
  protected:
    void SetUp() override {
        core_test::boot(&cpu_);
        ls_verifier_reset();
        cpu_.gpr[4] = kData;
        cpu_.gpr[29] = 0x801FFF00;
        cpu_.gpr[31] = 0x80030000;
        ls_func_set_window(0, 100);
    }
    void code(std::initializer_list<uint32_t> words) {
        uint32_t a = kEntry;
        for (uint32_t w : words) {
            psx_write_word(a, w);
            a += 4;
        }
    }
    // Runs a hand-written native function under the function-level check.
    template <typename Fn> void check(Fn native) {
        ls_func_enter(kEntry, 1);
        ls_at_leader(kEntry, &cpu_);
        native(cpu_);
        cpu_.pc = 0; // returned through ra
        ls_func_exit(kEntry, &cpu_, 1);
    }
    std::string json() {
        char buf[4096];
        ls_get_func_json(buf, sizeof buf);
        return buf;
    }
    CPUState cpu_{};
};

TEST_F(CoreVerifier, StoredValueMismatchIsWriteVal) {
    code({0x24080006,   // addiu t0, zero, 6
          0xAC880000,   // sw t0, 0(a0)
          0x03E00008,   // jr ra
          0x00000000}); // nop
    check([](CPUState& c) {
        c.gpr[8] = 5;
        psx_write_word(c.gpr[4], 5);
    });
    const std::string j = json();
    EXPECT_EQ(j.rfind("{\"found\":1,\"kind\":\"write-val\",\"frame\":0,\"entry\":\"0x80010000\","
                      "\"pc\":\"0x80010004\",\"addr\":\"0x80020000\","
                      "\"interp_expected\":\"0x00000006\",\"compiled_actual\":\"0x00000005\",",
                      0),
              0u)
        << j;
    EXPECT_NE(j.find("\"trace\":[\"W4:80020000=00000005\"]}"), std::string::npos) << j;
    EXPECT_EQ(psx_read_word(kData), 5u) << "the replay wrote nothing";

    // The first divergence stays; later calls are not checked.
    check([](CPUState& c) { psx_write_word(c.gpr[4], 6); });
    EXPECT_EQ(json(), j);
}

TEST_F(CoreVerifier, RecordedLoadsAreReplayedEvenAfterMemoryChanged) {
    code({0x8C820000,   // lw v0, 0(a0)
          0x03E00008,   // jr ra
          0x00000000}); // nop
    psx_write_word(kData, 0x1234);
    check([](CPUState& c) {
        c.gpr[2] = psx_read_word(c.gpr[4]);
        ls_suppress_begin(); // memory moves on unrecorded; the replay still sees 0x1234
        psx_write_word(kData, 0x9999);
        ls_suppress_end();
    });
    const std::string j = json();
    EXPECT_NE(j.find("\"found\":0,"), std::string::npos) << j;
    EXPECT_NE(j.find("\"segments_checked\":1,"), std::string::npos) << j;
}

TEST_F(CoreVerifier, SkipsAreCountedNeverReported) {
    code({0x8C820000, 0x03E00008, 0x00000000});
    // 65,537 accesses overflow the trace.
    check([](CPUState& c) {
        for (int i = 0; i < 65537; ++i)
            c.gpr[2] = psx_read_word(c.gpr[4]);
    });
    // An exception delivered inside the call.
    check([](CPUState& c) {
        c.gpr[2] = psx_read_word(c.gpr[4]);
        ls_note_exception_entry();
    });
    // Nothing recorded (no leader reached).
    ls_func_enter(kEntry, 1);
    ls_func_exit(kEntry, &cpu_, 1);
    // Outside the frame window.
    ls_func_set_window(5, 100);
    ls_func_enter(kEntry, 1);
    const std::string j = json();
    EXPECT_NE(j.find("\"found\":0,"), std::string::npos) << j;
    EXPECT_NE(j.find("\"skipped_irq\":1,\"skipped_overflow\":1,\"skipped_unhandled\":1,"
                     "\"skipped_conflict\":0,\"skipped_disabled\":1,"),
              std::string::npos)
        << j;
    EXPECT_EQ(g_ls_mode, 0);
}

TEST_F(CoreVerifier, SuppressionNeverGoesBelowZero) {
    ls_suppress_begin();
    ls_suppress_begin();
    ls_suppress_end();
    ls_suppress_end();
    ls_suppress_end();
    EXPECT_EQ(g_ls_verifier.g_ls_suppress_record, 0);
}

TEST_F(CoreVerifier, ShadowRecordingAndReplay) {
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    EXPECT_EQ(ls_shadow_record_begin(), 0) << "one owner at a time";
    EXPECT_EQ(g_psx_ram_fast_block, kPsxRamFastLsMode) << "the recording closes RAM's fast path";
    psx_write_word(kData, 7);
    (void)psx_read_word(kData);
    uint32_t records = 0;
    int saw = 1;
    ASSERT_EQ(ls_shadow_record_end(&records, &saw), 1);
    EXPECT_EQ(records, 2u);
    EXPECT_EQ(saw, 0);
    EXPECT_EQ(g_psx_ram_fast_block, 0u);

    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    EXPECT_EQ(g_psx_ram_fast_block, kPsxRamFastLsMode | kPsxRamFastLsReplay);
    psx_write_word(kData, 8);            // another value: kind 3
    EXPECT_EQ(psx_read_word(kData), 7u); // the recorded value
    uint32_t replayed = 0, kind = 0, pc = 0, address = 0, mine = 0, recorded = 0;
    EXPECT_EQ(ls_shadow_replay_end(&replayed, &kind, &pc, &address, &mine, &recorded), 0);
    EXPECT_EQ(replayed, 2u);
    EXPECT_EQ(kind, 3u);
    EXPECT_EQ(mine, 8u);
    EXPECT_EQ(recorded, 7u);
    EXPECT_EQ(g_psx_ram_fast_block, 0u);
    EXPECT_EQ(psx_read_word(kData), 7u) << "replayed stores never reach memory";
}

TEST_F(CoreVerifier, BlockLevelFindsAStoreOfAnotherValue) {
    code({0x24080006,   // addiu t0, zero, 6
          0xAC880000,   // sw t0, 0(a0)
          0x24090001}); // addiu t1, zero, 1 (the next block's leader follows)
    ls_set_window(0, 10);
    ls_at_leader(kEntry, &cpu_);
    ASSERT_EQ(g_ls_mode, 1);
    psx_write_word(kData, 5);
    ls_at_leader(kEntry + 8, &cpu_);
    char buf[1024];
    ls_get_diverge_json(buf, sizeof buf);
    EXPECT_EQ(std::string(buf).rfind("{\"found\":1,\"kind\":\"write-val\",\"frame\":0,"
                                     "\"block\":\"0x80010000\",\"pc\":\"0x80010004\"",
                                     0),
              0u)
        << buf;
    EXPECT_EQ(g_ls_mode, 0);
}

} // namespace

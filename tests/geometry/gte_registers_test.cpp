// Register file rules of the GTE: read masks, sign extension, derived registers, FLAG summary,
// the screen FIFO, the projection hook and the commands the table does not hold.
#include "psx/geometry/gte_state.h"
#include "renderpass/api/render_pass.h"

#include <psx_gte.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

struct RegCase {
    bool ctrl;
    uint32_t index;
    uint32_t write;
    uint32_t read;
};

class GteRegisters : public ::testing::Test {
  protected:
    CPUState cpu{};
};

TEST_F(GteRegisters, WritesReadBackInCanonicalForm) {
    const RegCase cases[] = {
        {false, 8, 0x8000, 0xFFFF8000},                                          // IR0 sign-extends
        {false, 8, 0x7FFF, 0x7FFF},          {false, 1, 0x12348001, 0xFFFF8001}, // VZ0
        {false, 7, 0xFFFF8000, 0x8000},                                          // OTZ zero-extends
        {false, 17, 0xABCD1234, 0x1234},                                         // SZ1
        {false, 30, 0xFFFFFFFF, 0xFFFFFFFF}, // LZCS stored as is
        {false, 23, 0xDEADBEEF, 0xDEADBEEF}, // RES1
        {true, 31, 0xFFFFFFFF, 0xFFFFF000},  // FLAG: low bits dropped, summary set
        {true, 31, 0x00400000, 0x00400000},  // bit 22 alone does not raise the summary
        {true, 31, 0x00002000, 0x80002000},  // bit 13 does
        {true, 26, 0xFFFF, 0xFFFFFFFF},      // H reads back sign-extended
        {true, 4, 0x00018000, 0xFFFF8000},   // RT33
        {true, 27, 0x8001, 0xFFFF8001},      // DQA
        {true, 28, 0x80000001, 0x80000001},  // DQB is 32-bit
        {true, 0, 0x80017FFF, 0x80017FFF},   // RT11/RT12 pair
    };
    for (const auto& c : cases) {
        if (c.ctrl) {
            gte_write_ctrl(&cpu, c.index, c.write);
            EXPECT_EQ(gte_read_ctrl(&cpu, c.index), c.read) << "ctrl " << c.index;
        } else {
            gte_write_data(&cpu, c.index, c.write);
            EXPECT_EQ(gte_read_data(&cpu, c.index), c.read) << "data " << c.index;
        }
    }
}

TEST_F(GteRegisters, IrgbSetsAllThreeIrAndReadsBack) {
    gte_write_data(&cpu, 28, 0x7FFF);
    EXPECT_EQ(gte_read_data(&cpu, 9), 0xF80u);
    EXPECT_EQ(gte_read_data(&cpu, 10), 0xF80u);
    EXPECT_EQ(gte_read_data(&cpu, 11), 0xF80u);
    EXPECT_EQ(gte_read_data(&cpu, 28), 0x7FFFu);
    EXPECT_EQ(gte_read_data(&cpu, 29), 0x7FFFu);

    // ORGB is read-only; IR values clamp into 0..31 per channel.
    gte_write_data(&cpu, 9, 0xFFFF); // -1 -> 0
    gte_write_data(&cpu, 10, 127);   // below 128 -> 0
    gte_write_data(&cpu, 11, 0x7FFF);
    gte_write_data(&cpu, 29, 0x1234);
    EXPECT_EQ(gte_read_data(&cpu, 29), 31u << 10);
    EXPECT_EQ(cpu.gte_data[28], 31u << 10);
}

TEST_F(GteRegisters, LeadingBitCount) {
    const struct {
        uint32_t lzcs, lzcr;
    } cases[] = {{0xFFFFFFFF, 32}, {0, 32},          {1, 31},         {0x40000000, 1},
                 {0x80000000, 1},  {0xFFFFFFFE, 31}, {0x00010000, 15}};
    for (const auto& c : cases) {
        gte_write_data(&cpu, 30, c.lzcs);
        EXPECT_EQ(gte_read_data(&cpu, 31), c.lzcr) << std::hex << c.lzcs;
        EXPECT_EQ(cpu.gte_data[31], c.lzcr);
    }
    gte_write_data(&cpu, 31, 5); // read-only
    EXPECT_EQ(gte_read_data(&cpu, 31), 15u);
}

TEST_F(GteRegisters, ScreenFifoPushesAndMirrors) {
    gte_write_data(&cpu, 15, 0x00010001);
    gte_write_data(&cpu, 15, 0x00020002);
    gte_write_data(&cpu, 15, 0x00030003);
    EXPECT_EQ(gte_read_data(&cpu, 12), 0x00010001u);
    EXPECT_EQ(gte_read_data(&cpu, 13), 0x00020002u);
    EXPECT_EQ(gte_read_data(&cpu, 14), 0x00030003u);
    EXPECT_EQ(gte_read_data(&cpu, 15), 0x00030003u);
    gte_write_data(&cpu, 14, 0x00440044);
    EXPECT_EQ(cpu.gte_data[15], 0x00440044u);
    EXPECT_EQ(gte_read_data(&cpu, 13), 0x00020002u);
}

TEST_F(GteRegisters, OutOfRangeIndexesReadZeroAndIgnoreWrites) {
    gte_write_data(&cpu, 32, 0x1234);
    gte_write_ctrl(&cpu, 40, 0x1234);
    EXPECT_EQ(gte_read_data(&cpu, 32), 0u);
    EXPECT_EQ(gte_read_ctrl(&cpu, 33), 0u);
    cpu.gte_data[2] = 0x55;
    EXPECT_EQ(gte_read_data(&cpu, 0x102), 0x55u); // only the low 8 bits select
}

TEST_F(GteRegisters, WritesCanonicaliseDirectStoresFirst) {
    // Generated code may store words directly; the next accessor write fixes them up.
    cpu.gte_data[9] = 0x00018000;
    cpu.gte_ctrl[31] = 0xFFFFFFFF;
    gte_write_data(&cpu, 0, 0);
    EXPECT_EQ(cpu.gte_data[9], 0xFFFF8000u);
    EXPECT_EQ(cpu.gte_ctrl[31], 0xFFFFF000u);
}

int s_hook_calls = 0;
int replace_rotation(CPUState* cpu, uint32_t) {
    ++s_hook_calls;
    cpu->gte_ctrl[0] = 0x2000;
    cpu->gte_ctrl[7] = 0x9999;
    return 1;
}

TEST_F(GteRegisters, ProjectionHookReplacementDoesNotOutliveTheCommand) {
    gte_write_ctrl(&cpu, 0, 0x1000);
    gte_write_ctrl(&cpu, 7, 0x400);
    gte_write_ctrl(&cpu, 26, 0x200);
    g_psx_projection_command = replace_rotation;
    gte_execute(&cpu, 0x00080001);
    g_psx_projection_command = nullptr;
    EXPECT_EQ(s_hook_calls, 1);
    EXPECT_EQ(cpu.gte_ctrl[0], 0x1000u);
    EXPECT_EQ(cpu.gte_ctrl[7], 0x400u);
    // The projection itself used the replaced translation.
    EXPECT_EQ(gte_read_data(&cpu, 19), 0x9999u);
}

TEST_F(GteRegisters, FlagOfEarlierCommandsNeverSurvives) {
    gte_write_ctrl(&cpu, 31, 0xFFFFFFFF);
    gte_execute(&cpu, 0x00000006); // NCLIP of all-zero vertices
    EXPECT_EQ(gte_read_ctrl(&cpu, 31), 0u);
}

TEST_F(GteRegisters, SandboxNestsOnlyOnce) {
    EXPECT_EQ(gte_replay_side_effects_begin(), 1);
    EXPECT_EQ(gte_replay_side_effects_begin(), 0);
    EXPECT_EQ(gte_replay_sandbox_active(), 1);
    gte_replay_side_effects_end();
    EXPECT_EQ(gte_replay_sandbox_active(), 0);
    gte_replay_side_effects_end();
    EXPECT_EQ(gte_get_exec_count(), 0);
}

// A function number the command table does not hold changes no register word, not even one left
// out of canonical form by a direct store, and the program goes on. Each such number is named
// once per run in a log line, whatever the rest of its word; these numbers are this test's own.
TEST(GteUnknownCommands, ChangeNothingAndAreLoggedOncePerNumber) {
    CPUState cpu{};
    for (uint32_t i = 0; i < 32; ++i) {
        cpu.gte_data[i] = 0x9E3779B9u * (i + 1);
        cpu.gte_ctrl[i] = 0x7F4A7C15u * (i + 1);
    }
    const CPUState before = cpu;
    ::testing::internal::CaptureStderr();
    for (uint32_t word : {0x01E00000u, 0x00000000u, 0x0000001Au, 0x0008003Cu, 0x0000003Cu})
        gte_execute(&cpu, word);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::memcmp(cpu.gte_data, before.gte_data, sizeof cpu.gte_data), 0);
    EXPECT_EQ(std::memcmp(cpu.gte_ctrl, before.gte_ctrl, sizeof cpu.gte_ctrl), 0);
    EXPECT_EQ(log, "gte: unknown command 0x00 (word 0x01E00000) ignored; later ones with this "
                   "number are not logged\n"
                   "gte: unknown command 0x1A (word 0x0000001A) ignored; later ones with this "
                   "number are not logged\n"
                   "gte: unknown command 0x3C (word 0x0008003C) ignored; later ones with this "
                   "number are not logged\n");
}

} // namespace

namespace {

TEST(GteUnpackedMoves, DifferFromTheCpuAccessorsWhereDocumented) {
    using namespace Fenwarp::GTE;
    GTEState s{};
    gte_mtc2(s, 28, 0x7FFF);
    EXPECT_EQ(s.ir[1], 0xF80);
    EXPECT_EQ(gte_mfc2(s, 29), 0x7FFFu);
    gte_mtc2(s, 14, 0x00050006);
    EXPECT_EQ(gte_mfc2(s, 15), 0x00050006u);
    gte_mtc2(s, 15, 0x00070008);
    EXPECT_EQ(gte_mfc2(s, 13), 0x00050006u);
    EXPECT_EQ(gte_mfc2(s, 14), 0x00070008u);
    gte_mtc2(s, 31, 3); // read-only
    gte_mtc2(s, 30, 1);
    EXPECT_EQ(gte_mfc2(s, 31), 31u);
    gte_ctc2(s, 26, 0x8000);
    EXPECT_EQ(gte_cfc2(s, 26), 0xFFFF8000u);
    gte_ctc2(s, 31, 0xFFFFFFFF);
    EXPECT_EQ(gte_cfc2(s, 31), 0xFFFFF000u);
    EXPECT_EQ(gte_mfc2(s, 40), 0u);
}

TEST(GteUnpackedMoves, PackAndUnpackRoundTripCanonicalWords) {
    using namespace Fenwarp::GTE;
    uint32_t data[32], ctrl[32];
    for (uint32_t i = 0; i < 32; ++i) {
        data[i] = 0x9E3779B9u * (i + 1);
        ctrl[i] = 0x7F4A7C15u * (i + 3);
    }
    gte_canonicalize_words(data, ctrl);
    GTEState s{};
    gte_unpack_words(data, ctrl, s);
    uint32_t data2[32], ctrl2[32];
    gte_pack_words(s, data2, ctrl2);
    for (uint32_t i = 0; i < 32; ++i) {
        EXPECT_EQ(data2[i], data[i]) << "data " << i;
        EXPECT_EQ(ctrl2[i], ctrl[i]) << "ctrl " << i;
    }
}

} // namespace

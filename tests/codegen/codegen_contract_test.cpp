// Calls the generated functions of the contract fixture directly, without the dispatcher, and
// checks the unit's tables and image record against the image it was generated from.
#include "psx_guest.h"
#include "util/psx_hash.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern const PsxBiosDispatchUnit fixture_contract_psx_bios_dispatch_unit;
extern const PsxBiosBackend fixture_contract_psx_bios_backend;
extern const PsxBiosImage fixture_contract_psx_bios_image;

namespace {

constexpr uint32_t kCallAndAdd = 0xBFC00200; // t0 = 5; jal count_down; (t1 = 6)
constexpr uint32_t kResume = 0xBFC0020C;     // v0 = t0 + t1; jr ra
constexpr uint32_t kCountDown = 0xBFC00300;  // a0 -= 1 while a0 > 0; jr ra
// Indexes into cpu.gpr, following the MIPS register numbering.
constexpr uint32_t kT0 = 8, kT1 = 9, kV0 = 2, kA0 = 4, kRa = 31;

const PsxBiosDispatchUnit& unit() {
    return fixture_contract_psx_bios_dispatch_unit;
}

// Table keys drop the top three address bits, so 0xBFC00200 is looked up as 0x1FC00200. An address
// without an entry yields nullptr, which a caller must not invoke.
PsxGuestFn table_fn(uint32_t address) {
    const uint32_t key = address & 0x1FFFFFFF;
    for (uint32_t i = 0; i < unit().table_count; ++i)
        if (unit().table[i].key == key) return unit().table[i].fn;
    return nullptr;
}

class CodegenGeneratedCode : public ::testing::Test {
  protected:
    // The deferral depth is a global that outlives each test, so it is reset along with the CPU
    // state.
    void SetUp() override {
        psx_cpu_state_init(&cpu);
        g_psx_cyc_bb_defer = 0;
    }
    CPUState cpu{};
};

// A generated call does not run its target. It returns to the caller with pc set to the target and
// ra set past the delay slot: the jal at 0xBFC00204 gives 0xBFC0020C.
TEST_F(CodegenGeneratedCode, CallLeavesTargetAndReturnAddress) {
    table_fn(kCallAndAdd)(&cpu);
    EXPECT_EQ(cpu.pc, kCountDown);
    EXPECT_EQ(cpu.gpr[kRa], kResume);
    EXPECT_EQ(cpu.gpr[kT0], 5u);
    EXPECT_EQ(cpu.gpr[kT1], 6u) << "the delay slot runs before the call leaves";
    EXPECT_EQ(g_psx_last_fn_entry, kCallAndAdd);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
}

TEST_F(CodegenGeneratedCode, UnknownResumeAddressRunsFromTheStart) {
    cpu.pc = kCallAndAdd + 4; // inside the function, but no resume point
    table_fn(kCallAndAdd)(&cpu);
    EXPECT_EQ(cpu.pc, kCountDown);
    EXPECT_EQ(cpu.gpr[kRa], kResume);
    // A t0 of 5 shows that the function's first instruction ran, even though pc pointed past it.
    EXPECT_EQ(cpu.gpr[kT0], 5u);
}

// The return address has its own table entry, with a function separate from the one holding the
// call. The registers are set by hand because the first half, which would load 5 and 6, does not
// run here.
TEST_F(CodegenGeneratedCode, ResumeWrapperContinuesAfterTheCall) {
    PsxGuestFn wrapper = table_fn(kResume);
    ASSERT_NE(wrapper, nullptr);
    ASSERT_NE(wrapper, table_fn(kCallAndAdd));
    cpu.gpr[kT0] = 5;
    cpu.gpr[kT1] = 6;
    cpu.gpr[kRa] = 0x80012340;
    wrapper(&cpu);
    EXPECT_EQ(cpu.gpr[kV0], 11u);
    EXPECT_EQ(cpu.pc, 0x80012340u) << "JR ra leaves with pc = ra";
}

TEST_F(CodegenGeneratedCode, BranchLoopStaysInsideTheFunctionAndCharges) {
    cpu.gpr[kA0] = 3;
    cpu.gpr[kRa] = 0x80001000;
    // Cycles may already be in the main counter or still wait in the batch, so progress is
    // measured on the sum of both.
    const uint64_t before = psx_cycle_count + g_psx_cyc_batch;
    table_fn(kCountDown)(&cpu);
    EXPECT_EQ(cpu.gpr[kA0], 0u);
    EXPECT_EQ(cpu.pc, 0x80001000u);
    EXPECT_GT(psx_cycle_count + g_psx_cyc_batch, before);
}

// The function leaves early through its call, and that exit must also restore the depth it found,
// including a nonzero one.
TEST_F(CodegenGeneratedCode, NestingDepthReturnsToItsEntryValue) {
    for (int32_t depth : {0, 1, 3}) {
        g_psx_cyc_bb_defer = depth;
        table_fn(kCallAndAdd)(&cpu);
        EXPECT_EQ(g_psx_cyc_bb_defer, depth);
    }
}

TEST(CodegenGeneratedUnit, TableIsSortedWithUniqueKeys) {
    ASSERT_GT(unit().table_count, 0u);
    // A strict comparison of neighbours proves both the order and the absence of duplicates.
    for (uint32_t i = 1; i < unit().table_count; ++i)
        EXPECT_LT(unit().table[i - 1].key, unit().table[i].key);
    for (uint32_t i = 0; i < unit().table_count; ++i) {
        EXPECT_EQ(unit().table[i].reserved, 0u);
        EXPECT_NE(unit().table[i].fn, nullptr);
    }
}

TEST(CodegenGeneratedUnit, ImageRecordMatchesTheImage) {
    std::ifstream f(FIXTURE_CONTRACT_IMAGE, std::ios::binary);
    ASSERT_TRUE(f) << FIXTURE_CONTRACT_IMAGE;
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::vector<char> bytes((std::istreambuf_iterator<char>(f)),
                                  std::istreambuf_iterator<char>());
    const PsxBiosImage& img = fixture_contract_psx_bios_image;
    EXPECT_EQ(img.size, bytes.size());
    EXPECT_EQ(img.crc32, crc32_compute(bytes.data(), bytes.size()));
    // Adds the image's little-endian 32-bit words modulo 2^32: bytes 01 02 03 04 contribute
    // 0x04030201. Casting to uint8_t first prevents sign extension of bytes from 0x80 up. A tail
    // shorter than four bytes is left out.
    uint32_t sum = 0;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
        sum += static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8 |
               static_cast<uint8_t>(bytes[i + 2]) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 3])) << 24;
    EXPECT_EQ(img.image_wordsum, sum);
    uint8_t digest[32];
    psx_sha256_compute(bytes.data(), bytes.size(), digest);
    std::string hex;
    for (uint8_t b : digest) {
        // Two hex digits and the terminating NUL.
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    EXPECT_EQ(std::string(img.sha256), hex);
    EXPECT_STREQ(img.image_id, "FIXTURE_CONTRACT");
    EXPECT_EQ(img.bundled, 1);
    EXPECT_EQ(img.kbless_ram_lo, img.kbless_ram_hi) << "no kernel copy";
}

// Compares addresses, not contents: backend, unit and registry must refer to the same objects. The
// registry must hold this one backend and nothing else.
TEST(CodegenGeneratedUnit, BackendRecordPointsAtTheUnit) {
    const PsxBiosBackend& b = fixture_contract_psx_bios_backend;
    EXPECT_EQ(b.image, &fixture_contract_psx_bios_image);
    EXPECT_EQ(unit().image, b.image);
    EXPECT_NE(b.dispatch, nullptr);
    EXPECT_NE(b.dispatch_call, nullptr);
    EXPECT_EQ(b.kernel_body_count, 0u);
    EXPECT_EQ(b.kernel_patch_range_count, 0u);
    ASSERT_EQ(psx_bios_builtin_registry_count, 1u);
    EXPECT_EQ(psx_bios_builtin_registry[0], &b);
}

} // namespace

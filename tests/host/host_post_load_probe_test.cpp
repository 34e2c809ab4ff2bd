// The post-load probe: armed by a load only with its switch, 300 frames of lines, the stall
// address lists and the end of a stall.
#include "host/host_post_load_probe.h"
#include "host/host_savestate_notice.h"
#include "platform/platform_env.h"
#include "psx/core/psx_cycle_accounting.h"
#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_mmio.h"
#include "psx/gpu/gpu.h"
#include "psx_cpu_state.h"
#include "psx_cycles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// A save-state load arms the probe, and each PostLoadProbeScope built and dropped afterwards
// counts as one frame; the tests read what it prints to stderr. A frame without GP0 traffic is a
// stall, and a zero GP0 word is enough to end it. The switch, the diagnostic flag, the current
// function address and the RAM words are process-wide, so the tests put them back. The order
// matters: set the switch, reset the probe, start the capture, load, then run frames.
constexpr uint32_t kGp0Nop = 0x00000000;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class PostLoadProbe : public ::testing::Test {
  protected:
    void SetUp() override { gpu_init(); }
    void TearDown() override {
        unsetenv("PSX_POST_LOAD_PROBE");
        platform_env_forget_cached();
        post_load_probe_reset();
        g_cycle_accounting.process.g_plp_cycle_diag = 0;
        g_dispatch.g_debug_current_func_addr = 0;
    }
    static void arm(const char* value) {
        if (value != nullptr)
            setenv("PSX_POST_LOAD_PROBE", value, 1);
        else
            unsetenv("PSX_POST_LOAD_PROBE");
        // Environment values are cached, so a changed switch counts only once the cache is
        // forgotten.
        platform_env_forget_cached();
        post_load_probe_reset();
    }
    static void frame() { PostLoadProbeScope probe; }
};

TEST_F(PostLoadProbe, OffUnlessTheSwitchStartsWithOne) {
    // The first character decides: " 1" stays off because of its space, while the next test arms
    // with "1x". The cast gives the list one element type, which a bare nullptr would prevent.
    for (const char* value : {static_cast<const char*>(nullptr), "0", "", "yes", " 1"}) {
        SCOPED_TRACE(value != nullptr ? value : "(unset)");
        arm(value);
        // Preset to 1 so that the flag has to be cleared, not just left alone.
        g_cycle_accounting.process.g_plp_cycle_diag = 1;
        CaptureStderr();
        psx_frontend_on_savestate_loaded();
        frame();
        EXPECT_EQ(GetCapturedStderr(), "");
        EXPECT_EQ(post_load_probe_frames_left(), 0);
        EXPECT_EQ(g_cycle_accounting.process.g_plp_cycle_diag, 0);
    }
}

TEST_F(PostLoadProbe, WatchesThreeHundredFrames) {
    arm("1x");
    CaptureStderr();
    psx_frontend_on_savestate_loaded();
    EXPECT_EQ(g_cycle_accounting.process.g_plp_cycle_diag, 1);
    EXPECT_EQ(post_load_probe_frames_left(), kPostLoadProbeFrames);
    // Five frames beyond the limit show that nothing more is printed or counted after the last.
    for (int i = 1; i <= kPostLoadProbeFrames + 5; ++i) {
        // GP0 traffic on every frame but the first: only the first is a stall.
        if (i > 1) gpu_write_gp0(kGp0Nop);
        frame();
    }
    const std::vector<std::string> lines = lines_of(GetCapturedStderr());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "savestate: post_load_probe armed (300 vblanks; "
                             "PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)");
    std::vector<int> numbered;
    for (const std::string& line : lines) {
        int n = 0;
        // Frame lines have the number right after the name; STALL_END and DONE lines fail the
        // match.
        if (std::sscanf(line.c_str(), "post_load_probe #%d:", &n) == 1) numbered.push_back(n);
    }
    // Frames 1 to 32, every 15th, and the last.
    std::vector<int> expected;
    // That makes 50 numbers: 1 to 32, then 45, 60 and so on up to 300, which is itself a multiple
    // of 15.
    for (int n = 1; n <= kPostLoadProbeFrames; ++n)
        if (n <= 32 || n % 15 == 0 || n == kPostLoadProbeFrames) expected.push_back(n);
    EXPECT_EQ(numbered, expected);
    // Frames 2 to 300 send one GP0 word each, hence 299; the five extra frames are not in the
    // total. Searching back from position 0 tests for a prefix.
    EXPECT_EQ(lines.back().rfind("post_load_probe DONE: n=300 swap_tot=0 skip_tot=0 dirty_tot=0 "
                                 "gp0_tot=299",
                                 0),
              0u)
        << lines.back();
    EXPECT_EQ(g_cycle_accounting.process.g_plp_cycle_diag, 0);
    EXPECT_EQ(post_load_probe_frames_left(), 0);
    const std::string first = lines[1];
    EXPECT_NE(first.find(" turbo=0 reached=0 swap=0 skip=0 "), std::string::npos) << first;
    EXPECT_NE(first.find(" gp0=0 "), std::string::npos) << first;
    EXPECT_NE(lines[2].find("post_load_probe STALL_END at #2 after 1 vblanks ("), std::string::npos)
        << lines[2];
}

TEST_F(PostLoadProbe, StallListsKeepEightAddresses) {
    arm("1");
    CaptureStderr();
    psx_frontend_on_savestate_loaded();
    // Stall frames with ten distinct current functions, the first seen three times.
    const uint32_t funcs[] = {0x80010000, 0x80010000, 0x80010000, 0x80020000, 0x80030000,
                              0x80040000, 0x80050000, 0x80060000, 0x80070000, 0x80080000,
                              0x80090000, 0x800A0000, 0};
    for (uint32_t f : funcs) {
        // Thirteen frames pass without GP0 traffic, the last with address zero, so the write
        // before frame 14 ends a stall of 13.
        g_dispatch.g_debug_current_func_addr = f;
        frame();
    }
    gpu_write_gp0(kGp0Nop);
    frame();
    const std::vector<std::string> lines = lines_of(GetCapturedStderr());
    std::string stall_end, stall_pcs;
    for (const std::string& line : lines) {
        if (line.rfind("post_load_probe STALL_END", 0) == 0) stall_end = line;
        if (line.rfind("post_load_probe stall_pcs (end):", 0) == 0) stall_pcs = line;
    }
    EXPECT_EQ(stall_end.rfind("post_load_probe STALL_END at #14 after 13 vblanks (", 0), 0u)
        << stall_end;
    // The interrupt-check address is listed too when the core has one; the functions follow.
    EXPECT_NE(stall_pcs.find(" 0x80010000\xC3\x97"
                             "3"),
              std::string::npos)
        << stall_pcs;
    size_t entries = 0;
    for (size_t at = stall_pcs.find(" 0x"); at != std::string::npos;
         at = stall_pcs.find(" 0x", at + 1))
        ++entries;
    // With or without the interrupt-check address, the tenth function no longer fits into the
    // eight places, and address zero is not listed at all.
    EXPECT_EQ(entries, 8u) << stall_pcs;
    EXPECT_EQ(stall_pcs.find("0x800A0000"), std::string::npos) << stall_pcs;
    EXPECT_EQ(stall_pcs.find("0x00000000"), std::string::npos) << stall_pcs;
}

// The first frame line after arming: what the probe saw in that frame.
std::string first_frame_line(const std::string& text) {
    for (const std::string& line : lines_of(text))
        if (line.rfind("post_load_probe #1:", 0) == 0) return line;
    return {};
}

void store_word(uint32_t physical, int32_t value) {
    std::memcpy(ram + physical, &value, sizeof value);
}

TEST_F(PostLoadProbe, ShowsTheTwoGpRelativeGameWords) {
    // Register 28 is the MIPS global pointer. The probe is given the address 0x80012000, while the
    // test writes the same RAM through its physical offset, 0x12000.
    constexpr uint32_t kGp = 0x80012000;
    constexpr uint32_t kGpPhysical = 0x12000;
    constexpr int kGpReg = 28;
    CPUState cpu{};
    cpu.gpr[kGpReg] = kGp;
    // The values -5 and 70000 show that the words are read as signed and at more than 16 bits.
    store_word(kGpPhysical + 0x9F8, -5);
    store_word(kGpPhysical + 0xA48, 70000);
    CPUState* const kept = debug_cpu_ptr;
    debug_cpu_ptr = &cpu;
    arm("1");
    CaptureStderr();
    psx_frontend_on_savestate_loaded();
    frame();
    const std::string line = first_frame_line(GetCapturedStderr());
    // The CPU state is a local, so the global pointer is restored before the test can end, and the
    // RAM words are zeroed for later tests.
    debug_cpu_ptr = kept;
    store_word(kGpPhysical + 0x9F8, 0);
    store_word(kGpPhysical + 0xA48, 0);
    EXPECT_NE(line.find(" gp9f8=-5 gpA48=70000 "), std::string::npos) << line;
}

TEST_F(PostLoadProbe, CountsTheServicePassesDeviceAdvances) {
    arm("1");
    CaptureStderr();
    psx_frontend_on_savestate_loaded();
    // A service pass over 1,000 cycles advances the devices in steps that add up to them.
    constexpr uint64_t kSpan = 1000;
    // The first pass brings the devices up to the current cycle, so the second has exactly kSpan
    // cycles to cover.
    psx_devices_service_to_now();
    psx_cycle_count += kSpan;
    psx_devices_service_to_now();
    frame();
    const std::string line = first_frame_line(GetCapturedStderr());
    unsigned long long n = 0, sum = 0, svc = 0;
    unsigned max = 0;
    const size_t at = line.find(" adv(");
    ASSERT_NE(at, std::string::npos) << line;
    ASSERT_EQ(std::sscanf(line.c_str() + at, " adv(n=%llu sum=%llu max=%u svc=%llu)", &n, &sum,
                          &max, &svc),
              4)
        << line;
    // How many steps the pass takes is left open: one step of 1,000 or many small ones will do, as
    // long as they add up.
    EXPECT_EQ(sum, kSpan) << line;
    EXPECT_GE(n, 1u) << line;
    EXPECT_GE(max, 1u) << line;
    EXPECT_LE(max, kSpan) << line;
    EXPECT_GE(svc, 1u) << line;
}

} // namespace

// The guest cycle profile: installing the sampler, the ring's window and the CSV export.
#include "core_test_support.h"

#include "debug/debug_server.h"
#include "debug/debug_server_register.h"
#include "host_base/diag_file.h"
#include "host_base/host_frame_count.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_dispatch.h"
#include "psx/trace/host_cycle_profile.h"
#include "psx_guest_calls.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr const char* kCsvHeader = "seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp\n";

std::string read_text(const std::string& name) {
    std::ifstream in(core_test::temp_dir() / name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// What sample number `i` of a pattern holds: seven of eight samples are taken at a place never
// seen before, the rest at one of four recurring places (among them all zeros and all ones), so
// the recurring ones are referred to again and again while the places around them are recycled.
struct PatternSample {
    uint64_t cycle;
    uint32_t frame, block, fn, ra, disp, weight;
};

PatternSample pattern(uint64_t i) {
    const uint64_t cycle = i * 0x9E3779B97F4A7C15ULL;
    if (i % 8 != 0) {
        const auto u = static_cast<uint32_t>(i);
        return {cycle, u >> 7, 0x80000000u | u << 2, ~u, u * 7u, 0xFFFFFFFFu - u, 1u + u % 3};
    }
    switch (i / 8 % 4) {
    case 0:
        return {cycle, 0, 0, 0, 0, 0, 0};
    // Frames stay below the window the CSV case expects to be empty.
    case 1:
        return {cycle, 0xFFFFFFEFu, ~0u, ~0u, ~0u, ~0u, ~0u};
    case 2:
        return {cycle, 5, 0xBFC00000u, 0xBFC00180u, 0x80001234u, 0, 1};
    default:
        return {cycle, 6, 0x80010000u, 0x80010000u, 0x80010008u, 0x80010000u, 1};
    }
}

CPUState s_cpu{};

class CycleProfile : public ::testing::Test {
  protected:
    void SetUp() override { diag_file_set_folder(core_test::temp_dir().c_str()); }
    void TearDown() override {
        diag_file_set_folder(nullptr);
        g_cycle_accounting.process.psx_cycle_sample_period = 0;
        g_cycle_accounting.process.psx_cycle_sample_hook = nullptr;
    }
};

} // namespace

TEST_F(CycleProfile, InstallReadsThePeriod) {
    struct Case {
        const char* value;
        uint32_t period;
    } const cases[] = {
        {nullptr, 4096}, {"", 4096}, {"0", 0}, {"0x100", 256}, {"1000", 1000},
    };
    for (const Case& c : cases) {
        core_test::ScopedEnv env("PSX_GCP_PERIOD", c.value);
        EXPECT_EQ(guest_cycle_profile_install(), c.period) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(guest_cycle_profile_period(), c.period);
        EXPECT_EQ(g_cycle_accounting.process.psx_cycle_sample_hook, &gcp_record);
    }
}

TEST_F(CycleProfile, ALateServiceRecordsOneSampleCoveringEveryPeriod) {
    CPUState cpu{};
    core_test::boot(&cpu);
    core_test::ScopedEnv env("PSX_GCP_PERIOD", "1000");
    guest_cycle_profile_install();
    psx_devices_service_to_now(); // starts the sampler one period ahead
    const uint64_t before = guest_cycle_profile_total();
    const uint64_t start = psx_cycle_count;
    psx_cycle_count = start + 1000 + 3500;
    psx_devices_service_to_now();
    ASSERT_EQ(guest_cycle_profile_total(), before + 1);
    GuestCycleSample s{};
    ASSERT_EQ(guest_cycle_profile_get(before, &s), 1);
    EXPECT_EQ(s.weight, 4u);
    EXPECT_EQ(s.cycle, start + 4500);
    // The next point moved four periods on: half a period later nothing is due.
    psx_cycle_count = start + 4999;
    psx_devices_service_to_now();
    EXPECT_EQ(guest_cycle_profile_total(), before + 1);
    psx_cycle_count = start + 5000;
    psx_devices_service_to_now();
    EXPECT_EQ(guest_cycle_profile_total(), before + 2);
}

TEST_F(CycleProfile, RingHoldsTheNewest524288Samples) {
    const uint64_t start = guest_cycle_profile_total();
    GuestCycleSample s{};
    EXPECT_EQ(guest_cycle_profile_get(start, &s), 0);
    // Fill up to exactly one ring's worth when the test runs first, else well past it.
    const uint64_t fill = start < kGuestCycleProfileCapacity ? kGuestCycleProfileCapacity - start
                                                             : kGuestCycleProfileCapacity;
    for (uint64_t i = 0; i < fill; ++i)
        gcp_record(i, 1);
    const uint64_t total = guest_cycle_profile_total();
    EXPECT_EQ(guest_cycle_profile_oldest(), total - kGuestCycleProfileCapacity);
    gcp_record(7, 2);
    EXPECT_EQ(guest_cycle_profile_oldest(), total - kGuestCycleProfileCapacity + 1);
    EXPECT_EQ(guest_cycle_profile_get(total - kGuestCycleProfileCapacity, &s), 0);
    EXPECT_EQ(guest_cycle_profile_get(total + 1, &s), 0);
    ASSERT_EQ(guest_cycle_profile_get(total, &s), 1);
    EXPECT_EQ(s.cycle, 7u);
    EXPECT_EQ(s.weight, 2u);
    EXPECT_EQ(s.flags, 0u);
    EXPECT_EQ(guest_cycle_profile_get(total, nullptr), 0);
    EXPECT_EQ(guest_cycle_profile_capacity(), kGuestCycleProfileCapacity);
}

TEST_F(CycleProfile, CsvWritesTheFrameWindowAndRefusesPaths) {
    gcp_record(0x123456789ULL, 3);
    uint64_t rows = 99, weight = 99;
    // The host frame counter is the same for every sample here; a window above it is empty.
    ASSERT_EQ(guest_cycle_profile_write_csv("none.csv", 0xFFFFFFF0u, 0xFFFFFFFFu, &rows, &weight),
              1);
    EXPECT_EQ(read_text("none.csv"), kCsvHeader);
    EXPECT_EQ(rows, 0u);
    EXPECT_EQ(weight, 0u);
    ASSERT_EQ(guest_cycle_profile_write_csv("all.csv", 0, 0xFFFFFFFFu, &rows, nullptr), 1);
    const std::string text = read_text("all.csv");
    EXPECT_EQ(text.rfind(kCsvHeader, 0), 0u);
    char last[160];
    std::snprintf(last, sizeof last, "%" PRIu64 ",4886718345,0,3,",
                  guest_cycle_profile_total() - 1);
    EXPECT_NE(text.find(std::string("\n") + last), std::string::npos)
        << text.substr(text.size() - 200);
    EXPECT_GE(rows, 1u);
    EXPECT_EQ(guest_cycle_profile_write_csv("sub/x.csv", 0, 1, &rows, &weight), 0);
    EXPECT_EQ(guest_cycle_profile_write_csv("..", 0, 1, &rows, &weight), 0);
    EXPECT_EQ(guest_cycle_profile_write_csv(nullptr, 0, 1, &rows, &weight), 0);
}

TEST_F(CycleProfile, EverySampleKeepsItsFieldsWhileThePlacesAreRecycled) {
    const uint64_t saved_frame = s_frame_count;
    // As in the program, the profile reads the guest's return address through the server.
    debug_server_register();
    debug_server_set_cpu(&s_cpu);
    const uint64_t base = guest_cycle_profile_total();
    // Three rings' worth: every stored place is overwritten at least once meanwhile.
    const uint64_t count = 3 * kGuestCycleProfileCapacity;
    for (uint64_t i = 0; i < count; ++i) {
        const PatternSample p = pattern(i);
        s_frame_count = uint64_t{0xABCD} << 32 | p.frame; // only the low 32 bits are kept
        g_dirty_ram.g_psx_last_block = p.block;
        g_psx_last_fn_entry = p.fn;
        s_cpu.gpr[PSX_REG_RA] = p.ra;
        g_dispatch.g_debug_current_func_addr = p.disp;
        gcp_record(p.cycle, p.weight);
    }
    s_frame_count = saved_frame;
    ASSERT_EQ(guest_cycle_profile_total(), base + count);
    uint64_t wrong = 0;
    for (uint64_t seq = guest_cycle_profile_oldest(); seq < base + count; ++seq) {
        GuestCycleSample s{};
        ASSERT_EQ(guest_cycle_profile_get(seq, &s), 1);
        const PatternSample p = pattern(seq - base);
        const bool same = s.cycle == p.cycle && s.frame == p.frame && s.block == p.block &&
                          s.fn == p.fn && s.ra == p.ra && s.disp == p.disp && s.weight == p.weight;
        if (!same && wrong++ == 0)
            ADD_FAILURE() << "sample " << seq - base << " differs from what was recorded";
    }
    EXPECT_EQ(wrong, 0u);
}

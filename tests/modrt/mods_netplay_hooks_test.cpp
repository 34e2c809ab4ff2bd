// The game's own netplay entry hooks with the offline probe on (PSX_GAME_FILTER_OFFLINE_PROBE=1
// in this binary's environment): they count with the plugins' entry hooks and complete a function
// through their filter, without a plan or a netplay session.
#include "psx_mod_plugin.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kFiltered = 0x80024000;
constexpr uint32_t kObserved = 0x80024100;

int g_entries = 0;

void count_entry(CPUState*, uint32_t) {
    ++g_entries;
}
int complete(CPUState* cpu, uint32_t) {
    cpu->gpr[PSX_REG_V0] = 0x77;
    return 1;
}

TEST(GameNetplayHooks, OfflineProbeRunsThem) {
    const int32_t before = g_psx_mod_function_entry_hooks;
    EXPECT_EQ(psx_game_register_netplay_function_entry(kObserved, nullptr), 0);
    EXPECT_EQ(psx_game_register_netplay_function_filter(0, complete), 0);
    ASSERT_EQ(psx_game_register_netplay_function_filter(kFiltered, complete), 1);
    ASSERT_EQ(psx_game_register_netplay_function_entry(kObserved, count_entry), 1);
    ASSERT_EQ(psx_game_register_netplay_function_entry(kObserved, count_entry), 1) << "kept once";
    EXPECT_EQ(g_psx_mod_function_entry_hooks, before + 2);

    CPUState cpu{};
    cpu.gpr[PSX_REG_RA] = 0x80010040;
    EXPECT_EQ(psx_mod_function_entry_has_hook(kFiltered | 0x20000000), 1);
    EXPECT_EQ(psx_mod_function_entry(&cpu, kFiltered | 0x20000000), 1);
    EXPECT_EQ(cpu.pc, 0x80010040u);
    EXPECT_EQ(cpu.gpr[PSX_REG_V0], 0x77u);
    cpu.pc = 0;
    g_entries = 0;
    EXPECT_EQ(psx_mod_function_entry(&cpu, kObserved), 0);
    EXPECT_EQ(g_entries, 1);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(psx_mod_function_entry_has_hook(kObserved + 4), 0);
}

} // namespace

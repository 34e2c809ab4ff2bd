// The console's table of the mod runtime's entries: what the guest core and the devices see in a
// program without the runtime, and that what they report reaches the runtime once it registers.
#include "mods/api/mod_counters.h"
#include "psx/ports/mod_core_hooks.h"
#include "psx_cycles.h"
#include "psx_mod_plugin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kMaxCounters = 16;

// The count of `name` in the runtime's counters, 0 when it is not there.
uint64_t counted(const char* name) {
    const char* names[kMaxCounters] = {};
    uint64_t counts[kMaxCounters] = {};
    uint64_t last[kMaxCounters] = {};
    uint64_t overflow = 0;
    const int used = psx_mod_counters_snapshot(names, counts, last, kMaxCounters, &overflow);
    for (int i = 0; i < used && i < kMaxCounters; ++i)
        if (std::strcmp(names[i], name) == 0) return counts[i];
    return 0;
}

} // namespace

TEST(ModConsoleTable, WithoutTheRuntimeTheConsoleSeesNoMods) {
    mod_hooks_set(nullptr);
    const ModRuntimeHooks& h = mod_hooks();
    CPUState cpu{};
    constexpr uint32_t kPc = 0x80010000, kWord = 0x8C820010, kAddress = 0x80012345;
    EXPECT_EQ(h.function_entry(&cpu, kPc), 0);
    EXPECT_EQ(h.dispatch_guest_function(&cpu, kPc), 0);
    EXPECT_EQ(h.try_function_replacement(&cpu, kPc), 0);
    EXPECT_EQ(h.memory_address(&cpu, kPc, kWord, kAddress), kAddress) << "the address unchanged";
    EXPECT_EQ(h.function_entry_active(), 0);
    EXPECT_EQ(h.host_output_scope(), 0);
    EXPECT_EQ(h.read_byte, &psx_read_byte) << "guest bytes read as the guest reads them";
    EXPECT_EQ(h.fingerprint(), "") << "no plan";
    uint32_t lba = 1, size = 1;
    EXPECT_EQ(h.disc_file_extent("SYSTEM.CNF", &lba, &size), 0);
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(h.read_disc_file_sectors("SYSTEM.CNF", 0, bytes, &lba, &size, &error));
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(error.empty()) << "a failed read says why";
}

// The counters the devices add (resident packs, the extra views' NCLIP) reach the runtime only
// through its registered entry.
TEST(ModConsoleTable, CountsReachTheRuntimeOnlyOnceItRegisters) {
    mod_counters_reset();
    mod_hooks_set(nullptr);
    mod_hooks().counter_add("console.table", 2);
    EXPECT_EQ(counted("console.table"), 0u);
    mod_runtime_register();
    mod_hooks().counter_add("console.table", 2);
    mod_hooks().counter_add("console.table", 3);
    EXPECT_EQ(counted("console.table"), 5u);
    mod_hooks_set(nullptr);
    mod_hooks().counter_add("console.table", 7);
    EXPECT_EQ(counted("console.table"), 5u);
    mod_counters_reset();
}

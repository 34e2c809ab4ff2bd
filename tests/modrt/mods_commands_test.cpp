// The plugin interface's process-wide tables that need no plan: named commands, diagnostic
// counters and function replacements.
#include "mods/api/mod_commands.h"
#include "mods/api/mod_counters.h"
#include "psx_mod_plugin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Fills the whole buffer and writes no terminator, so a terminated reply must be the work of
// psx_mod_run_command.
int fill_reply(const char*, char* reply, int size) {
    std::memset(reply, 'x', static_cast<size_t>(size));
    return 3;
}
// The brackets make empty arguments visible as []. The three handlers return different numbers, so
// a result tells which one ran.
int echo(const char* args, char* reply, int size) {
    std::snprintf(reply, static_cast<size_t>(size), "[%s]", args);
    return 1;
}
int other(const char*, char*, int) {
    return 2;
}

class Commands : public testing::Test {
  protected:
    // The registry is shared by the process and the capacity test needs it empty to count slots,
    // so it is cleared on both sides of each test.
    void SetUp() override { psx::mod_command_registry().clear_for_tests(); }
    void TearDown() override { psx::mod_command_registry().clear_for_tests(); }
};

TEST_F(Commands, NameLengthAndCapacity) {
    EXPECT_EQ(psx_mod_register_command(std::string(63, 'a').c_str(), echo), 1);
    EXPECT_EQ(psx_mod_register_command(std::string(64, 'b').c_str(), echo), 0);
    EXPECT_EQ(psx_mod_register_command("", echo), 0);
    EXPECT_EQ(psx_mod_register_command("n", nullptr), 0);
    // Counting starts at 1 because the 63-letter name already holds a slot; 15 more fill the 16.
    for (int i = 1; i < psx::kModCommandCapacity; ++i)
        ASSERT_EQ(psx_mod_register_command(("c" + std::to_string(i)).c_str(), echo), 1) << i;
    EXPECT_EQ(psx_mod_register_command("one-more", echo), 0) << "a 17th name";
    EXPECT_EQ(psx_mod_register_command("c1", other), 1) << "an existing name is replaced";
    char reply[8];
    // The 2 comes from other(), where echo() would give 1, so even a full table lets a name change
    // its handler.
    EXPECT_EQ(psx_mod_run_command("c1", "", reply, sizeof reply), 2);
}

TEST_F(Commands, RunContract) {
    ASSERT_EQ(psx_mod_register_command("echo", echo), 1);
    ASSERT_EQ(psx_mod_register_command("fill", fill_reply), 1);
    char reply[16] = "stale";
    EXPECT_EQ(psx_mod_run_command("echo", nullptr, reply, sizeof reply), 1);
    EXPECT_STREQ(reply, "[]") << "null args run as an empty text";
    EXPECT_EQ(psx_mod_run_command("fill", "", reply, sizeof reply), 3);
    // Of the 16 bytes, 15 hold an x and the last is the terminator, although the handler wrote to
    // all 16.
    EXPECT_EQ(std::strlen(reply), sizeof reply - 1) << "a full reply stays terminated";
    // Old text is put back so that the empty reply after an unknown name shows that the buffer was
    // cleared.
    std::strcpy(reply, "stale");
    EXPECT_EQ(psx_mod_run_command("nope", "", reply, sizeof reply), -1);
    EXPECT_STREQ(reply, "");
    // A null name, a null buffer or a zero size gives -1, a value none of the handlers here
    // returns.
    EXPECT_EQ(psx_mod_run_command(nullptr, "", reply, sizeof reply), -1);
    EXPECT_EQ(psx_mod_run_command("echo", "", nullptr, 4), -1);
    EXPECT_EQ(psx_mod_run_command("echo", "", reply, 0), -1);
}

class Counters : public testing::Test {
  protected:
    void SetUp() override { mod_counters_reset(); }
    void TearDown() override { mod_counters_reset(); }
};

TEST_F(Counters, OverflowAndEqualNames) {
    // Counter names live as long as the process; these outlive every counter of the test.
    static std::vector<std::string> names;
    // The list is completed before the first c_str() is taken, since a growing vector may move its
    // strings and change their addresses. The <= makes one name more than the capacity.
    names.clear();
    for (size_t i = 0; i <= kModCounterCapacity; ++i)
        names.push_back("test.counter." + std::to_string(1000 + i));
    for (size_t i = 0; i < kModCounterCapacity; ++i)
        psx_mod_counter_add(names[i].c_str(), 1);
    psx_mod_counter_add(names[kModCounterCapacity].c_str(), 5); // the 129th name
    // A known name still counts when the table is full: 1 + 2 gives the 3 expected below, while
    // the 5 goes to the overflow total.
    psx_mod_counter_add(names[0].c_str(), 2);
    // One place more than the capacity, so that a snapshot reporting too many names would be
    // noticed.
    const char* got[kModCounterCapacity + 1] = {};
    uint64_t counts[kModCounterCapacity + 1] = {};
    uint64_t overflow = 0;
    const int n = psx_mod_counters_snapshot(got, counts, nullptr,
                                            static_cast<int>(kModCounterCapacity) + 1, &overflow);
    EXPECT_EQ(n, static_cast<int>(kModCounterCapacity));
    EXPECT_EQ(overflow, 5u);
    // Entries are matched by text, so the test assumes no order in the snapshot.
    for (int i = 0; i < n; ++i) {
        EXPECT_NE(names[kModCounterCapacity], got[i]) << "the 129th name is not reported";
        if (names[0] == got[i]) {
            EXPECT_EQ(counts[i], 3u);
        }
    }

    mod_counters_reset();
    const std::string a = "test.same";
    const std::string b = "test.same"; // another pointer to an equal name
    // Equal text shares one counter whatever the pointer: 1 + 1 gives 2 in a single entry. The
    // snapshot accepts null for the outputs not wanted here.
    psx_mod_counter_add(a.c_str(), 1);
    psx_mod_counter_add(b.c_str(), 1);
    EXPECT_EQ(psx_mod_counters_snapshot(got, counts, nullptr, 1, nullptr), 1);
    EXPECT_EQ(counts[0], 2u);
}

// ---- Function replacements ----

int g_depth_inside = -1;
// Starts at -1, which is no real depth, so the 2 expected later shows that the inner replacement
// ran.
int g_nested_depth = -1;

int set_v0(CPUState* cpu, uint32_t) {
    cpu->gpr[PSX_REG_V0] = 0x5555;
    cpu->gpr[PSX_REG_RA] = 0x80099999; // the caller's return address still wins
    g_depth_inside = psx_mod_function_replacement_depth();
    return 1;
}
int nested_inner(CPUState*, uint32_t) {
    g_nested_depth = psx_mod_function_replacement_depth();
    return 1;
}
// Runs the nested call on a copy of the CPU state, which keeps the outer registers and pc as they
// were. The inner result is passed on, so the inner 1 marks the outer call as handled too.
int nested_outer(CPUState* cpu, uint32_t) {
    CPUState inner = *cpu;
    return psx_mod_try_function_replacement(&inner, 0x80050000);
}
// Returning 0 hands the call back as not replaced.
int decline(CPUState*, uint32_t) {
    return 0;
}

class Replacements : public testing::Test {
  protected:
    void SetUp() override { psx_mod_clear_function_replacements(); }
    void TearDown() override { psx_mod_clear_function_replacements(); }
};

TEST_F(Replacements, TableRules) {
    EXPECT_EQ(psx_mod_set_function_replacement(0x80040000, nullptr), 1) << "nothing to remove";
    EXPECT_EQ(psx_mod_set_function_replacement(0, set_v0), 0);
    // The address is not a multiple of 4, so no MIPS instruction can start there.
    EXPECT_EQ(psx_mod_set_function_replacement(0x80040002, set_v0), 0);
    // The entries run from 0x80100000 to 0x801000FC and use up the table.
    for (uint32_t i = 0; i < 64; ++i)
        ASSERT_EQ(psx_mod_set_function_replacement(0x80100000 + 4 * i, decline), 1) << i;
    EXPECT_EQ(psx_mod_set_function_replacement(0x80200000, set_v0), 0) << "a 65th";
    // In the MIPS memory map 0xA0100000, 0x80100000 and the 0x00100000 used below are one physical
    // address, so this takes over the first entry and needs no free place.
    EXPECT_EQ(psx_mod_set_function_replacement(0xA0100000, set_v0), 1) << "replaced in place";
    CPUState cpu{};
    cpu.gpr[PSX_REG_RA] = 0x80010040;
    EXPECT_EQ(psx_mod_try_function_replacement(&cpu, 0x00100000), 1);
    EXPECT_EQ(cpu.pc, 0x80010040u) << "returns to the caller's r31 from before the call";
    EXPECT_EQ(cpu.gpr[PSX_REG_V0], 0x5555u);
    EXPECT_EQ(g_depth_inside, 1);
    EXPECT_EQ(psx_mod_set_function_replacement(0x80100004, nullptr), 1);
    EXPECT_EQ(psx_mod_set_function_replacement(0x80200000, set_v0), 1) << "room again";
    // 0x80100000 still has its replacement, so the 0 is due to the null CPU.
    EXPECT_EQ(psx_mod_try_function_replacement(nullptr, 0x80100000), 0);
}

TEST_F(Replacements, DeclinedAndNested) {
    ASSERT_EQ(psx_mod_set_function_replacement(0x80040000, nested_outer), 1);
    ASSERT_EQ(psx_mod_set_function_replacement(0x80050000, nested_inner), 1);
    ASSERT_EQ(psx_mod_set_function_replacement(0x80060000, decline), 1);
    CPUState cpu{};
    EXPECT_EQ(psx_mod_try_function_replacement(&cpu, 0x80040000), 1);
    EXPECT_EQ(g_nested_depth, 2);
    // The depth is 1 in the outer call, 2 in the inner one and back to 0 once both have returned.
    EXPECT_EQ(psx_mod_function_replacement_depth(), 0);
    cpu.pc = 0x1234;
    EXPECT_EQ(psx_mod_try_function_replacement(&cpu, 0x80060000), 0);
    EXPECT_EQ(cpu.pc, 0x1234u) << "a declined call leaves the pc";
}

} // namespace

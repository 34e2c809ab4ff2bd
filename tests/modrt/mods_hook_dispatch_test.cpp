// Plugin callbacks against a committed plan: the call bracket around hooks (also when one throws),
// the instruction-hook contract, live option changes and the mod snapshot block.
#include "host_base/diag_file.h"
#include "mod_runtime/mod_activation.h"
#include "mod_runtime/mod_runtime_state.h"
#include "mod_runtime/mod_snapshot.h"
#include "mods/api/mod_option_query.h"
#include "mods/mod_plugin_registry.h"
#include "mods_runtime_support.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_scheduler.h"
#include "psx_mod_plugin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

using namespace FenwarpV4;
using mods_runtime_test::ModsRoot;

namespace {

// Plugins registered during static initialisation hook guest addresses, and the fixture commits
// and activates a plan of packages named after them. The tests then call the hook entry points the
// way running guest code would, and the callbacks leave what they saw in globals for comparison.
// The snapshot tests build blocks by hand and register providers, guards and observers in a
// registry that outlives a plan. They therefore clear that registry first, then register, then
// commit, and teardown clears it again.
constexpr uint32_t kThrowingEntry = 0x80021000;
constexpr uint32_t kHookPc = 0x80030000;
// The hook is registered for this exact word, so the death test writes it to guest memory at
// kHookPc and passes the same value to the dispatcher.
constexpr uint32_t kHookWord = 0x24420001;

constexpr uint32_t kObservedEntry = 0x80022000;
constexpr uint32_t kGuestWord = 0x80100000;

const ModResolution::Plugin* g_seen_plugin = nullptr;
int g_observer_calls = 0;
int g_silent_calls = 0;
// This starts at 1 and g_finish_result at -1, so the zeros expected later must have been written
// by the refused calls.
uint32_t g_alloc_result = 1;
int g_finish_result = -1;

// A host-output observer: tries to change guest state every way it can.
void observing_entry(CPUState* cpu, uint32_t) {
    ++g_observer_calls;
    // The CPU's own store and the plugin API are separate routes to the same word, so both are
    // tried.
    cpu->write32(kGuestWord, 0xBAD);
    psx_mod_write_word(kGuestWord, 0xBAD);
    g_alloc_result = psx_mod_alloc_guest_memory(16, 4);
    g_finish_result = psx_mod_finish_function(cpu);
    // Memory holds a nonzero word during the test, so a caller's V0 that is still 0 afterwards
    // shows that this write went to a copy.
    cpu->gpr[PSX_REG_V0] = cpu->read32(kGuestWord);
}
void silent_entry(CPUState*, uint32_t) {
    ++g_silent_calls;
}
CPUState* g_seen_cpu = nullptr;

void throwing_entry(CPUState* cpu, uint32_t) {
    // Taken inside the callback, because the context is gone once the caller has control again.
    g_seen_plugin = runtime_mods().current_plugin;
    g_seen_cpu = runtime_mods().current_cpu;
    // Completion is requested first, so the exception leaves a bracket that already has a request
    // in it.
    psx_mod_finish_function(cpu);
    throw std::runtime_error("plugin failure");
}
// Breaks the instruction-hook contract on purpose: a hook must leave the resume PC as it found it.
void moving_hook(CPUState* cpu, uint32_t) {
    cpu->pc += 4;
}
// Returning 1 keeps a live change and 0 rolls it back. Only "good" passes, although the option
// also declares "base" and "bad".
int accept_value(const char*, const char* value) {
    return std::strcmp(value, "good") == 0 ? 1 : 0;
}

void nothing() {}

// The snapshot providers' plugins need a registration of their own to be resolvable.
const bool kRegistered =
    psx_mod_register_activation_plugin("snap.a", nothing) &&
    psx_mod_register_activation_plugin("snap.b", nothing) &&
    psx_mod_register_function_entry_plugin("hook.a", kThrowingEntry, throwing_entry) &&
    psx_mod_register_function_entry_plugin("hook.a", kObservedEntry, observing_entry) &&
    psx_mod_register_function_entry_plugin("hook.b", kObservedEntry, silent_entry) &&
    psx_mod_register_instruction_plugin("hook.b", kHookPc, kHookWord, moving_hook) &&
    psx_mod_register_option_changed_plugin("hook.a", accept_value);

// Packages named like their plugins; each has feature f with the choice option o.
class Plan : public testing::Test {
  protected:
    // Writes a package for each id, enables its feature, then resolves, commits and activates in
    // that order. A failed ASSERT returns from this helper only, so the calling test would carry
    // on with whatever plan is in place.
    void commit(const std::vector<std::string>& ids) {
        ASSERT_TRUE(kRegistered);
        std::vector<std::pair<std::string, std::string>> enabled;
        for (const std::string& id : ids) {
            root_.package(id,
                          "[[option]]\nfeature = \"f\"\nid = \"o\"\nlabel = \"o\"\n"
                          "type = \"choice\"\ndefault = \"base\"\n[[option.choice]]\n"
                          "value = \"base\"\nlabel = \"b\"\n[[option.choice]]\nvalue = \"good\"\n"
                          "label = \"g\"\n[[option.choice]]\nvalue = \"bad\"\nlabel = \"x\"\n"
                          "[[plugin]]\nfeature = \"f\"\nid = \"" +
                              id + "\"\n");
            enabled.push_back({id, "f"});
        }
        root_.enable(enabled);
        std::string error;
        ASSERT_TRUE(root_.initialize(&error)) << error;
        ASSERT_TRUE(mod_runtime_commit({}, &error, true)) << error;
        mod_runtime_activate_plugins();
        ASSERT_EQ(mod_runtime_activation_error(), nullptr);
    }
    void TearDown() override {
        std::string error;
        // An empty plan is committed and activated so that this test's plugins are no longer part
        // of the plan when the next test starts.
        root_.enable({});
        if (root_.initialize(&error)) mod_runtime_commit({}, &error, true);
        mod_runtime_activate_plugins();
        mod_snapshot_forget_for_tests();
    }
    ModsRoot root_;
};

TEST_F(Plan, ACallbackThatThrowsLeavesTheContextAsItWas) {
    commit({"hook.a"});
    CPUState cpu{};
    // The dispatcher passes the exception on to its caller, so the context has to be restored
    // while the stack unwinds.
    EXPECT_THROW(psx_mod_function_entry(&cpu, kThrowingEntry), std::runtime_error);
    ASSERT_NE(g_seen_plugin, nullptr);
    EXPECT_EQ(g_seen_plugin->id, "hook.a");
    EXPECT_EQ(g_seen_cpu, &cpu);
    EXPECT_EQ(runtime_mods().current_plugin, nullptr);
    EXPECT_EQ(runtime_mods().current_cpu, nullptr);
    EXPECT_EQ(psx_mod_function_entry_active(), 0) << "the entry depth came back";
    EXPECT_EQ(psx_mod_finish_function(&cpu), 0) << "no plugin is current any more";
}

// In an own-features netplay plan outside a local-view scope, only host-output plugins observe
// function entries, on a scratch CPU that cannot change guest state, and nothing completes.
TEST_F(Plan, HostOutputObserversChangeNothing) {
    commit({"hook.a", "hook.b"});
    RuntimeMods& rt = runtime_mods();
    // The role is set directly on the resolved plugins. hook.a gets it and hook.b does not, so one
    // entry address covers both the called and the skipped case.
    for (ModResolution::Plugin& p : rt.resolution.plugins)
        p.netplay_host_output = p.id == "hook.a";
    rt.own_view_plan = true;
    psx_host_write_word(kGuestWord, 0x600D);
    g_observer_calls = g_silent_calls = 0;
    CPUState cpu{};
    psx_cpu_state_init(&cpu);
    cpu.gpr[PSX_REG_RA] = 0x80010040;
    const int result = psx_mod_function_entry(&cpu, kObservedEntry);
    // Cleared right after the dispatch and ahead of the checks, so the flag does not carry over
    // into the plan that TearDown commits.
    rt.own_view_plan = false;
    EXPECT_EQ(result, 0);
    EXPECT_EQ(g_observer_calls, 1);
    EXPECT_EQ(g_silent_calls, 0) << "a plugin without the role is not called";
    EXPECT_EQ(psx_read_word(kGuestWord), 0x600Du) << "stores are dropped";
    EXPECT_EQ(g_alloc_result, 0u);
    EXPECT_EQ(g_finish_result, 0);
    EXPECT_EQ(cpu.gpr[PSX_REG_V0], 0u) << "the scratch copy is discarded";
    // RA holds a nonzero address, so a return taken through it would show up in pc.
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(psx_mod_host_output_scope(), 0);
}

TEST_F(Plan, LiveChangesKeepOrRollBack) {
    commit({"hook.a"});
    char value[16];
    EXPECT_EQ(psx_mod_option_live_capable("hook.a", "f"), 1);
    EXPECT_EQ(psx_mod_set_option_live("hook.a", "f", "o", "good"), 1);
    // "bad" is one of the declared choices, so this refusal comes from the callback's 0 and not
    // from an unknown value.
    EXPECT_EQ(psx_mod_set_option_live("hook.a", "f", "o", "bad"), 0);
    ASSERT_EQ(psx_mod_option_value("hook.a", "f", "o", value, sizeof value), 1);
    EXPECT_STREQ(value, "good") << "the refused change restores the earlier live value";
    // Four bytes would hold the letters of "good" but not the terminator. The query then fails and
    // leaves an empty string, not a cut one.
    EXPECT_EQ(psx_mod_option_value("hook.a", "f", "o", value, 4), 0) << "no room for the NUL";
    EXPECT_STREQ(value, "");
    EXPECT_EQ(psx_mod_set_option_live("nope", "f", "o", "good"), 0);
    EXPECT_EQ(psx_mod_set_option_live("hook.a", "f", "o", nullptr), 0);
}

TEST_F(Plan, LiveChangeWithoutCallbackStoresNothing) {
    commit({"hook.b"});
    char value[16];
    // hook.b registers no option-changed callback, which makes it incapable of live changes. Even
    // the value that hook.a accepts is refused, and the default stays in force.
    EXPECT_EQ(psx_mod_option_live_capable("hook.b", "f"), 0);
    EXPECT_EQ(psx_mod_set_option_live("hook.b", "f", "o", "good"), 0);
    ASSERT_EQ(psx_mod_option_value("hook.b", "f", "o", value, sizeof value), 1);
    EXPECT_STREQ(value, "base");
}

using PlanDeathTest = Plan;

TEST_F(PlanDeathTest, AnInstructionHookThatMovesThePcEndsThroughTheFatalHalt) {
    // In this style the child process runs the test from the start, so the fixture and the commit
    // below are executed there again before the statement.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    commit({"hook.b"});
    psx_host_write_word(kHookPc, kHookWord);
    // The PC goes in as 0x80030004, the address after the hooked instruction, and moving_hook
    // turns it into 0x80030008. The message names the hooked address, not either of these.
    EXPECT_EXIT(
        {
            // The fatal halt's reports and its freeze dump go here.
            psx_crash_file_set_folder(root_.dir().c_str());
            diag_file_set_folder(root_.dir().c_str());
            CPUState cpu{};
            cpu.pc = kHookPc + 4;
            psx_mod_instruction(&cpu, kHookPc, kHookWord);
        },
        testing::ExitedWithCode(1),
        "mod instruction hook of hook.b changed the resume PC at 0x80030000");
}

// ---- Snapshots ----

uint32_t g_size = 4;
// Tells the first size query of a capture from later ones, so it has to be zeroed before each
// capture.
uint32_t g_size_calls = 0;
bool g_grow_after_sizing = false;

uint32_t size_of() {
    // Counting comes first, so with growing switched on the first call answers 4 and the following
    // ones 5.
    ++g_size_calls;
    return g_grow_after_sizing && g_size_calls > 1 ? g_size + 1 : g_size;
}
int write_bytes(uint8_t* destination, uint32_t size) {
    std::memset(destination, 0xAB, size);
    return 1;
}
int validate_any(const uint8_t*, uint32_t) {
    return 1;
}
void read_none(const uint8_t*, uint32_t) {}
int g_observed = 0;
void observe(const uint8_t*, uint32_t) {
    ++g_observed;
}

const PSXModSnapshotProvider kProvider{1, size_of, write_bytes, validate_any, read_none, nullptr};

// Writes the lowest byte first: 0x504E534D goes out as 4D 53 4E 50.
void put32(std::vector<uint8_t>& block, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        block.push_back(static_cast<uint8_t>(value >> shift));
}

// A block of the given (version, id, data size) records.
std::vector<uint8_t>
block_of(const std::vector<std::tuple<uint32_t, std::string, uint32_t>>& records) {
    // The header is four words, with the record count in the third. Each record is three words
    // followed by the id without a terminator and then the data, so "snap.a" with 4 data bytes
    // takes 12 + 6 + 4 = 22 bytes.
    std::vector<uint8_t> block;
    put32(block, 0x504E534D);
    put32(block, 1);
    put32(block, static_cast<uint32_t>(records.size()));
    put32(block, 0);
    for (const auto& [version, id, size] : records) {
        put32(block, version);
        put32(block, static_cast<uint32_t>(id.size()));
        put32(block, size);
        block.insert(block.end(), id.begin(), id.end());
        block.insert(block.end(), size, 0xAB);
    }
    return block;
}

TEST_F(Plan, SnapshotBlocksThatAreRefused) {
    mod_snapshot_forget_for_tests();
    ASSERT_EQ(psx_mod_register_snapshot_provider("snap.a", &kProvider), 1);
    ASSERT_EQ(psx_mod_register_snapshot_provider("snap.b", &kProvider), 1);
    commit({"snap.a", "snap.b"});
    // Checking an accepted block first shows that the refusals below come from the changes made to
    // it and not from the layout that block_of produces.
    const auto good = block_of({{1, "snap.a", 4}, {1, "snap.b", 4}});
    EXPECT_EQ(psx_mod_snapshot_validate(good.data(), static_cast<uint32_t>(good.size())), 1);
    struct Case {
        const char* what;
        std::vector<uint8_t> block;
    };
    std::vector<Case> cases = {
        {"out of id order", block_of({{1, "snap.b", 4}, {1, "snap.a", 4}})},
        {"a duplicated id", block_of({{1, "snap.a", 4}, {1, "snap.a", 4}})},
        {"a zero version", block_of({{0, "snap.a", 4}, {1, "snap.b", 4}})},
        {"a missing provider", block_of({{1, "snap.a", 4}})},
    };
    auto trailing = good;
    // The counted records remain complete and valid, so this block fails only if validation
    // accounts for its whole length.
    trailing.push_back(0);
    cases.push_back({"one trailing byte", trailing});
    for (const Case& c : cases)
        EXPECT_EQ(psx_mod_snapshot_validate(c.block.data(), static_cast<uint32_t>(c.block.size())),
                  0)
            << c.what;
}

TEST_F(Plan, CaptureFailsWhenASizeChanges) {
    mod_snapshot_forget_for_tests();
    ASSERT_EQ(psx_mod_register_snapshot_provider("snap.a", &kProvider), 1);
    commit({"snap.a"});
    uint8_t* block = nullptr;
    uint32_t size = 0;
    g_size_calls = 0;
    g_grow_after_sizing = false;
    ASSERT_EQ(psx_mod_snapshot_capture(&block, &size), 1);
    // A 16-byte block header, a 12-byte record header, the six letters of the id and 4 data bytes
    // make 38.
    EXPECT_EQ(size, 16u + 12u + 6u + 4u);
    // The caller owns a captured block and releases it with free.
    std::free(block);
    // Sizing becomes the first call again and sees 4, while a later query sees 5. The capture then
    // fails with a null block, because a record's stated size and its data would no longer agree.
    g_size_calls = 0;
    g_grow_after_sizing = true;
    EXPECT_EQ(psx_mod_snapshot_capture(&block, &size), 0);
    EXPECT_EQ(block, nullptr);
    g_grow_after_sizing = false;
}

TEST_F(Plan, RegistryLimitsAndObservers) {
    mod_snapshot_forget_for_tests();
    // Eight guards with version 3 use up the limit for versioned ones. The 56 unversioned guards
    // further down are still accepted and bring the registry to its 64 entries.
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(psx_mod_register_snapshot_guard(("guard." + std::to_string(i)).c_str(), nullptr,
                                                  3, validate_any),
                  1);
    EXPECT_EQ(psx_mod_register_snapshot_guard("guard.9", nullptr, 3, validate_any), 0)
        << "a ninth versioned guard";
    EXPECT_EQ(psx_mod_register_snapshot_guard("guard.x", nullptr, 3, nullptr), 0);
    for (int i = 0; i < 56; ++i)
        ASSERT_EQ(psx_mod_register_snapshot_guard(("plain." + std::to_string(i)).c_str(), nullptr,
                                                  0, nullptr),
                  1);
    EXPECT_EQ(psx_mod_register_snapshot_provider("snap.z", &kProvider), 0) << "a 65th entry";
    EXPECT_EQ(psx_mod_register_snapshot_guard(".bad", nullptr, 0, nullptr), 0);

    // Loaded observers do not count towards those 64 entries, so they can still be registered
    // here.
    ASSERT_EQ(psx_mod_register_snapshot_loaded_observer("snap.a", observe), 1);
    ASSERT_EQ(psx_mod_register_snapshot_loaded_observer("snap.b", observe), 1);
    // The same callback under the same id is a duplicate and is refused, while the same callback
    // under another id was accepted just above.
    EXPECT_EQ(psx_mod_register_snapshot_loaded_observer("snap.b", observe), 0);
    commit({"snap.a", "snap.b"});
    const uint8_t state[4] = {};
    g_observed = 0;
    psx_mod_snapshot_notify_loaded(state, sizeof state);
    EXPECT_EQ(g_observed, 1) << "one callback under two active ids is called once";
    // An empty state notifies nobody, so the count stays at 1.
    psx_mod_snapshot_notify_loaded(state, 0);
    EXPECT_EQ(g_observed, 1);
}

} // namespace

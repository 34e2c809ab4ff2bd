// Plan application: the guarded main-executable writes at the game's entry and after state
// loads, and the plugin call context across exception deliveries.
#include "core/core_test_support.h"
#include "mods_runtime_support.h"
#include "psx/core/psx_memory.h"
#include "psx/ports/mod_core_hooks.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace FenwarpV4;
using mods_runtime_test::ModsRoot;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

constexpr uint32_t kEntry = 0x80010000;
constexpr uint32_t kText = 0x80010100;
constexpr uint32_t kOther = 0x80010200;

std::vector<uint8_t> bytes(const char* text) {
    return {text, text + std::strlen(text)};
}

std::string guest_text(uint32_t address, size_t length) {
    std::string out;
    for (size_t i = 0; i < length; ++i)
        out.push_back(static_cast<char>(psx_read_byte(static_cast<uint32_t>(address + i))));
    return out;
}

void put_text(uint32_t address, const char* text) {
    for (size_t i = 0; text[i]; ++i)
        psx_host_write_byte(static_cast<uint32_t>(address + i), text[i]);
}

ModResolution::Write main_write(uint32_t address, const char* expected, const char* replace) {
    ModResolution::Write w;
    w.target = ModPatchTarget::main_exe;
    w.offset = address;
    w.expected = bytes(expected);
    w.replace = bytes(replace);
    return w;
}

class Apply : public testing::Test {
  protected:
    void SetUp() override {
        mod_runtime_register();
        core_test::boot(&cpu_);
        put_text(kText, "stock-01");
        put_text(kOther, "other-02");
        ASSERT_TRUE(root_.initialize(nullptr, kEntry));
    }

    void install(std::vector<ModResolution::Write> writes) {
        ModResolution plan;
        plan.ok = true;
        plan.fingerprint = "FP";
        plan.writes = std::move(writes);
        std::string error;
        ASSERT_TRUE(install_plan(plan, false, false, &error)) << error;
    }

    // Runs one dispatch; returns what it printed on standard output and standard error.
    std::pair<std::string, std::string> dispatch(uint32_t address) {
        CaptureStdout();
        CaptureStderr();
        mod_runtime_on_dispatch(address);
        std::string err = GetCapturedStderr();
        return {GetCapturedStdout(), err};
    }

    CPUState cpu_{};
    ModsRoot root_;
};

TEST_F(Apply, WritesLandWholeOrNotAtAll) {
    struct Case {
        const char* name;
        std::vector<ModResolution::Write> writes;
        const char* text;
        const char* other;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {"guard holds",
         {main_write(kText, "stock-01", "modded01")},
         "modded01",
         "other-02",
         "fenwarp: applied mod plan FP\n",
         ""},
        {"second guard wrong in its last byte",
         {main_write(kText, "stock-01", "modded01"), main_write(kOther, "other-0X", "other-99")},
         "stock-01",
         "other-02",
         "",
         "fenwarp: mod plan FP rejected at 0x80010207 (expected-byte guard failed; booting "
         "unmodified)\n"},
        {"empty guard",
         {main_write(kText, "", "xy")},
         "xyock-01",
         "other-02",
         "fenwarp: applied mod plan FP\n",
         ""},
        {"no writes", {}, "stock-01", "other-02", "", ""},
    };
    for (const Case& c : cases) {
        put_text(kText, "stock-01");
        install(c.writes);
        EXPECT_EQ(dispatch(kEntry + 4), std::make_pair(std::string(), std::string())) << c.name;
        EXPECT_EQ(dispatch((kEntry & 0x1FFFFFFF) | 0xA0000000),
                  std::make_pair(std::string(c.out), std::string(c.err)))
            << c.name << ": any mirror of the entry triggers";
        EXPECT_EQ(guest_text(kText, 8), c.text) << c.name;
        EXPECT_EQ(guest_text(kOther, 8), c.other) << c.name;
        EXPECT_EQ(dispatch(kEntry), std::make_pair(std::string(), std::string()))
            << c.name << ": settled";
    }
}

TEST_F(Apply, AStartAgainMovesTheTriggerToTheNewEntry) {
    constexpr uint32_t kLaterEntry = 0x80020000;
    ASSERT_TRUE(root_.initialize(nullptr, kLaterEntry));
    install({main_write(kText, "stock-01", "modded01")});
    EXPECT_EQ(dispatch(kEntry), std::make_pair(std::string(), std::string()))
        << "the earlier entry no longer triggers";
    EXPECT_EQ(guest_text(kText, 8), "stock-01");
    EXPECT_EQ(dispatch(kLaterEntry),
              std::make_pair(std::string("fenwarp: applied mod plan FP\n"), std::string()));
    EXPECT_EQ(guest_text(kText, 8), "modded01");
}

TEST_F(Apply, FieldsWriteOnlyTheirBytes) {
    ModResolution::Write w = main_write(kText, "stock-01", "");
    w.fields = {{0, bytes("S")}, {6, bytes("99")}};
    install({w});
    dispatch(kEntry);
    EXPECT_EQ(guest_text(kText, 8), "Stock-99");
}

TEST_F(Apply, StateLoadsCheckAgainstTheExpectedOrThePlannedBytes) {
    install({main_write(kText, "stock-01", "modded01")});
    put_text(kText, "modded01"); // a state taken after the plan was applied
    CaptureStdout();
    mod_runtime_on_savestate_loaded();
    EXPECT_EQ(GetCapturedStdout(), "fenwarp: reapplied mod plan FP after savestate restore\n");
    EXPECT_EQ(guest_text(kText, 8), "modded01");

    install({main_write(kText, "stock-01", "modded01")});
    put_text(kText, "foreign!");
    CaptureStderr();
    mod_runtime_on_savestate_loaded();
    EXPECT_EQ(GetCapturedStderr(),
              "fenwarp: mod plan FP rejected after savestate restore at 0x80010100 "
              "(expected-byte guard failed)\n");
    EXPECT_EQ(guest_text(kText, 8), "foreign!");
}

TEST_F(Apply, StateLoadAfterARejectedTriggerStillChecks) {
    install({main_write(kText, "stock-0X", "moddedZZ")});
    const auto [out, err] = dispatch(kEntry);
    EXPECT_NE(err.find("rejected at 0x80010107"), std::string::npos);
    CaptureStderr();
    mod_runtime_on_savestate_loaded();
    EXPECT_NE(GetCapturedStderr().find("rejected after savestate restore at 0x80010107"),
              std::string::npos);
    EXPECT_EQ(guest_text(kText, 8), "stock-01") << "no blind write into a differing executable";
}

TEST_F(Apply, SnapshotPackagesAreThePlansOwn) {
    ModPackage p;
    p.id = "p";
    ModResolution plan;
    plan.ok = true;
    plan.packages = {&p};
    std::string error;
    ASSERT_TRUE(install_plan(plan, false, false, &error));
    EXPECT_EQ(mod_runtime_snapshot_package_active("p"), 1);
    EXPECT_EQ(mod_runtime_snapshot_package_active("q"), 0);
    EXPECT_EQ(mod_runtime_snapshot_package_active(nullptr), 0);
    runtime_mods().own_view_plan = true;
    EXPECT_EQ(mod_runtime_snapshot_package_active("p"), 0);
    runtime_mods().own_view_plan = false;
}

TEST_F(Apply, CallContextSurvivesSaveAndRestore) {
    ModResolution::Plugin plugin;
    RuntimeMods& rt = runtime_mods();
    rt.current_plugin = &plugin;
    rt.current_cpu = &cpu_;
    unsigned char record[kModContextBytes];
    mod_runtime_function_entry_context_save(record);
    rt.current_plugin = nullptr;
    rt.current_cpu = nullptr;
    mod_runtime_function_entry_context_restore(record);
    EXPECT_EQ(rt.current_plugin, &plugin);
    EXPECT_EQ(rt.current_cpu, &cpu_);
    const unsigned char zeroed[kModContextBytes] = {};
    mod_runtime_function_entry_context_restore(zeroed);
    EXPECT_EQ(rt.current_plugin, nullptr);
    EXPECT_EQ(rt.current_cpu, nullptr);
}

} // namespace

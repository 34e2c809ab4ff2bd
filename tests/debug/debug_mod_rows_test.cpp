// The mod rows of the debug command table through the request harness: the counter list's cap,
// the arguments a mod command refuses, and override identifiers that need escaping.
#include "mods/api/mod_counters.h"
#include "mods/api/mod_func_override.h"
#include "psx/ports/mod_core_hooks.h"
#include "psx_mod_plugin.h"

#include "debug_test_serve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

constexpr int kRegistered = 130;
constexpr uint32_t kOverrideAddress = 0x80012340;

int decline(CPUState*) {
    return 0;
}

int echo(const char* args, char* reply, int size) {
    std::snprintf(reply, static_cast<size_t>(size), "%s", args);
    return 1;
}

TEST(ModRows, CountersListTheFirst128) {
    mod_runtime_register();
    mod_counters_reset();
    static std::vector<std::string> names;
    for (int i = names.size(); i < kRegistered; ++i)
        names.push_back("c" + std::to_string(1000 + i));
    for (const std::string& name : names)
        psx_mod_counter_add(name.c_str(), 1);
    const json reply = json::parse(debug_test_serve(R"({"cmd":"mod_counters","id":1})"));
    mod_counters_reset();
    ASSERT_EQ(reply["counters"].size(), 128u);
    EXPECT_EQ(reply["counters"][0]["name"], "c1000");
    EXPECT_EQ(reply["counters"][127]["name"], "c1127");
    EXPECT_EQ(reply["overflow"], 2);
}

TEST(ModRows, CommandArguments) {
    mod_runtime_register();
    ASSERT_EQ(psx_mod_register_command("test.echo", echo), 1);
    const struct {
        size_t args;
        const char* reply;
    } cases[] = {
        {1023, nullptr},
        {1024, R"({"id":1,"ok":false,"error":"args too long"})"},
    };
    for (const auto& c : cases) {
        const std::string args(c.args, 'a');
        const std::string got = debug_test_serve(
            R"({"cmd":"mod_cmd","id":1,"name":"test.echo","args":")" + args + "\"}");
        if (c.reply != nullptr) {
            EXPECT_EQ(got, std::string(c.reply) + "\n") << c.args;
        } else {
            EXPECT_EQ(json::parse(got)["reply"], args) << c.args;
        }
    }
}

TEST(ModRows, OverrideIdentifiersAreEscaped) {
    mod_runtime_register();
    ASSERT_EQ(func_override_add_package("x:a\"b", kOverrideAddress, decline, nullptr, 0, -1),
              kFuncOverrideAdded);
    const std::string got = debug_test_serve(R"({"cmd":"func_override","id":2})");
    func_override_reset_package_armed();
    EXPECT_NE(got.find(R"("id":"x:a\"b")"), std::string::npos) << got;
    const json reply = json::parse(got);
    ASSERT_EQ(reply["count"], 1);
    EXPECT_EQ(reply["overrides"][0]["addr"], "0x00012340");
    EXPECT_EQ(reply["overrides"][0]["guarded"], 0);
    EXPECT_EQ(reply["overrides"][0]["credit"], "self");
}

// Without the runtime's entries the console sees no mods: the rows are empty though the runtime
// holds a counter, a command and an override.
TEST(ModRows, WithoutTheRuntimeTheRowsAreEmpty) {
    mod_runtime_register();
    psx_mod_counter_add("c-held", 1);
    ASSERT_EQ(psx_mod_register_command("test.held", echo), 1);
    ASSERT_EQ(func_override_add_package("x:held", kOverrideAddress, decline, nullptr, 0, -1),
              kFuncOverrideAdded);
    mod_hooks_set(nullptr);
    const json counters = json::parse(debug_test_serve(R"({"cmd":"mod_counters","id":1})"));
    const json overrides = json::parse(debug_test_serve(R"({"cmd":"func_override","id":2})"));
    const json command =
        json::parse(debug_test_serve(R"({"cmd":"mod_cmd","id":3,"name":"test.held","args":"a"})"));
    uint8_t record[kModContextBytes];
    std::fill(std::begin(record), std::end(record), uint8_t{0xAB});
    mod_hooks().context_save(record);
    int width = 0, height = 0;
    const uint16_t* bank = mod_hooks().texture_bank_pixels(1, &width, &height);
    mod_runtime_register();
    func_override_reset_package_armed();
    EXPECT_TRUE(counters["counters"].empty()) << counters;
    EXPECT_EQ(overrides["count"], 0) << overrides;
    EXPECT_NE(command.dump().find("error"), std::string::npos) << command;
    EXPECT_TRUE(
        std::all_of(std::begin(record), std::end(record), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(bank, nullptr);
}

} // namespace

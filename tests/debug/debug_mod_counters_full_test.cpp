// A full counter table with the widest entries (94-character names, both numbers 2^64 − 1) still
// ends in whole JSON: the counters' snapshot is a test double here (linked with --wrap).
#include "debug_test_serve.h"
#include "psx/ports/mod_core_hooks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

constexpr int kCounters = 128;
constexpr size_t kNameLength = 94;

const std::string& wide_name(int i) {
    static std::string names[kCounters];
    if (names[i].empty()) names[i] = std::string(kNameLength - 3, 'n') + std::to_string(100 + i);
    return names[i];
}

} // namespace

extern "C" int __wrap_psx_mod_counters_snapshot(const char** names, uint64_t* counts,
                                                uint64_t* last_vblanks, int max,
                                                uint64_t* overflow) {
    for (int i = 0; i < max && i < kCounters; ++i) {
        names[i] = wide_name(i).c_str();
        counts[i] = UINT64_MAX;
        last_vblanks[i] = UINT64_MAX;
    }
    if (overflow != nullptr) *overflow = 0;
    return kCounters;
}

namespace {

TEST(ModCountersReply, AFullTableOfWideEntriesCloses) {
    mod_runtime_register();
    const std::string got = debug_test_serve(R"({"cmd":"mod_counters","id":1})");
    const size_t close = got.rfind("],\"overflow\":");
    ASSERT_NE(close, std::string::npos) << got.substr(got.size() - 200);
    EXPECT_EQ(got.substr(close), "],\"overflow\":0}\n");
    EXPECT_NE(got.find(wide_name(kCounters - 1)), std::string::npos);
}

} // namespace

#include "psx/trace/debug_ce_profile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

constexpr char kEmptyProfile[] =
    "{\"cur_frame\":4294967295,\"cur_entries\":0,\"cur_max_kb\":0,\"trip\":{\"frame\":0,"
    "\"kb\":0,\"base\":\"0x0\",\"dealloc\":\"0x0\",\"sp\":\"0x0\"},\"frames\":[]}";

TEST(CeProfile, WritesTheEmptyProfileOnlyWhenItFitsWhole) {
    const int length = static_cast<int>(sizeof kEmptyProfile - 1);
    const struct {
        int size;
        int result;
    } cases[] = {
        {length + 1, length}, // exactly room for the text and its terminator
        {length, 0},          // one byte short: nothing, not a cut object
        {length - 2, 0},      // the closing "]}" alone does not fit
        {1, 0},
    };
    for (const auto& c : cases) {
        std::string buffer(static_cast<size_t>(c.size), 'x');
        EXPECT_EQ(ce_profile_json(buffer.data(), c.size), c.result) << c.size;
        EXPECT_STREQ(buffer.c_str(), c.result ? kEmptyProfile : "") << c.size;
    }
    EXPECT_EQ(ce_profile_json(nullptr, 100), 0);
    char one = 'x';
    EXPECT_EQ(ce_profile_json(&one, 0), 0);
    EXPECT_EQ(one, 'x');
}

} // namespace

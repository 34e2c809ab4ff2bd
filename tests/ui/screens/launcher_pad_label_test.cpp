// Gamepad binding codes as the mapping editor shows them: buttons, axes with their direction,
// chords, codes past SDL's names and the label's length limit.
#include "screens/launcher_pad_label.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string label(int code) {
    char out[96];
    rui::settings_pad_label(code, out, sizeof out);
    return out;
}

TEST(PadLabel, CodesReadAsButtonsAxesAndChords) {
    struct Case {
        int code;
        const char* want;
    };
    const Case cases[] = {
        {0, "(unbound)"},
        {-1, "(unbound)"},
        {-100000, "(unbound)"},
        {1, "a"},
        {5, "select"}, // SDL's "back"
        {8, "l3"},
        {9, "r3"},
        {10, "l1"},
        {11, "r1"},
        {22, "button"}, // past SDL's named buttons
        {99, "button"},
        {100, "leftx-"},
        {101, "leftx+"},
        {109, "lefttrigger+"},
        {110, "righttrigger-"},
        {112, "axis-"}, // an axis SDL does not name
        {999, "axis+"},
        {1000, "(unbound)"}, // a chord of no buttons
        {1003, "a + b"},
        {1080, "select + start"},
        {1000 + (1 << 30), "button"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(label(c.code), c.want) << c.code;
}

TEST(PadLabel, LongChordsStayWithinTheLabelAndShortBuffersAreCut) {
    const std::string all = label(1000 + 0x7FFFFC17);
    EXPECT_LE(all.size(), 95u);
    EXPECT_TRUE(all.starts_with("a + b + x + select + r1")) << all;

    char small[6];
    const int full = rui::settings_pad_label(1003, small, sizeof small);
    EXPECT_EQ(full, 5);
    EXPECT_STREQ(small, "a + b");
    char tiny[4];
    EXPECT_EQ(rui::settings_pad_label(1080, tiny, sizeof tiny), 14);
    EXPECT_STREQ(tiny, "sel");
}

} // namespace

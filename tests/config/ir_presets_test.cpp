// Internal-resolution words, supersampling factors, labels and the scale rule.
#include <string>

#include <gtest/gtest.h>

#include "config/config_ir_presets.h"

TEST(IrPresets, ParseWordsAndLines) {
    struct Case {
        const char* text;
        int code; // 0: refused
    };
    // Codes from 2 to 8640 are line counts, and a factor N is stored as -(100 + N), so 32X gives
    // -132. Native is code 1, yet the digit "1" is refused as a line count.
    const Case cases[] = {{"1080P", 1080}, {"8640", 8640}, {"4k", 2160},    {"Native", 1},
                          {"1x", -101},    {"32X", -132},  {"display", -1}, {"auto", -2},
                          {"0002", 2},     {"8641", 0},    {"1", 0},        {"0", 0},
                          {"12a", 0},      {"", 0},        {"-5", 0},       {"99999999999", 0}};
    for (const Case& c : cases) {
        // The odd start value shows that refused text leaves the caller's variable unwritten.
        int code = 12345;
        EXPECT_EQ(psx_ir_parse(c.text, &code), c.code != 0 ? 1 : 0) << c.text;
        EXPECT_EQ(code, c.code != 0 ? c.code : 12345) << c.text;
    }
    EXPECT_EQ(psx_ir_parse(nullptr, nullptr), 0);
}

TEST(IrPresets, SupersampleFactors) {
    // Factors come back in thousandths, so 1.25x is 1250 and the excess in 4.0001 is lost. Zero
    // means refused.
    const std::pair<const char*, int> cases[] = {
        {"1.25x", 1250}, {"4", 4000}, {"4.0001", 4000}, {"2.", 2000}, {"1X", 1000}, {"4.5", 0},
        {"0.5", 0},      {".5", 0},   {"101", 0},       {"1.5y", 0},  {"", 0},      {"x", 0}};
    for (const auto& [text, milli] : cases)
        EXPECT_EQ(psx_ss_parse_milli(text), milli) << text;
    EXPECT_EQ(psx_ss_parse_milli(nullptr), 0);
}

TEST(IrPresets, Labels) {
    EXPECT_STREQ(psx_ir_label_for(-101), "1x (Native)");
    EXPECT_STREQ(psx_ir_label_for(2160), "4K");
    EXPECT_STREQ(psx_ir_label_for(-1), "Match display");
    EXPECT_EQ(psx_ir_label_for(1000), nullptr);
    // Ties auto to index 40, so adding or removing a preset before it breaks this line.
    EXPECT_EQ(k_psx_ir_presets[40].code, -2);
}

TEST(IrPresets, ScaleRule) {
    struct Case {
        int code, ref, display, cap, ss, match, title, mod, scale;
    };
    // Lines times ss are divided by ref and then rounded up: 1080 / 240 = 4.5 gives 5, but with ss
    // 2000 it is 2160 / 240 = 9, not 10. Code 0 starts from title, 3 * 2 = 6. An ss of 9000 counts
    // as 4x, and cap limits the result.
    const Case cases[] = {
        {1080, 240, 0, 32, 1000, 0, 1, 0, 5},    {1080, 240, 0, 32, 2000, 0, 1, 0, 9},
        {-1, 240, 2160, 32, 1000, 0, 1, 0, 9},   {-1, 240, 2160, 32, 1000, 1440, 1, 0, 6},
        {-1, 240, 2160, 32, 1000, 200, 1, 0, 1}, {-2, 240, 2160, 32, 1000, 0, 1, 0, 9},
        {1080, 240, 0, 4, 1000, 0, 1, 0, 4},     {-116, 240, 0, 4, 1000, 0, 1, 0, 4},
        {-103, 0, 0, 32, 1000, 0, 1, 0, 3},      {1, 240, 0, 32, 1000, 0, 1, 0, 1},
        {200, 240, 0, 32, 1000, 0, 1, 0, 1},     {-102, 240, 0, 32, 1500, 0, 1, 1, 3},
        {0, 240, 0, 32, 2000, 0, 3, 1, 6},       {1, 240, 0, 32, 9000, 0, 1, 1, 4},
        {8640, 240, 0, 32, 4000, 0, 1, 0, 32},
    };
    for (const Case& c : cases)
        EXPECT_EQ(psx_host_enh_render_scale(c.code, c.ref, c.display, c.cap, c.ss, c.match, c.title,
                                            c.mod),
                  c.scale)
            << c.code << " ss " << c.ss << " match " << c.match;
}

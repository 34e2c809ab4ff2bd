// The on-screen display and the host volume, on a scripted millisecond clock.
#include "host/host_osd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Drives the on-screen display through its C functions and checks the composed pixels, image sizes
// and return codes. Time is g_ms, handed to the display through fake_ms, so a test makes a notice
// expire by adding to it. It runs on from test to test without a reset, which is why expectations
// are relative to it. The display's state is global too: the fixture's clear brings it back to
// nothing shown and volume 100 before and after each test. The final test needs no fixture and
// checks text decoding and glyph lookup directly.
uint32_t g_ms = 1000;
uint32_t fake_ms() {
    return g_ms;
}

class HostOsd : public testing::Test {
  protected:
    void SetUp() override {
        // The clock goes in before clear, which expires things by moving g_ms; TearDown clears
        // first for the same reason and only then gives the clock back.
        host_osd_set_clock(fake_ms);
        clear();
    }
    void TearDown() override {
        clear();
        host_osd_set_clock(nullptr);
    }
    // Everything shown expires or is cleared, and a presenter has drawn the clear.
    static void clear() {
        host_osd_set_status(nullptr);
        host_osd_set_diagnostics(nullptr, nullptr);
        // 100 s outlasts the longest notice pushed here, 60 s in the threaded test.
        g_ms += 100'000;
        host_osd_needs_present();
        uint32_t* px;
        int w, h;
        host_osd_volume_image(&px, &w, &h);
        // Without this the display would go on asking for a clearing present, and a test could not
        // start from host_osd_needs_present() == 0.
        host_osd_present_done();
        host_volume_set(100);
    }
    struct Image {
        uint32_t* px = nullptr;
        int w = 0;
        int h = 0;
        int ok = 0;
        uint32_t at(int x, int y) const { return px[y * w + x]; }
        // Whether any pixel of text cell (line, column) is ink.
        bool cell_inked(int line, int column) const {
            // Cells are 16 x 16 pixels inside a margin of 4, so a line of n characters is 16n + 8
            // wide. The bounds on w and h make a cell outside the image count as blank instead of
            // reading past it.
            for (int y = 4 + 16 * line; y < 4 + 16 * line + 16 && y < h; ++y)
                for (int x = 4 + 16 * column; x < 4 + 16 * column + 16 && x < w; ++x)
                    if (at(x, y) == 0xFFFFFFFFu) return true;
            return false;
        }
    };
    static Image text() {
        Image i;
        i.ok = host_osd_image(&i.px, &i.w, &i.h);
        return i;
    }
};

TEST_F(HostOsd, VolumeAdjustClampsAndShowsTheBar) {
    struct Case {
        int start, delta, result, fill_rows;
    };
    // 98 + 7 stops at 100 and 100 - 150 at 0. The bar has 232 inner rows, 240 less a border of 4
    // at each end; volume 1 would fill 2.32 of them, cut to 2.
    const Case cases[] = {{98, 7, 100, 232}, {100, -150, 0, 0}, {40, 10, 50, 116}, {3, -2, 1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start + c.delta);
        host_volume_set(c.start);
        EXPECT_EQ(host_volume_adjust(c.delta), c.result);
        EXPECT_EQ(host_volume_get(), c.result);
        Image v;
        ASSERT_EQ(host_osd_volume_image(&v.px, &v.w, &v.h), 1);
        ASSERT_EQ(v.w, 32);
        ASSERT_EQ(v.h, 240);
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 32; ++x) {
                const bool border = x < 4 || x >= 28 || y < 4 || y >= 236;
                // The bar fills from the bottom: at volume 50 the 116 filled rows are y 120 to
                // 235.
                const bool filled = !border && y > 235 - c.fill_rows;
                const uint32_t want = border ? 0xFFE0E0E0u : filled ? 0xFFFFFFFFu : 0xFF202020u;
                ASSERT_EQ(v.at(x, y), want) << x << "," << y;
            }
    }
    host_volume_set(250);
    EXPECT_EQ(host_volume_get(), 100);
}

TEST_F(HostOsd, TheBarExpiresAndAskForOneMoreClearingPresent) {
    EXPECT_EQ(host_osd_needs_present(), 0);
    // A duration of 0 stands for 2000 ms, and the return value is the expiry time on the display's
    // clock.
    const uint32_t expiry = host_osd_show_volume(50, 0);
    EXPECT_EQ(expiry, g_ms + 2000);
    EXPECT_EQ(host_osd_needs_present(), 1);
    g_ms += 2000;
    EXPECT_EQ(host_osd_needs_present(), 1); // expired now: still one present
    // Composing accepts null outputs and finds nothing to draw, yet the request for a present
    // stays until host_osd_present_done.
    EXPECT_EQ(host_osd_volume_image(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(host_osd_needs_present(), 1);
    host_osd_present_done();
    EXPECT_EQ(host_osd_needs_present(), 0);
}

TEST_F(HostOsd, ALongNoticeShowsItsFirstSixtyThreeCharacters) {
    const std::string notice(100, 'W');
    host_osd_push(notice.c_str(), 500);
    const Image i = text();
    ASSERT_EQ(i.ok, 1);
    // 63 x 16 + 8 = 1016: the other 37 characters add no width.
    EXPECT_EQ(i.w, 1016);
    EXPECT_EQ(i.h, 24);
    EXPECT_TRUE(i.cell_inked(0, 0));
    EXPECT_TRUE(i.cell_inked(0, 62));
    EXPECT_EQ(i.at(0, 0), 0xFF202020u);
}

TEST_F(HostOsd, NoticesReplaceEachOtherAndExpire) {
    host_osd_push(nullptr, 100);
    host_osd_push("", 100);
    EXPECT_EQ(text().ok, 0);
    host_osd_push("first", 100);
    host_osd_push("second!", 0); // 2000 ms
    EXPECT_EQ(text().w, 16 * 7 + 8);
    // The notice is up at 1999 ms and gone at exactly 2000. The replaced notice's 100 ms no longer
    // count.
    g_ms += 1999;
    EXPECT_EQ(text().ok, 1);
    g_ms += 1;
    EXPECT_EQ(text().ok, 0);
}

TEST_F(HostOsd, LinesComposeNoticeOrStatusThenDiagnostics) {
    struct Case {
        const char* name;
        const char* notice;
        const char* status;
        const char* diag1;
        const char* diag2;
        int width, height;
    };
    // At most three lines are composed: the fourth line "dddd" would be the widest, but the width
    // stays at 3 cells and the height at 3 x 16 + 8 = 56. In the second case "status line" would
    // need 11 cells, so a width of 8 shows that the notice hides it. An empty first diagnostic
    // leaves no blank line.
    const Case cases[] = {
        {"four_line_notice", "a\nbb\nccc\ndddd", nullptr, nullptr, nullptr, 16 * 3 + 8, 56},
        {"notice_and_diagnostics", "note", "status line", "d1", "diag two", 16 * 8 + 8, 56},
        {"status_only", nullptr, "status", nullptr, nullptr, 16 * 6 + 8, 24},
        {"second_diagnostic_only", nullptr, nullptr, "", "xy", 16 * 2 + 8, 24},
        {"empty_text_stays_hidden", nullptr, nullptr, nullptr, nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        if (c.notice) host_osd_push(c.notice, 1000);
        host_osd_set_status(c.status);
        host_osd_set_diagnostics(c.diag1, c.diag2);
        const Image i = text();
        EXPECT_EQ(i.w, c.width);
        EXPECT_EQ(i.h, c.height);
    }
    // With notice, status and diagnostics shown, the status takes the notice's place once it
    // expires (its line is the longest here).
    clear();
    host_osd_push("n", 1000);
    host_osd_set_status("the status line");
    host_osd_set_diagnostics("d1", "d2");
    EXPECT_EQ(text().w, 16 * 2 + 8);
    g_ms += 1000;
    EXPECT_EQ(text().w, 16 * 15 + 8);
    EXPECT_EQ(host_osd_needs_present(), 1);
}

TEST_F(HostOsd, APresenterThreadComposesWholeNotices) {
    // The main thread replaces the notice while another thread composes it: every composed
    // image is one of the two notices, whole.
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // The writer only reads g_ms, through fake_ms, and the main thread leaves it alone until
        // after the join, so the plain variable is not raced on.
        for (int i = 0; !stop; ++i)
            host_osd_push(i % 2 ? "bbbbbbbb" : "aaaa", 60'000);
    });
    for (int i = 0; i < 2000; ++i) {
        const Image img = text();
        // There is no image until the writer's first push.
        if (!img.ok) continue;
        const int cells = (img.w - 8) / 16;
        ASSERT_TRUE(cells == 4 || cells == 8) << img.w;
        for (int c = 0; c < cells; ++c)
            ASSERT_TRUE(img.cell_inked(0, c)) << c;
    }
    stop = true;
    writer.join();
}

TEST_F(HostOsd, UnchangedDiagnosticsReportZero) {
    EXPECT_EQ(host_osd_set_diagnostics("a", "b"), 1);
    EXPECT_EQ(host_osd_set_diagnostics("a", "b"), 0);
    // The return value is not simply "changed": it is 1 when a change leaves text to show, and 0
    // when the change empties both lines.
    EXPECT_EQ(host_osd_set_diagnostics(nullptr, ""), 0); // changed: the new flag, inactive
    EXPECT_EQ(host_osd_set_diagnostics(nullptr, nullptr), 0);
}

TEST_F(HostOsd, GlyphsOutsidePrintableAsciiDrawAsQuestionMarks) {
    host_osd_push("\x01", 1000);
    const Image odd = text();
    // The pixels are copied out before the next text() call, so the comparison does not depend on
    // the first image surviving the second composition.
    std::vector<uint32_t> first(odd.px, odd.px + odd.w * odd.h);
    host_osd_push("?", 1000);
    const Image q = text();
    ASSERT_EQ(q.w, odd.w);
    EXPECT_EQ(std::vector<uint32_t>(q.px, q.px + q.w * q.h), first);
}

} // namespace

// Notices are UTF-8: each character takes one cell; a byte that starts no whole sequence is one
// unknown character, drawn as "?".
TEST(HostOsdText, CharactersOfUtf8Texts) {
    struct Case {
        const char* text;
        std::vector<char32_t> chars;
    };
    const Case cases[] = {
        {"a\xE2\x80\x94z", {U'a', 0x2014, U'z'}},
        {"\xE2\x80\xA6\xE2\x86\x91\xE2\x86\x93", {0x2026, 0x2191, 0x2193}},
        {"\xC3\xA9", {0xE9}},
        {"\xF0\x9F\x98\x80", {0x1F600}},
        {"\xE2\x80", {0xFFFD, 0xFFFD}},
        {"\x94!", {0xFFFD, U'!'}},
        {"\xE2x", {0xFFFD, U'x'}},
    };
    for (const Case& c : cases) {
        std::vector<char32_t> got;
        // host_osd_next_char moves p on itself. A broken sequence costs one byte per call, so
        // "\xE2\x80" gives two unknowns and the x after a lone \xE2 is still read.
        for (const char* p = c.text; *p;)
            got.push_back(host_osd_next_char(&p));
        EXPECT_EQ(got, c.chars) << c.text;
    }
    // Glyphs are compared by address: characters without a drawing of their own share the one of
    // "?". 0xE9 decodes correctly but still has none.
    const uint8_t* unknown = host_osd_glyph(U'?');
    EXPECT_NE(host_osd_glyph(0x2014), unknown);
    EXPECT_NE(host_osd_glyph(0x2014), host_osd_glyph(U'-'));
    EXPECT_EQ(host_osd_glyph(0xE9), unknown);
    EXPECT_EQ(host_osd_glyph(0xFFFD), unknown);
}

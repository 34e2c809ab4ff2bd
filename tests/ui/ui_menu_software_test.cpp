#include "menu/runtime_ui_font.h"
#include "ui_menu_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t kFill = 0xFF10151Cu;
constexpr uint32_t kLink = 0xFF2D7CFFu;  // the PS theme's link colour
constexpr uint32_t kPanel = 0xFF111623u; // its panel over the dimmed fill

struct Canvas {
    int width;
    int height;
    std::vector<uint32_t> px;
    Canvas(int w, int h) : width(w), height(h), px(static_cast<size_t>(w) * h, kFill) {}
    uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * width + x]; }
    bool untouched() const {
        for (const uint32_t p : px)
            if (p != kFill) return false;
        return true;
    }
    void draw(RecompRuntimeUi* ui) {
        recomp_runtime_ui_render_argb8888(ui, px.data(), width, height, width * 4);
    }
};

struct Fixture {
    FakeOwner owner;
    RecompRuntimeUiItem items[2] = {menu_item("a", "Disc", kRecompRuntimeUiRange, 1, 2),
                                    menu_item("b", "Game", kRecompRuntimeUiAction)};
    RecompRuntimeUi* ui = nullptr;
    explicit Fixture(const char* title = "Game menu") {
        RecompRuntimeUiDesc d = owner.desc(items, 2);
        d.title = title;
        d.theme = "psx";
        ui = recomp_runtime_ui_create(&d);
    }
    ~Fixture() { recomp_runtime_ui_destroy(ui); }
};

// At the top level the footer's hint (47 characters, 281·S wide) sets the panel's width:
// 281·S + 16·S, 594 pixels from x 23 at S = 2 and 297 from x 171 at S = 1.
TEST(MenuSoftware, WorkedExampleAndScale) {
    Fixture f;
    recomp_runtime_ui_open(f.ui);
    Canvas c(640, 480);
    c.draw(f.ui);
    EXPECT_EQ(c.at(10, 10), 0xFF070A0Du);
    EXPECT_EQ(c.at(27, 200), kPanel);
    EXPECT_EQ(c.at(23, 200), kLink);
    EXPECT_EQ(c.at(22, 200), 0xFF070A0Du);
    EXPECT_EQ(c.at(300, 60), 0xFF283147u);
    EXPECT_EQ(c.at(86, 72), 0xFF202C45u);
    struct Case {
        int height;
        int x;
        int y;
    };
    for (const Case& k : {Case{200, 171, 6}, Case{447, 171, 6}, Case{448, 23, 12}}) {
        Canvas s(640, k.height);
        s.draw(f.ui);
        EXPECT_EQ(s.at(k.x, k.y), kLink) << k.height;
    }
    recomp_runtime_ui_set_backdrop(f.ui, 1.0f, 1.0f); // dim 1 darkens with a = 220
    Canvas dark(640, 480);
    dark.draw(f.ui);
    EXPECT_EQ(dark.at(10, 10), 0xFF020203u);
}

TEST(MenuSoftware, RefusedArgumentsDrawNothing) {
    Fixture f;
    recomp_runtime_ui_open(f.ui);
    Canvas c(64, 64);
    recomp_runtime_ui_render_argb8888(f.ui, c.px.data(), 64, 64, 64 * 4 - 4);
    recomp_runtime_ui_render_argb8888(f.ui, c.px.data(), 63, 64, 63 * 4 + 2); // not whole pixels
    recomp_runtime_ui_render_argb8888(f.ui, c.px.data(), 0, 64, 64 * 4);
    recomp_runtime_ui_render_argb8888(f.ui, c.px.data(), 64, -1, 64 * 4);
    recomp_runtime_ui_render_argb8888(nullptr, c.px.data(), 64, 64, 64 * 4);
    recomp_runtime_ui_render_argb8888(f.ui, nullptr, 64, 64, 64 * 4);
    EXPECT_TRUE(c.untouched());
    recomp_runtime_ui_close(f.ui);
    c.draw(f.ui);
    EXPECT_TRUE(c.untouched());
}

TEST(MenuSoftware, FontRules) {
    // Capitals for lower case, the placeholder for unmapped codes, high bytes skipped.
    EXPECT_EQ(runtime_ui_glyph('{'), runtime_ui_glyph('"'));
    EXPECT_EQ(runtime_ui_glyph('@'), runtime_ui_glyph(200));
    EXPECT_NE(runtime_ui_glyph('?'), runtime_ui_glyph('@'));
    EXPECT_EQ(runtime_ui_glyph(' '), 0u);
    EXPECT_EQ(runtime_ui_glyph('_'), 0x1Full << 30);
    EXPECT_EQ(runtime_ui_glyph('A') & 0x1F, 0x0Eu); // row 0 ".###."

    const auto title_pixels = [](const char* title) {
        Fixture f(title);
        recomp_runtime_ui_open(f.ui);
        Canvas c(640, 480);
        c.draw(f.ui);
        std::vector<uint32_t> band;
        for (int y = 28; y < 42; ++y)
            for (int x = 39; x < 147; ++x)
                band.push_back(c.at(x, y));
        return band;
    };
    EXPECT_EQ(title_pixels("game"), title_pixels("GAME"));
    EXPECT_EQ(title_pixels("G\xC3\xA9"
                           "AME"),
              title_pixels("GAME"));
    EXPECT_EQ(title_pixels("{"), title_pixels("$"));
    EXPECT_NE(title_pixels("{"), title_pixels("?"));
}

TEST(MenuSoftware, StatusCountsDrawnFramesOfAnOpenMenu) {
    Fixture f;
    recomp_runtime_ui_set_status(f.ui, "Saved");
    Canvas c(640, 480);
    c.draw(f.ui);
    EXPECT_EQ(f.ui->status_frames, 180); // closed: not counted
    recomp_runtime_ui_open(f.ui);
    for (int i = 0; i < 180; ++i)
        c.draw(f.ui);
    EXPECT_EQ(f.ui->status_frames, 0);
}

TEST(MenuSoftware, ToastAloneAndItsLines) {
    Fixture f;
    Canvas c(640, 480);
    recomp_runtime_ui_set_toast(f.ui, "", "AB\n");
    c.draw(f.ui);
    // One line: box 2·6·2 + 16 = 40 wide, 6·2 + 9·2 = 30 high, from x 300, y 8; thickness 1.
    EXPECT_EQ(c.at(300, 8), kLink);
    EXPECT_EQ(c.at(339, 37), kLink);
    EXPECT_EQ(c.at(10, 10), kFill); // no backdrop
    EXPECT_EQ(c.at(300, 38), kFill);
    recomp_runtime_ui_set_toast(f.ui, "T", "1\n2\n3\n4\n5\n6\n7\n8\n9");
    Canvas t(640, 480);
    t.draw(f.ui);
    // Eight lines at most: 6·2 + 9·2·8 = 156 high from y 8.
    const int left = (640 - (12 + 16)) / 2;
    EXPECT_EQ(t.at(left, 8 + 155), kLink);
    EXPECT_EQ(t.at(left, 8 + 156), kFill);
    recomp_runtime_ui_set_toast(f.ui, "", "");
    Canvas e(640, 480);
    e.draw(f.ui);
    EXPECT_TRUE(e.untouched());
}

TEST(MenuSoftware, LongSubtitleWrapsAndMovesRowsDown) {
    FakeOwner owner;
    RecompRuntimeUiItem item = menu_item("a", "Disc");
    RecompRuntimeUiDesc d = owner.desc(&item, 1);
    d.title = "A VERY LONG MENU TITLE";
    d.subtitle = "AND A LONG SUBTITLE TOO, LONGER";
    d.theme = "psx";
    RecompRuntimeUi* ui = recomp_runtime_ui_create(&d);
    recomp_runtime_ui_open(ui);
    Canvas c(640, 480);
    c.draw(ui);
    EXPECT_EQ(c.at(300, 80), 0xFF283147u); // header rule moved down by 20
    EXPECT_EQ(c.at(86, 92), 0xFF202C45u);  // cursor bar from y 90
    recomp_runtime_ui_destroy(ui);
}

// Inside a section the panel widens until the longest row is drawn whole, and the cursor item's
// help wraps into the footer, which grows upwards by a line each: three lines here.
TEST(MenuSoftware, LongRowsWidenThePanelAndTheHelpWraps) {
    FakeOwner owner;
    RecompRuntimeUiItem item = {"a",
                                "Picture",
                                "Internal resolution - Dynamic resolution",
                                "Present OpenGL frames on another thread. Requires Render "
                                "thread; restarts when this menu closes.",
                                kRecompRuntimeUiToggle,
                                0,
                                1,
                                1,
                                nullptr,
                                0,
                                nullptr};
    RecompRuntimeUiDesc d = owner.desc(&item, 1);
    d.theme = "psx";
    RecompRuntimeUi* ui = recomp_runtime_ui_create(&d);
    recomp_runtime_ui_open(ui);
    recomp_runtime_ui_enter_section(ui, 0);
    Canvas c(640, 480);
    c.draw(ui);
    // The label (239·S), the gap (8·S) and "OFF" (18·S) need 265·S: a panel 562 wide from x 39.
    EXPECT_EQ(c.at(39, 200), kLink);
    EXPECT_EQ(c.at(38, 200), 0xFF070A0Du);
    // The footer: 28·S and two more lines of 9·S above the panel's bottom (12 + 456), its rule
    // 4·S above it, its lines at 3·S, 12·S and 21·S below it, 7·S high each.
    const int footer = 12 + 456 - 28 * 2 - 2 * 9 * 2;
    EXPECT_EQ(c.at(300, footer - 8), 0xFF283147u);
    const auto ink = [&c](int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 55; x < 585; ++x)
                n += c.at(x, y) != kPanel ? 1 : 0;
        return n;
    };
    for (int k = 0; k < 3; ++k) {
        const int y = footer + 6 + k * 18;
        EXPECT_GT(ink(y, y + 14), 0) << "line " << k;
        EXPECT_EQ(ink(y + 14, y + 18), 0) << "below line " << k;
    }
    recomp_runtime_ui_destroy(ui);
}

} // namespace

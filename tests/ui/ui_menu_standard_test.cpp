#include "ui_menu_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> keys(const RecompRuntimeUi* ui) {
    std::vector<std::string> out;
    for (size_t i = 0; i < ui->desc.item_count; ++i)
        out.push_back(ui->desc.items[i].key);
    return out;
}

RecompRuntimeUi* standard(FakeOwner& owner, uint64_t mask, uint32_t view_options = 0,
                          const RecompRuntimeUiItem* extra = nullptr, size_t extra_count = 0) {
    RecompRuntimeUiStandardDesc d{};
    d.base = owner.desc(nullptr, 0);
    d.items_mask = mask;
    d.view_mode_options = view_options;
    d.extra_items = extra;
    d.extra_count = extra_count;
    return recomp_runtime_ui_create_standard(&d);
}

TEST(MenuStandard, MasksChooseEntriesInTableOrder) {
    FakeOwner owner;
    const RecompRuntimeUiItem extra[] = {
        menu_item("x.one", "Picture"), menu_item("x.two", "Picture"), menu_item("x.three", "Disc")};
    struct Case {
        uint64_t mask;
        size_t extras;
        std::vector<std::string> want;
    };
    const std::vector<Case> cases = {
        {0, 3, {"x.one", "x.two", "x.three"}},
        {1u << 19, 0, {"display.menu_dim", "display.menu_opacity"}},
        {0x161801,
         1,
         {"display.fullscreen", "audio.volume", "system.resume", "system.pause_in_menu",
          "system.return_to_launcher", "system.quit", "x.one"}},
        {(1u << 21) | (1u << 12) | (1ull << 40), 0, {"system.resume", "system.state_slot"}},
    };
    for (const Case& c : cases) {
        RecompRuntimeUi* ui = standard(owner, c.mask, 0, extra, c.extras);
        ASSERT_NE(ui, nullptr) << c.mask;
        EXPECT_EQ(keys(ui), c.want) << c.mask;
        recomp_runtime_ui_destroy(ui);
    }
    EXPECT_EQ(standard(owner, 0), nullptr);
    EXPECT_EQ(standard(owner, 1ull << 30), nullptr);
    EXPECT_EQ(recomp_runtime_ui_create_standard(nullptr), nullptr);

    RecompRuntimeUi* ui = standard(owner, 0x161801, 0, extra, 3);
    ASSERT_EQ(ui->section_count, 5u);
    EXPECT_STREQ(ui->sections[3], "Picture");
    EXPECT_STREQ(ui->confirm_texts[4], "Press again for the launcher");
    EXPECT_STREQ(ui->confirm_texts[5], "Press again to quit");
    EXPECT_EQ(ui->confirm_texts[2], nullptr);
    recomp_runtime_ui_destroy(ui);
}

TEST(MenuStandard, ViewModesAndLimits) {
    FakeOwner owner;
    struct Case {
        uint32_t options;
        std::vector<std::string> labels;
        std::vector<int32_t> values;
    };
    const Case cases[] = {
        {0, {"Native"}, {0}},
        {4, {"Native", "Adaptive"}, {0, 2}},
        {6, {"Native", "16:9 fixed", "Adaptive"}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        RecompRuntimeUi* ui = standard(owner, 1u << 2, c.options);
        const RecompRuntimeUiItem& item = ui->desc.items[0];
        ASSERT_EQ(item.choice_count, c.labels.size());
        for (size_t i = 0; i < c.labels.size(); ++i) {
            EXPECT_EQ(item.choices[i], c.labels[i]);
            EXPECT_EQ(item.values[i], c.values[i]);
        }
        EXPECT_EQ(item.max, 2);
        recomp_runtime_ui_destroy(ui);
    }
    RecompRuntimeUiStandardDesc d{};
    d.base = owner.desc(nullptr, 0);
    d.items_mask = (1u << 1) | (1u << 7) | (1u << 21);
    d.state_slot_count = 4;
    RecompRuntimeUi* ui = recomp_runtime_ui_create_standard(&d);
    EXPECT_EQ(ui->desc.items[0].max, 8); // window scale
    EXPECT_EQ(ui->desc.items[1].max, 8); // resolution scale
    EXPECT_EQ(ui->desc.items[2].max, 4); // state slots
    EXPECT_EQ(ui->desc.items[2].min, 1);
    recomp_runtime_ui_destroy(ui);
    d.state_slot_count = 0;
    d.window_scale_max = 3;
    ui = recomp_runtime_ui_create_standard(&d);
    EXPECT_EQ(ui->desc.items[0].max, 3);
    EXPECT_EQ(ui->desc.items[2].max, 10);
    recomp_runtime_ui_destroy(ui);
}

} // namespace

// The catalogue of standard settings every console's menu may choose from by bit.
#include "menu/runtime_ui.h"

#include <iterator>
#include <new>

namespace {

// Builds a menu from a fixed table of ready-made items, filtered by the descriptor's bit mask and
// followed by the host's extra items. recomp_runtime_ui_create_standard counts the entries,
// allocates the arrays, copies and adjusts the items, and hands the result to
// recomp_runtime_ui_create. Limits, view modes and confirmation texts are filled in during the
// copy, so the table itself stays constant. The arrays pass to the menu on success and are freed
// here on failure.
constexpr const char* kFullscreenChoices[] = {"Windowed", "Borderless", "Exclusive"};
constexpr const char* kTextureFilterChoices[] = {"Nearest", "Linear"};
constexpr const char* kFmvFilterChoices[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};
constexpr const char* kViewModeDefaults[] = {"Native", "16:9 fixed", "Adaptive"};
constexpr int32_t kViewModeValues[] = {0, 1, 2};
constexpr int32_t kDefaultScaleMax = 8;
constexpr int32_t kDefaultStateSlots = 10;
constexpr int32_t kPercentMax = 100;
constexpr int32_t kVolumeStep = 5;
constexpr int32_t kBackdropStep = 10;
// Two catalogue entries share this bit, so selecting it adds both the dimming and the opacity row.
// The number of items is therefore not the number of mask bits set.
constexpr uint32_t kBackdropBit = 19;
constexpr uint32_t kViewModeBit = 2;
constexpr uint32_t kReturnBit = 17;
constexpr uint32_t kQuitBit = 18;
// The option bits are numbered like the modes they enable. Mode 0 has no option bit because it is
// offered regardless.
constexpr uint32_t kViewModeFixedOption = 1u << 1;
constexpr uint32_t kViewModeAdaptiveOption = 1u << 2;

// Ranges whose maximum the descriptor sets.
enum class Limit { kNone, kWindowScale, kResolutionScale, kStateSlots };

struct Entry {
    // Position in items_mask. It need not be unique, and it must stay below 64 for the shift in
    // chosen().
    uint32_t bit;
    RecompRuntimeUiItem item;
    // Says which descriptor field replaces item.max; with kNone the maximum in the table stands.
    Limit limit;
    // Second-press prompt, or null. An entry that sets it depends on the confirms array, which is
    // allocated only when the return or quit bit is chosen.
    const char* confirm;
};

constexpr RecompRuntimeUiItem toggle(const char* key, const char* path, const char* label,
                                     const char* help) {
    return {key, path, label, help, kRecompRuntimeUiToggle, 0, 1, 1, nullptr, 0, nullptr};
}
constexpr RecompRuntimeUiItem range(const char* key, const char* path, const char* label,
                                    const char* help, int32_t min, int32_t max, int32_t step) {
    return {key, path, label, help, kRecompRuntimeUiRange, min, max, step, nullptr, 0, nullptr};
}
template <size_t N>
constexpr RecompRuntimeUiItem choice(const char* key, const char* path, const char* label,
                                     const char* help, const char* const (&labels)[N]) {
    // The range of a choice covers the label indexes, so four labels give 0 to 3. The braces make
    // the build fail if N does not fit in int32_t.
    return {key, path,   label, help,   kRecompRuntimeUiChoice, 0, int32_t{N} - 1,
            1,   labels, N,     nullptr};
}
constexpr RecompRuntimeUiItem action(const char* key, const char* path, const char* label,
                                     const char* help) {
    return {key, path, label, help, kRecompRuntimeUiAction, 0, 0, 0, nullptr, 0, nullptr};
}

// The catalogue in table order (not bit order).
const Entry kCatalogue[] = {
    {0,
     choice("display.fullscreen", "Display", "Fullscreen", "Choose windowed or fullscreen output.",
            kFullscreenChoices),
     Limit::kNone, nullptr},
    {1,
     range("display.window_scale", "Display", "Window scale",
           "Resize the window in native-size steps.", 1, kDefaultScaleMax, 1),
     Limit::kWindowScale, nullptr},
    {kViewModeBit,
     {"display.view_mode", "Display", "View mode",
      "Native, fixed widescreen, or live window aspect.", kRecompRuntimeUiChoice, 0, 2, 1, nullptr,
      0, nullptr},
     Limit::kNone,
     nullptr},
    {3,
     toggle("display.widescreen_hud", "Display", "Edge HUD",
            "Anchor status groups to widescreen edges."),
     Limit::kNone, nullptr},
    {kBackdropBit,
     range("display.menu_dim", "Display", "Game dimming", "How dark the game gets behind a menu.",
           0, kPercentMax, kBackdropStep),
     Limit::kNone, nullptr},
    {kBackdropBit,
     range("display.menu_opacity", "Display", "Menu opacity",
           "How solid the menus' backgrounds are.", 0, kPercentMax, kBackdropStep),
     Limit::kNone, nullptr},
    {4,
     toggle("graphics.integer_scale", "Graphics", "Integer scaling",
            "Snap output to whole native-pixel multiples."),
     Limit::kNone, nullptr},
    {5,
     toggle("graphics.linear_filter", "Graphics", "Linear filter", "Smooth the final game image."),
     Limit::kNone, nullptr},
    {6,
     choice("graphics.texture_filter", "Graphics", "Texture filtering",
            "Choose nearest or linear sampling.", kTextureFilterChoices),
     Limit::kNone, nullptr},
    {16,
     choice("graphics.fmv_filter", "Graphics", "FMV filtering",
            "Choose how full-motion video is scaled up.", kFmvFilterChoices),
     Limit::kNone, nullptr},
    {7,
     range("graphics.resolution_scale", "Graphics", "Resolution scale",
           "Set the internal rendering resolution.", 1, kDefaultScaleMax, 1),
     Limit::kResolutionScale, nullptr},
    {8,
     toggle("graphics.color_correction", "Graphics", "Color correction",
            "Use display-aware handheld color correction."),
     Limit::kNone, nullptr},
    {9,
     toggle("graphics.lcd_ghosting", "Graphics", "LCD ghosting",
            "Simulate the original LCD response."),
     Limit::kNone, nullptr},
    {10, toggle("audio.enabled", "Audio", "Audio", "Enable or mute game audio output."),
     Limit::kNone, nullptr},
    {11,
     range("audio.volume", "Audio", "Volume", "Set the in-game mixer volume.", 0, kPercentMax,
           kVolumeStep),
     Limit::kNone, nullptr},
    {12, action("system.resume", "System", "Resume game", "Close settings and return to the game."),
     Limit::kNone, nullptr},
    {21,
     range("system.state_slot", "System", "State slot", "The slot Save state and Load state use.",
           1, kDefaultStateSlots, 1),
     Limit::kStateSlots, nullptr},
    {13, action("system.save_state", "System", "Save state", "Save the current state."),
     Limit::kNone, nullptr},
    {14, action("system.load_state", "System", "Load state", "Load the current state slot."),
     Limit::kNone, nullptr},
    {20,
     toggle("system.pause_in_menu", "System", "Pause in menu",
            "Hold the game while a menu is open."),
     Limit::kNone, nullptr},
    {15, action("system.reset", "System", "Reset game", "Reset the emulated machine."),
     Limit::kNone, nullptr},
    {kReturnBit,
     action("system.return_to_launcher", "System", "Return to launcher",
            "Close the game, open the launcher. Press twice."),
     Limit::kNone, "Press again for the launcher"},
    {kQuitBit, action("system.quit", "System", "Quit game", "Close the game. Press twice."),
     Limit::kNone, "Press again to quit"},
};

bool chosen(uint64_t mask, uint32_t bit) {
    return ((mask >> bit) & 1u) != 0;
}

int32_t limit_of(const RecompRuntimeUiStandardDesc& d, Limit limit, int32_t fallback) {
    int32_t value = fallback;
    if (limit == Limit::kWindowScale) value = d.window_scale_max;
    if (limit == Limit::kResolutionScale) value = d.resolution_scale_max;
    if (limit == Limit::kStateSlots) value = d.state_slot_count;
    // Zero or a negative number in the descriptor means no limit was given: a state_slot_count of
    // 0 yields 10 slots, while 4 yields 4.
    return value < 1 ? fallback : value;
}

// The arrays a standard menu owns until it is destroyed.
struct Owned {
    // Nothing frees these automatically, so every failure path has to call release() before
    // returning. Once the menu has taken the pointers, release() must not be called.
    RecompRuntimeUiItem* items = nullptr;
    const char** labels = nullptr;
    int32_t* values = nullptr;
    const char** confirms = nullptr;

    void release() {
        // Pointers that were never allocated are still null, and delete[] ignores null, so this
        // works after a partial allocation too.
        delete[] items;
        delete[] labels;
        delete[] values;
        delete[] confirms;
    }
};

// Fills the view-mode choice from the descriptor's options and labels.
void fill_view_mode(const RecompRuntimeUiStandardDesc& d, Owned& owned, RecompRuntimeUiItem* item) {
    // Packs the offered modes together without holes. With only the adaptive option set, the
    // labels are Native and Adaptive and the values 0 and 2, so the index of a choice is not its
    // mode number; the values array carries the mapping.
    size_t n = 0;
    for (size_t mode = 0; mode < std::size(kViewModeValues); ++mode) {
        const bool offered = mode == 0 ||
                             (mode == 1 && (d.view_mode_options & kViewModeFixedOption)) ||
                             (mode == 2 && (d.view_mode_options & kViewModeAdaptiveOption));
        if (!offered) continue;
        // Only the pointer is stored, so a label supplied by the host must stay valid as long as
        // the menu uses it.
        owned.labels[n] = d.view_mode_labels[mode] != nullptr ? d.view_mode_labels[mode]
                                                              : kViewModeDefaults[mode];
        owned.values[n] = kViewModeValues[mode];
        ++n;
    }
    // The catalogue entry leaves these three fields empty. Both arrays have room for all three
    // modes, while choice_count covers just the part filled in.
    item->choices = owned.labels;
    item->values = owned.values;
    item->choice_count = n;
}

} // namespace

RecompRuntimeUi* recomp_runtime_ui_create_standard(const RecompRuntimeUiStandardDesc* desc) {
    if (desc == nullptr) return nullptr;
    const RecompRuntimeUiStandardDesc& d = *desc;
    // A null extra_items makes extra_count irrelevant, so a stale count cannot cause a read
    // through null.
    const size_t extra = d.extra_items != nullptr ? d.extra_count : 0;
    size_t count = extra;
    // Must apply the same test as the copying loop below, because this total sizes the arrays that
    // loop writes to.
    for (const Entry& e : kCatalogue)
        count += chosen(d.items_mask, e.bit) ? 1 : 0;
    // An empty selection without extra items creates no menu; the caller gets null, just as after
    // a failed allocation.
    if (count == 0) return nullptr;

    Owned owned;
    owned.items = new (std::nothrow) RecompRuntimeUiItem[count]{};
    bool ok = owned.items != nullptr;
    // Runs parallel to items, one slot per item, and is zeroed so that items without a prompt,
    // extra items included, read as null. Menus with neither action go without the array.
    if (ok && (chosen(d.items_mask, kReturnBit) || chosen(d.items_mask, kQuitBit))) {
        owned.confirms = new (std::nothrow) const char* [count] {};
        ok = owned.confirms != nullptr;
    }
    if (ok && chosen(d.items_mask, kViewModeBit)) {
        owned.labels = new (std::nothrow) const char* [std::size(kViewModeValues)] {};
        owned.values = new (std::nothrow) int32_t[std::size(kViewModeValues)]{};
        ok = owned.labels != nullptr && owned.values != nullptr;
    }
    // Reached when any one of the allocations failed. The nothrow form reports that as null, so
    // whatever was obtained before it has to be released here.
    if (!ok) {
        owned.release();
        return nullptr;
    }

    size_t at = 0;
    for (const Entry& e : kCatalogue) {
        if (!chosen(d.items_mask, e.bit)) continue;
        RecompRuntimeUiItem& item = owned.items[at];
        item = e.item;
        if (e.limit != Limit::kNone) {
            const int32_t fallback =
                e.limit == Limit::kStateSlots ? kDefaultStateSlots : kDefaultScaleMax;
            // Changes the copy only, so menus created later from other descriptors start again
            // from the table's values.
            item.max = limit_of(d, e.limit, fallback);
        }
        if (e.bit == kViewModeBit) fill_view_mode(d, owned, &item);
        // Stored at the item's final index, not at its bit. This write relies on the condition
        // that allocated confirms covering every entry with a prompt.
        if (e.confirm != nullptr) owned.confirms[at] = e.confirm;
        ++at;
    }
    // Extra items come after the standard ones in the order given. They are copied member by
    // member, so the strings and arrays they point to still belong to the host.
    for (size_t i = 0; i < extra; ++i)
        owned.items[at++] = d.extra_items[i];

    // Works on a copy because the caller's descriptor is const. Any items or item_count set in
    // d.base are replaced by the combined list.
    RecompRuntimeUiDesc base = d.base;
    base.items = owned.items;
    base.item_count = count;
    RecompRuntimeUi* ui = recomp_runtime_ui_create(&base);
    if (ui == nullptr) {
        owned.release();
        return nullptr;
    }
    // The menu takes over the arrays only now, after creation has succeeded. All four come from
    // new[] and need delete[]; the last three may be null when their items were not chosen.
    ui->standard_items = owned.items;
    ui->view_mode_labels = owned.labels;
    ui->view_mode_values = owned.values;
    ui->confirm_texts = owned.confirms;
    return ui;
}

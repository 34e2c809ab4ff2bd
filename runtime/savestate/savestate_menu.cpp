// Composing the save-state menu's panel.
#include "savestate/api/savestate_menu.h"

#include "savestate/api/savestate_slots.h"
#include "savestate/overlay_paint.h"
#include "savestate/savestate_register.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// Keeps the save-state menu's state and paints its panel on demand. The setters clear the composed
// flag when something visible changes, and psx_savestate_menu_overlay_image repaints when the menu
// is open and the flag is clear. A repaint reads the slots' thumbnails into a static cache, picks
// the three rows around the selected slot and draws them with compose_slot. Thumbnails and dates
// are read during a repaint, so a change to the slot files must be announced through
// psx_savestate_menu_note_slots_changed.
constexpr int kSlots = 12;
constexpr int kLastSlot = kSlots - 1;
constexpr int kVisible = 3;
constexpr size_t kReasonMax = 96;
constexpr int kMenuAction = 6;
// Rows start 114 apart and boxes are 108 high, which leaves 6 between them. The third box ends at
// 2 * 114 + 58 + 108 = 394, above the footer band at 410; a fourth row would run into it.
constexpr int kRowPitch = 114;
constexpr int kHeaderRows = 46;
constexpr int kFooterTop = 410;
constexpr int kFooterLine = 428;
constexpr int kBoxX = 28, kBoxY = 58, kBoxW = 584, kBoxH = 108;
constexpr int kThumbX = 146, kThumbY = 61, kThumbW = 136, kThumbH = 102;

constexpr uint32_t kBackground = 0xFF0F1118u;
constexpr uint32_t kBand = 0xFF171B25u;
constexpr uint32_t kHighlight = 0xFFFFD24Du;
constexpr uint32_t kBoxSelected = 0xFF2B2830u;
constexpr uint32_t kBoxOther = 0xFF191D27u;
constexpr uint32_t kOutline = 0xFF303746u;
constexpr uint32_t kEmptyFill = 0xFF242A35u;
constexpr uint32_t kEmptyOutline = 0xFF3A4352u;
constexpr uint32_t kMainText = 0xFFE2E5EBu;
constexpr uint32_t kSecondary = 0xFFB8BDC8u;
constexpr uint32_t kRangeText = 0xFF7F8796u;
constexpr uint32_t kGreyed = 0xFF707887u;
constexpr uint32_t kDateText = 0xFFB2B8C2u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// Whether the menu is open, its slot, whether its panel is composed and why it refused.
struct SavestateMenuState {
    bool open = false;
    int slot = 0;
    bool composed = false;
    // An empty string means saving and loading are available; other text is shown to the player
    // and greys both actions.
    char reason[kReasonMax] = "";
};
SavestateMenuState g_savestate_menu{};
// The panel and the slots' thumbnails, all zero static storage, not start-up allocations: the
// pages cost nothing until the menu is drawn.
struct SavestateMenuPages {
    std::array<uint32_t, size_t{kSavestateMenuW} * kSavestateMenuH> panel{};
    // One block of thumbnails in slot order: slot 2 starts at 2 * kSavestateThumbW *
    // kSavestateThumbH. An entry is meaningful when has_thumb is set for its slot.
    std::array<uint32_t, size_t{kSlots} * kSavestateThumbW * kSavestateThumbH> thumbs{};
    bool has_thumb[kSlots] = {};
};
SavestateMenuPages g_savestate_menu_pages{};

// Row is the place on screen, 0 to 2, and slot the zero-based slot shown there. Labels count from
// one, so slot 0 reads "SLOT 01". has_thumb and thumbs must be filled for the slot before this
// runs.
void compose_slot(const OverlayPanel& p, int row, int slot) {
    const bool selected = slot == g_savestate_menu.slot;
    const int y = kRowPitch * row;
    overlay_fill_rect(p, kBoxX, y + kBoxY, kBoxW, kBoxH, selected ? kBoxSelected : kBoxOther);
    overlay_stroke_rect(p, kBoxX, y + kBoxY, kBoxW, kBoxH, selected ? kHighlight : kOutline);
    char text[48];
    std::snprintf(text, sizeof text, "SLOT %02d", slot + 1);
    overlay_draw_text(p, 46, y + 76, text, selected ? kHighlight : kMainText, 1);
    if (g_savestate_menu_pages.has_thumb[slot]) {
        overlay_blit_thumb(
            p, kThumbX, y + kThumbY, kThumbW, kThumbH,
            &g_savestate_menu_pages.thumbs[size_t(slot) * kSavestateThumbW * kSavestateThumbH]);
    } else {
        overlay_fill_rect(p, kThumbX, y + kThumbY, kThumbW, kThumbH, kEmptyFill);
        overlay_stroke_rect(p, kThumbX, y + kThumbY, kThumbW, kThumbH, kEmptyOutline);
        overlay_draw_text(p, 197, y + 104, "NEW", kGreyed, 1);
    }
    time_t mtime = 0;
    // Stays as the text when the slot has no modification time. The date is looked up apart from
    // the thumbnail, so neither decides what the other shows.
    std::snprintf(text, sizeof text, "NEW SLOT");
    if (savestate_slot_mtime(slot, &mtime)) {
        struct tm local {};
        localtime_r(&mtime, &local);
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    }
    overlay_draw_text(p, 306, y + 100, text, selected ? kWhite : kDateText, 1);
    if (selected) overlay_draw_text(p, 524, y + 140, "SELECT", kHighlight, 1);
}

void compose() {
    const OverlayPanel p{g_savestate_menu_pages.panel.data(), kSavestateMenuW, kSavestateMenuH};
    overlay_fill_rect(p, 0, 0, kSavestateMenuW, kSavestateMenuH, kBackground);
    overlay_fill_rect(p, 0, 0, kSavestateMenuW, kHeaderRows, kBand);
    overlay_draw_text(p, 24, 14, "SAVE STATES", kHighlight, 2);
    char key[32];
    savestate_frontend().keymap_label(kMenuAction, key, sizeof key);
    char text[96];
    std::snprintf(text, sizeof text, "%s MENU", key[0] != '\0' ? key : "F7");
    overlay_draw_text(p, 432, 18, text, kSecondary, 1);
    // Reads the thumbnails of the 12 slots, not just the three visible ones, and does so before
    // the rows are drawn from the cache. A slot without a thumbnail gets false here, which also
    // drops one cached earlier.
    for (int slot = 0; slot < kSlots; ++slot)
        g_savestate_menu_pages.has_thumb[slot] =
            savestate_read_thumb(
                slot,
                &g_savestate_menu_pages.thumbs[size_t(slot) * kSavestateThumbW * kSavestateThumbH],
                kSavestateThumbW, kSavestateThumbH) != 0;
    // Keeps the selection in the middle row except at the ends. Slot 0 is raised to 1 and gives
    // first 0, slot 5 gives 4, and slot 11 is lowered to 10 and gives 9, so the range reads
    // "01-03", "05-07" or "10-12" and first + 2 stays within the slots.
    const int first = std::min(std::max(g_savestate_menu.slot, 1), kSlots - 2) - 1;
    std::snprintf(text, sizeof text, "%02d-%02d / %02d", first + 1, first + kVisible, kSlots);
    overlay_draw_text(p, 24, 42, text, kRangeText, 1);
    for (int row = 0; row < kVisible; ++row)
        compose_slot(p, row, first + row);
    overlay_fill_rect(p, 0, kFooterTop, kSavestateMenuW, kSavestateMenuH - kFooterTop, kBand);
    // A refusal greys LOAD and SAVE, while SLOT and BACK keep their colour because moving and
    // leaving still work. Further down the reason takes the place of the key help.
    const uint32_t action = g_savestate_menu.reason[0] != '\0' ? kGreyed : kMainText;
    overlay_draw_button(p, 32, kFooterLine - 3, OverlayButton::pad);
    overlay_draw_text(p, 56, kFooterLine, "SLOT", kMainText, 1);
    overlay_draw_button(p, 132, kFooterLine - 3, OverlayButton::cross);
    overlay_draw_text(p, 156, kFooterLine, "LOAD", action, 1);
    overlay_draw_button(p, 230, kFooterLine - 3, OverlayButton::square);
    overlay_draw_text(p, 254, kFooterLine, "SAVE", action, 1);
    overlay_draw_button(p, 328, kFooterLine - 3, OverlayButton::circle);
    overlay_draw_text(p, 352, kFooterLine, "BACK", kMainText, 1);
    if (g_savestate_menu.reason[0] != '\0')
        overlay_draw_text(p, 32, 454, g_savestate_menu.reason, kHighlight, 1);
    else
        overlay_draw_text(p, 32, 454,
                          "KEYS: ARROWS SLOT  ENTER/L LOAD  SHIFT+ENTER/S SAVE  ESC BACK",
                          kSecondary, 1);
    g_savestate_menu.composed = true;
}

} // namespace

// Returns the slot really used, so the caller can take over the clamped value: 15 becomes 11 and
// -1 becomes 0.
int psx_savestate_menu_set_state(int open, int slot) {
    const int clamped = std::clamp(slot, 0, kLastSlot);
    // Compared before the fields are overwritten. Repeating the same state keeps the panel, while
    // opening the menu marks it stale and so rereads thumbnails and dates.
    if ((open != 0) != g_savestate_menu.open || clamped != g_savestate_menu.slot)
        g_savestate_menu.composed = false;
    g_savestate_menu.open = open != 0;
    g_savestate_menu.slot = clamped;
    return g_savestate_menu.slot;
}

void psx_savestate_menu_set_unavailable(const char* reason) {
    char text[kReasonMax];
    // The new reason is cut to 95 characters before the comparison, as the stored one was.
    // Comparing the uncut text would make a longer reason look new on each call and repaint the
    // panel each time. Null counts as empty and lifts the refusal.
    std::snprintf(text, sizeof text, "%s", reason != nullptr ? reason : "");
    if (std::strcmp(text, g_savestate_menu.reason) == 0) return;
    std::memcpy(g_savestate_menu.reason, text, sizeof text);
    g_savestate_menu.composed = false;
}

void psx_savestate_menu_get_state(int* open, int* slot, int* unavailable) {
    if (open != nullptr) *open = g_savestate_menu.open ? 1 : 0;
    if (slot != nullptr) *slot = g_savestate_menu.slot;
    if (unavailable != nullptr) *unavailable = g_savestate_menu.reason[0] != '\0' ? 1 : 0;
}

void psx_savestate_menu_note_slots_changed() {
    g_savestate_menu.composed = false;
}

// Asks for presentation as long as the menu is open, even if the panel has not changed since the
// last call.
int psx_savestate_menu_needs_present() {
    return g_savestate_menu.open ? 1 : 0;
}

int psx_savestate_menu_overlay_image(uint32_t** pixels, int* width, int* height) {
    // A closed menu composes nothing; a stale flag simply waits until the menu is opened.
    if (!g_savestate_menu.open) {
        if (pixels != nullptr) *pixels = nullptr;
        if (width != nullptr) *width = 0;
        if (height != nullptr) *height = 0;
        return 0;
    }
    if (!g_savestate_menu.composed) compose();
    // The panel remains static storage owned here, and a later repaint changes the same pixels.
    if (pixels != nullptr) *pixels = g_savestate_menu_pages.panel.data();
    if (width != nullptr) *width = kSavestateMenuW;
    if (height != nullptr) *height = kSavestateMenuH;
    return 1;
}

// Composing the rewind strip: the 640 x 176 panel with the snapshots' thumbnails, the selected
// one centred and framed.
#include "savestate/api/psx_rewind.h"
#include "savestate/overlay_paint.h"
#include "savestate/savestate_register.h"

#include <array>
#include <cstdio>

namespace {

// Draws the rewind strip into a static pixel buffer and lends that buffer to the caller.
// psx_rewind_overlay_image is the way in: it notes a recompose request, reads how far the strip
// has slid in, and calls compose when the strip is shown and its pixels are stale. compose takes
// one view of the snapshots and paints from it. The composed flag links the two, so later calls
// reuse the pixels until a recompose is asked for.
constexpr int kStripW = 640, kStripH = 176;
constexpr float kShown = 0.01f;
constexpr int kRewindAction = 5;
constexpr int kFooterLine = 159;
// The selected thumbnail spans 260 to 380, its middle at 320, half the strip. Its left neighbour
// ends at 154 + 96 = 250 and its right one starts at 260 + 106 + 24 = 390, a gap of 10 on both
// sides. The shift is the extra width, 120 - 96, so these numbers must change together.
constexpr int kSelectedX = 260, kPitch = 106, kRightShift = 24;
constexpr int kSelectedY = 20, kSelectedW = 120, kSelectedH = 90, kHighlightFrame = 3;
constexpr int kOtherY = 28, kOtherW = 96, kOtherH = 72;

constexpr uint32_t kBackground = 0xE0101218u;
constexpr uint32_t kHighlight = 0xFFFFD24Du;
constexpr uint32_t kMainText = 0xFFE2E5EBu;
constexpr uint32_t kPositionText = 0xFFE8E8E8u;
constexpr uint32_t kNoneText = 0xFF888888u;
constexpr uint32_t kFrame = 0xFF3A3A3Au;
constexpr uint32_t kKeyLabel = 0xFFAAAAAAu;

// The strip and whether it is composed; zero static storage, not a start-up allocation: its
// pages cost nothing until the strip is drawn.
struct RewindOverlayImage {
    std::array<uint32_t, size_t{kStripW} * kStripH> strip{};
    bool composed = false;
};
RewindOverlayImage g_rewind_overlay_image{};

void compose() {
    const OverlayPanel p{g_rewind_overlay_image.strip.data(), kStripW, kStripH};
    const RewindView view = psx_rewind_view();
    overlay_fill_rect(p, 0, 0, kStripW, kStripH, kBackground);
    overlay_draw_text(p, 12, 8, "REWIND", kHighlight, 1);
    char text[64];
    // thumbs is indexed by selected, so an empty view must not reach this branch. With selected 4,
    // count 12 and tick 900 the text is "5 / 12   F900".
    if (view.count > 0) {
        std::snprintf(text, sizeof text, "%d / %u   F%u", view.selected + 1,
                      static_cast<unsigned>(view.count), view.thumbs[view.selected].tick);
        overlay_draw_text(p, 120, 8, text, kPositionText, 1);
    } else {
        overlay_draw_text(p, 120, 8, "NO SNAPSHOTS YET", kNoneText, 1);
    }
    overlay_draw_button(p, 12, kFooterLine - 3, OverlayButton::pad);
    overlay_draw_text(p, 36, kFooterLine, "SEEK", kMainText, 1);
    overlay_draw_button(p, 116, kFooterLine - 3, OverlayButton::cross);
    overlay_draw_text(p, 140, kFooterLine, "LOAD", kMainText, 1);
    overlay_draw_button(p, 216, kFooterLine - 3, OverlayButton::circle);
    overlay_draw_text(p, 240, kFooterLine, "CLOSE", kMainText, 1);
    char key[32];
    savestate_frontend().keymap_label(kRewindAction, key, sizeof key);
    std::snprintf(text, sizeof text, "%s MENU", key[0] != '\0' ? key : "F8");
    overlay_draw_text(p, 512, kFooterLine, text, kKeyLabel, 1);
    for (int i = 0; i < view.count; ++i) {
        const bool selected = i == view.selected;
        const int x =
            kSelectedX + (i - view.selected) * kPitch + (i > view.selected ? kRightShift : 0);
        const int w = selected ? kSelectedW : kOtherW, h = selected ? kSelectedH : kOtherH;
        const int y = selected ? kSelectedY : kOtherY;
        const int frame = selected ? kHighlightFrame : 1;
        // With x = -58 a small thumbnail still shows 38 columns and is drawn, so the paint calls
        // get coordinates outside the panel; at x = -164 it is skipped.
        if (x + w + frame <= 0 || x - frame >= kStripW) continue;
        for (int f = 1; f <= frame; ++f)
            overlay_stroke_rect(p, x - f, y - f, w + 2 * f, h + 2 * f,
                                selected ? kHighlight : kFrame);
        overlay_blit_thumb(p, x, y, w, h, view.thumbs[i].pixels);
    }
    g_rewind_overlay_image.composed = true;
}

} // namespace

int psx_rewind_overlay_image(uint32_t** pixels, int* width, int* height) {
    // Taken before the visibility test, so a request that arrives while the strip is hidden still
    // marks the pixels stale for the next showing.
    if (psx_rewind_take_recompose()) g_rewind_overlay_image.composed = false;
    const bool shown = psx_rewind_slide() > kShown;
    if (shown && !g_rewind_overlay_image.composed) compose();
    // The pixels stay in static storage: the caller must not free them, and the next compose
    // overwrites them.
    if (pixels != nullptr) *pixels = shown ? g_rewind_overlay_image.strip.data() : nullptr;
    if (width != nullptr) *width = shown ? kStripW : 0;
    if (height != nullptr) *height = shown ? kStripH : 0;
    return shown ? 1 : 0;
}

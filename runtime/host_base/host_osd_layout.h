// Where the on-screen images go in a window, for both presenters (the software path and the
// OpenGL renderer): a 480-line window draws them 1:1, taller ones at whole multiples up to 8,
// with a margin of 8 pixels per multiple.
#pragma once

#include <algorithm>

inline constexpr int kOsdReferenceLines = 480;
inline constexpr int kOsdMaxScale = 8;
inline constexpr int kOsdMarginUnit = 8;
// Below this many image lines times window lines the rewind strip keeps its own height.
inline constexpr int kOsdRewindTallLimit = 3840;

struct OsdRect {
    int x, y, w, h;
};

inline int osd_scale(int window_h) {
    return std::clamp(window_h / kOsdReferenceLines, 1, kOsdMaxScale);
}

inline int osd_margin(int scale) {
    return kOsdMarginUnit * scale;
}

// The volume bar, scaled, against the right edge and centred vertically; at the margin where it
// does not fit.
inline OsdRect osd_volume_rect(int image_w, int image_h, int window_w, int window_h, int scale) {
    const int m = osd_margin(scale), w = image_w * scale, h = image_h * scale;
    return {window_w - w - m > 0 ? window_w - w - m : m, h >= window_h ? m : (window_h - h) / 2, w,
            h};
}

// The rewind strip over the full width, sliding in from the bottom edge (slide 0 hidden, 1 in).
inline OsdRect osd_rewind_rect(int image_h, int window_w, int window_h, float slide) {
    const int h = image_h * window_h >= kOsdRewindTallLimit
                      ? image_h * window_h / kOsdReferenceLines
                      : image_h;
    return {0, window_h - static_cast<int>(slide * static_cast<float>(h) + 0.5f), window_w, h};
}

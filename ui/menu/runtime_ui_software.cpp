// Draws the menu and its toast into 32-bit ARGB pixels with filled and blended rectangles,
// outlines and the built-in bitmap font, scaled by whole numbers to the image height.
#include "menu/launcher_theme.h"
#include "menu/runtime_ui.h"
#include "menu/runtime_ui_font.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

// Paints straight into the caller's pixel buffer. The entry point checks its arguments, picks the
// scale and theme, then runs the menu pass before the toast pass. Both passes measure their texts
// first, size a centred box from the result and then paint it. Apart from the darkening, their
// painting ends in rect, which does the clipping. Scroll position and panel width are not stored
// but worked out again on each call; the one field this code writes back to the menu is
// status_frames.
constexpr int kBaseHeight = 224;          // image rows per unit of the scale S
constexpr int kAdvance = 6;               // character advance, in S
constexpr uint32_t kOpaque = 0xFF000000u; // alpha byte of every drawn pixel
constexpr int kFull = 255;
constexpr float kDefaultDim = 150.0f / 255.0f;
constexpr float kDimAlphaAtDefault = 130.0f;
constexpr float kPanelAlpha = 238.0f;
constexpr float kToastAlpha = 230.0f;
constexpr int kMaxToastLines = 8;
constexpr int kPanelWidth = 244; // the panel's width, in S, when its texts fit
constexpr int kLinePitch = 9;    // lines of the toast and of a wrapped help, in S
constexpr int kMaxHelpLines = 3;
constexpr size_t kBreadcrumbBytes = 256;
constexpr char kFolderHint[] = "ENTER OPEN  ESC BACK";
constexpr char kDefaultHint[] = "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT";

struct Image {
    uint32_t* pixels;
    int width;
    int height;
    // Counted in pixels, not bytes, and it may exceed width when rows carry padding. Code that
    // walks the image must go through row() rather than treat the pixels as one run.
    size_t stride_words;

    uint32_t* row(int y) const { return pixels + static_cast<size_t>(y) * stride_words; }
};

uint32_t rgb_of(const LauncherColor& c) {
    // The cast truncates, so 0.5 becomes 127. Components are expected in 0 to 1: nothing clamps
    // them here, and a larger value would spill into the neighbouring channel when shifted.
    const auto channel = [](float v) { return static_cast<uint32_t>(static_cast<int>(v * kFull)); };
    return (channel(c.r) << 16) | (channel(c.g) << 8) | channel(c.b);
}

uint32_t blend(uint32_t dst, uint32_t src, uint32_t alpha) {
    // Alpha must not exceed 255, because kFull - alpha is unsigned and would wrap; rect and darken
    // both limit it first. Each channel truncates: 200 blended with 0 at alpha 130 gives 200 * 125
    // / 255 = 98. The destination's own alpha byte is dropped.
    uint32_t out = kOpaque;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t d = (dst >> shift) & 0xFFu;
        const uint32_t s = (src >> shift) & 0xFFu;
        out |= ((d * (kFull - alpha) + s * alpha) / kFull) << shift;
    }
    return out;
}

// A filled rectangle, opaque at alpha 255 and blended below, clipped to the image.
void rect(const Image& img, int x, int y, int w, int h, uint32_t rgb, int alpha) {
    // Coordinates may be negative or lie past the image, since the callers do not clip. A box that
    // ends up empty, including one with a negative width or height, draws nothing.
    const int x0 = std::max(x, 0);
    const int y0 = std::max(y, 0);
    const int x1 = std::min(x + w, img.width);
    const int y1 = std::min(y + h, img.height);
    if (x0 >= x1 || y0 >= y1) return;
    const uint32_t a = static_cast<uint32_t>(std::clamp(alpha, 0, kFull));
    for (int yy = y0; yy < y1; ++yy) {
        uint32_t* p = img.row(yy);
        if (a == kFull) {
            std::fill(p + x0, p + x1, kOpaque | rgb);
        } else {
            for (int xx = x0; xx < x1; ++xx)
                p[xx] = blend(p[xx], rgb, a);
        }
    }
}

void outline(const Image& img, int x, int y, int w, int h, int t, uint32_t rgb) {
    // The four bars overlap at the corners. That does not show because they are opaque; a blended
    // outline would darken there.
    rect(img, x, y, w, t, rgb, kFull);
    rect(img, x, y + h - t, w, t, rgb, kFull);
    rect(img, x, y, t, h, rgb, kFull);
    rect(img, x + w - t, y, t, h, rgb, kFull);
}

// Width of a text: only the bytes below 0x80 take room.
int text_width(std::string_view text, int scale) {
    // Must skip the same bytes as draw_text, or right-aligned texts drift. The result includes the
    // gap after the last character, which is why several callers take one S off it.
    int n = 0;
    for (const char c : text)
        n += static_cast<unsigned char>(c) < 0x80 ? 1 : 0;
    return n * kAdvance * scale;
}

void draw_text(const Image& img, int x, int y, int scale, uint32_t rgb, std::string_view text,
               int right) {
    // Clipping is by whole characters: drawing stops before the first glyph that would cross
    // `right`. There is no matching limit on the left, so x must already be where the text may
    // start.
    for (const char ch : text) {
        auto code = static_cast<unsigned char>(ch);
        if (code >= 0x80) continue;
        if (x + kRuntimeUiGlyphWidth * scale > right) return;
        if (code >= 'a' && code <= 'z') code = static_cast<unsigned char>(code - 'a' + 'A');
        const uint64_t glyph = runtime_ui_glyph(code);
        for (int r = 0; r < kRuntimeUiGlyphHeight; ++r) {
            for (int c = 0; c < kRuntimeUiGlyphWidth; ++c) {
                // Glyph rows are packed from the low bits upward, and within a row the leftmost
                // column is the highest bit. Each set bit becomes a square of scale by scale
                // pixels.
                const int bit = r * kRuntimeUiGlyphWidth + (kRuntimeUiGlyphWidth - 1 - c);
                if ((glyph >> bit) & 1u)
                    rect(img, x + c * scale, y + r * scale, scale, scale, rgb, kFull);
            }
        }
        x += kAdvance * scale;
    }
}

// `text` broken into at most `max_lines` lines of whole words no wider than `width` (a word wider
// than a line is cut); what does not fit stays on the last line, to be clipped there.
int wrap_lines(std::string_view text, int width, int scale, std::string_view* lines,
               int max_lines) {
    int count = 0;
    while (!text.empty() && count < max_lines) {
        // The last permitted line takes all the remaining text, whether or not it fits. The lines
        // are views into `text`, so its storage must outlive them.
        if (count == max_lines - 1 || text_width(text, scale) - scale <= width) {
            lines[count++] = text;
            break;
        }
        size_t cut = 0;
        // Moves the cut to the last space whose preceding text still fits. The stretch after the
        // final space needs no test, since the whole text was already found too wide.
        for (size_t at = text.find(' '); at != std::string_view::npos;
             at = text.find(' ', at + 1)) {
            if (text_width(text.substr(0, at), scale) - scale > width) break;
            cut = at;
        }
        // No usable space was found, so the line is cut at the number of characters that fit:
        // width 228 at scale 1 gives 229 / 6 = 38. The minimum of 1 keeps the loop moving even
        // when not one character fits.
        if (cut == 0)
            cut = std::max<size_t>(1, static_cast<size_t>((width + scale) / (kAdvance * scale)));
        lines[count++] = text.substr(0, cut);
        // Drops the single space at the break as well, so that the next line does not start
        // indented.
        text.remove_prefix(std::min(text.size(), cut + (cut < text.size() && text[cut] == ' ')));
    }
    return count;
}

void darken(const Image& img, float dim) {
    // Scales linearly so that the default dim gives an alpha of about 130. A dim of 1.0 gives
    // about 221, which still lets the game show through; solid black starts only near 1.15.
    const int a = std::min(kFull, static_cast<int>(dim * kDimAlphaAtDefault / kDefaultDim));
    for (int y = 0; y < img.height; ++y) {
        uint32_t* p = img.row(y);
        if (a >= kFull) {
            std::fill(p, p + img.width, kOpaque);
            continue;
        }
        for (int x = 0; x < img.width; ++x)
            p[x] = blend(p[x], 0, static_cast<uint32_t>(a));
    }
}

void render_toast_argb(const RecompRuntimeUi* ui, const Image& img, const LauncherTheme& theme,
                       int s) {
    std::string_view lines[kMaxToastLines];
    int count = 0;
    const bool titled = ui->toast_title[0] != '\0';
    if (titled) lines[count++] = ui->toast_title;
    std::string_view body = ui->toast_body;
    // The title counts towards the eight lines, so a titled toast shows at most seven body lines
    // and drops the rest. Empty body lines between newlines are kept.
    while (!body.empty() && count < kMaxToastLines) {
        const size_t nl = body.find('\n');
        lines[count++] = body.substr(0, nl);
        body = nl == std::string_view::npos ? std::string_view{} : body.substr(nl + 1);
    }
    int longest = 0;
    for (int i = 0; i < count; ++i)
        longest = std::max(longest, text_width(lines[i], s));
    // Leaves 4 S of padding on each side of the longest line, but keeps the box at least one S
    // away from the image's edges. Lines too long for that are clipped by draw_text.
    const int bw = std::min(longest + 8 * s, img.width - 2 * s);
    const int bh = 6 * s + 9 * s * count;
    const int left = (img.width - bw) / 2;
    const int top = 4 * s;
    const uint32_t link = rgb_of(theme.link);
    const uint32_t text = rgb_of(theme.text);
    rect(img, left, top, bw, bh, rgb_of(theme.panel), static_cast<int>(ui->opacity * kToastAlpha));
    outline(img, left, top, bw, bh, s < 3 ? 1 : s / 2, link);
    const int right = left + bw - 4 * s;
    for (int k = 0; k < count; ++k) {
        // These positions are measured from the image's top, not from the box, so they must change
        // together with `top`. Lines fall at 8, 17, 26 S and so on, matching the 9 S per line in
        // bh.
        const int y = k == 0 ? 8 * s : 17 * s + (k - 1) * 9 * s;
        draw_text(img, left + 4 * s, y, s, k == 0 && titled ? link : text, lines[k], right);
    }
}

// The room a row needs between the panel's text edges: its label, the gap and its value (or
// ">"), so that the panel widens before a label is cut.
int row_width(const RecompRuntimeUiRow& row, int s) {
    // The 12 S and 8 S must match the right limits render_menu passes when it draws the labels. A
    // 9-character label with an 8-character value at scale 1 needs 53 + 8 + 48 = 109.
    return text_width(row.label, s) - s +
           (row.item == nullptr ? 12 * s : 8 * s + text_width(row.value, s));
}

void render_menu(RecompRuntimeUi* ui, const Image& img, const LauncherTheme& theme, int s) {
    darken(img, ui->dim);
    const size_t count = recomp_runtime_ui_view_row_count(ui);
    const size_t cursor = recomp_runtime_ui_view_selected_row(ui);
    const RecompRuntimeUiItem* cursor_item = nullptr;
    bool cursor_folder = false;
    int widest = 0;
    // Measures every row of the page, not just the visible ones, so scrolling past a long label
    // does not change the panel's width.
    for (size_t i = 0; i < count; ++i) {
        RecompRuntimeUiRow row;
        if (!recomp_runtime_ui_view_row(ui, i, &row)) continue;
        widest = std::max(widest, row_width(row, s));
        if (i != cursor) continue;
        cursor_item = row.item;
        cursor_folder = ui->in_section && row.item == nullptr;
    }
    const char* hint = kDefaultHint;
    const bool help = ui->in_section && cursor_item != nullptr && cursor_item->help != nullptr &&
                      cursor_item->help[0] != '\0';
    if (help)
        hint = cursor_item->help;
    else if (cursor_folder)
        hint = kFolderHint;
    // A help text wraps; the fixed hints, like the rows, widen the panel up to the image's edge.
    if (!help) widest = std::max(widest, text_width(hint, s) - s);
    // Text is inset by 8 S on both sides, and the panel stays 6 S from the image's edges. The
    // default hint has 47 characters, or 281 S, so it alone asks for 297 S and outgrows
    // kPanelWidth.
    const int pw = std::min(std::max(kPanelWidth * s, widest + 16 * s), img.width - 12 * s);
    const int px = (img.width - pw) / 2;
    const int top = 6 * s;
    const int ph = img.height - 12 * s;
    const uint32_t link = rgb_of(theme.link);
    const uint32_t text = rgb_of(theme.text);
    const uint32_t muted = rgb_of(theme.text_muted);
    const uint32_t border = rgb_of(theme.border);
    rect(img, px, top, pw, ph, rgb_of(theme.panel), static_cast<int>(ui->opacity * kPanelAlpha));
    outline(img, px, top, pw, ph, s, link);
    const int right = px + pw - 8 * s;
    const int left = px + 8 * s;
    std::string_view hint_lines[kMaxHelpLines];
    const int hint_count = wrap_lines(hint, right - left, s, hint_lines, help ? kMaxHelpLines : 1);
    // Each extra help line raises the footer by 9 S, so the last line stays at the same height,
    // clear of the status text. At scale 1 and 224 rows the footer is at 190 for one line and at
    // 172 for three.
    const int footer = top + ph - 28 * s - std::max(hint_count - 1, 0) * kLinePitch * s;

    const std::string_view title = ui->desc.title != nullptr ? ui->desc.title : "Settings";
    draw_text(img, left, 14 * s, s, link, title, right);

    // Declared out here because `subtitle` may point into it until the header has been drawn.
    char crumb[kBreadcrumbBytes];
    std::string_view subtitle = ui->desc.subtitle != nullptr ? ui->desc.subtitle : "";
    if (ui->in_section && ui->folder[0] != '\0') {
        recomp_runtime_ui_page_title(ui, crumb, sizeof(crumb));
        subtitle = crumb;
    }
    int e = 0;
    if (!subtitle.empty()) {
        const int needed = text_width(title, s) + text_width(subtitle, s) + 4 * s;
        // When title and subtitle do not fit side by side, the subtitle gets a line of its own and
        // `e` moves the rule and the rows down by 10 S.
        if (needed > pw - 16 * s) {
            draw_text(img, left, 24 * s, s, muted, subtitle, right);
            e = 10 * s;
        } else {
            draw_text(img, std::max(left, right - text_width(subtitle, s)), 14 * s, s, muted,
                      subtitle, right);
        }
    }
    rect(img, left, 30 * s + e, pw - 16 * s, s, border, kFull);

    const int y0 = 38 * s + e;
    const int pitch = 15 * s;
    // With a one-line hint at scale 1 and 224 rows this is (190 - 38) / 15 = 10 rows, and 8 with
    // three help lines. At least one row is drawn however small the image is.
    const int visible = std::max(1, (footer - y0) / pitch);
    // Scrolls just far enough to put the cursor on the last visible row: cursor 12 with 10 visible
    // rows starts at row 3. The comparison also keeps the unsigned subtraction from wrapping.
    const size_t first = cursor >= static_cast<size_t>(visible) ? cursor - visible + 1 : 0;
    for (size_t i = first; i < count && i < first + visible; ++i) {
        RecompRuntimeUiRow row;
        if (!recomp_runtime_ui_view_row(ui, i, &row)) continue;
        const int y = y0 + static_cast<int>(i - first) * pitch;
        const bool at_cursor = i == cursor;
        if (at_cursor)
            rect(img, px + 4 * s, y - 3 * s, pw - 8 * s, pitch, rgb_of(theme.control_hover), kFull);
        // A disabled item under the cursor still gets the highlight bar, but its texts stay muted.
        const bool lit = at_cursor && (row.item == nullptr || row.enabled);
        if (row.item == nullptr) {
            draw_text(img, left, y, s, lit ? text : muted, row.label, right - 12 * s);
            draw_text(img, right - 5 * s, y, s, lit ? link : muted, ">", right);
        } else {
            const int vw = text_width(row.value, s);
            draw_text(img, right - vw, y, s, lit ? link : muted, row.value, right);
            draw_text(img, left, y, s, lit ? text : muted, row.label, right - vw - 8 * s);
        }
    }

    rect(img, left, footer - 4 * s, pw - 16 * s, s, border, kFull);
    for (int k = 0; k < hint_count; ++k)
        draw_text(img, left, footer + 3 * s + k * kLinePitch * s, s, muted, hint_lines[k], right);

    // Counts calls that draw the menu, not time, so the message lasts as long as that many
    // rendered frames. A zero count is never decremented.
    if (ui->status_frames != 0) {
        const std::string_view status = ui->status;
        draw_text(img, right - text_width(status, s), top + ph - 12 * s, s, link, status, right);
        --ui->status_frames;
    }
}

} // namespace

void recomp_runtime_ui_render_argb8888(RecompRuntimeUi* ui, uint32_t* pixels, int width, int height,
                                       int stride) {
    constexpr int kPixelBytes = 4;
    if (ui == nullptr || pixels == nullptr || width <= 0 || height <= 0) return;
    // A stride that is not whole pixels would start rows at misaligned words.
    if (stride < kPixelBytes * width || stride % kPixelBytes != 0) return;
    // With neither menu nor toast showing, the buffer is left exactly as it was.
    const bool menu = recomp_runtime_ui_is_open(ui) != 0;
    const bool toast = recomp_runtime_ui_toast_visible(ui) != 0;
    if (!menu && !toast) return;
    const Image img{pixels, width, height, static_cast<size_t>(stride / kPixelBytes)};
    // Only the height sets the scale: 447 rows still give 1, 448 give 2, and images below 224 rows
    // also use 1.
    const int s = height >= kBaseHeight ? height / kBaseHeight : 1;
    LauncherTheme theme;
    launcher_theme_by_name(&theme, ui->desc.theme);
    if (menu) render_menu(ui, img, theme, s);
    // Drawn last so that the toast lies on top of the open menu and is not darkened by it.
    if (toast) render_toast_argb(ui, img, theme, s);
}

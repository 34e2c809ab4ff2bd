/*
 * Keeps the on-screen texts and the volume bar as flags with expiry times under one mutex, and
 * turns them into ARGB images only when a presenter fetches them. Setters change the text and mark
 * the image stale; the image getters drop what has expired, copy what they need under the lock and
 * compose after releasing it, so fetching belongs to a single thread. host_osd_needs_present also
 * asks for a frame after something vanishes, until host_osd_present_done confirms it. The SDL path
 * draws here, while the OpenGL renderer gets the same functions as a table.
 */
#include "host/host_osd.h"

#include "gl/gl_renderer.h"
#include "host/host_runtime_menu.h"
#include "host_base/host_osd_layout.h"
#include "host_base/host_services.h"
#include "platform/platform_sdl3.h"
#include "savestate/api/psx_rewind.h"
#include "savestate/api/savestate_menu.h"
#include "util/util_utf8.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

namespace {

constexpr int kDefaultMs = 2000;
constexpr int kVolumeShowMs = 2000;
constexpr int kVolumeMax = 100;
// Three full lines of one-byte characters and the two newlines between them: 3 * 64 + 2 = 194. The
// limit counts bytes, so multi-byte text fills fewer columns.
constexpr int kTextMaxChars = 194;
constexpr int kTextMaxLines = 3;
constexpr int kLineMaxColumns = 64;
constexpr int kGlyphCell = 16; // an 8x8 glyph drawn 2x
constexpr int kImagePad = 4;
// The image limits follow from the cells plus this padding on both sides: 64 * 16 + 8 = 1032 wide
// and 3 * 16 + 8 = 56 high. Change them together, as they size the static pixel buffer.
constexpr int kImageMaxWidth = 1032;
constexpr int kImageMaxHeight = 56;
constexpr int kEmptyImageWidth = 8;
constexpr int kEmptyImageHeight = 24;
constexpr uint32_t kBackground = 0xFF202020u;
constexpr uint32_t kInk = 0xFFFFFFFFu;
constexpr uint32_t kVolumeBorder = 0xFFE0E0E0u;
constexpr int kVolumeBorderPx = 4;
// Rows filled at 100 percent. More than the bar's height less its two borders would paint over the
// top border.
constexpr int kVolumeFillRows = 232;
constexpr char32_t kFirstGlyph = 32;
constexpr char32_t kLastGlyph = 126;
constexpr int kReferenceWidth = 640;
constexpr char32_t kUnknownChar = 0xFFFD;
constexpr size_t kUtf8MaxBytes = 4;

uint32_t sdl_now_ms() {
    return static_cast<uint32_t>(SDL_GetTicks());
}

// The texts and their flags; the mutex also guards the composer's copy of them.
struct HostOsdShared {
    std::mutex mu;
    char notice[kOsdTextChars + 1] = "";
    // A time on the 32-bit millisecond clock, which wraps; compare it only through expired().
    uint32_t notice_expiry = 0;
    bool notice_active = false;
    char status[kOsdTextChars + 1] = "";
    bool status_active = false;
    char diag[2][kOsdTextChars + 1] = {"", ""};
    bool diag_active = false;
    int volume_shown = 0;
    uint32_t volume_expiry = 0;
    bool volume_active = false;
    // Something visible has gone and a frame without it is still owed; otherwise the last picture
    // would keep showing it.
    bool needs_clear = false;
    // True while the composed image matches the texts. Whoever changes a text or its visibility
    // has to clear it, or the old image stays on screen.
    bool text_current = false;
    bool volume_current = false;
};
HostOsdShared g_host_osd_shared{};

// The images, rebuilt only by the thread that fetches them; zero static storage, a record of its
// own so that the hooks' start values do not put it among the initialised data.
struct HostOsdImages {
    // Packed with a row length of text_w, not of the maximum width, so the pixels can only be read
    // with the width returned beside them.
    uint32_t text_image[kImageMaxWidth * kImageMaxHeight];
    int text_w = 0;
    int text_h = 0;
    uint32_t volume_image[kOsdVolumeWidth * kOsdVolumeHeight];
};
HostOsdImages g_host_osd_images{};

// The texture slots and hooks of the overlay texts.
struct HostOsdState {
    OsdTextureSlot slot_text;
    OsdTextureSlot slot_volume;
    OsdTextureSlot slot_rewind;
    OsdTextureSlot slot_menu;

    void (*push_observer)(const char*, int) = nullptr;

    uint32_t (*clock)() = sdl_now_ms;
};
HostOsdState g_host_osd{};

bool expired(uint32_t now, uint32_t expiry) {
    // The signed difference survives the clock's wrap: with expiry 0xFFFFFFFB and now 5 the
    // difference is 10, so it has expired, where a plain now >= expiry would say no. It holds for
    // spans under 2^31 ms, about 24 days.
    return static_cast<int32_t>(now - expiry) >= 0;
}

void copy_text(char* dst, const char* src) {
    // strncpy leaves no terminator when the source fills the whole length, hence the explicit NUL.
    // Null counts as empty, and dst needs kOsdTextChars + 1 bytes.
    std::strncpy(dst, src != nullptr ? src : "", kOsdTextChars);
    dst[kOsdTextChars] = '\0';
}

// Callers hold g_host_osd_shared.mu.
void expire_notice_locked(uint32_t now) {
    if (g_host_osd_shared.notice_active && expired(now, g_host_osd_shared.notice_expiry)) {
        g_host_osd_shared.notice_active = false;
        g_host_osd_shared.notice[0] = '\0';
        g_host_osd_shared.needs_clear = true;
        // A status hidden behind the notice, or the diagnostic lines, may still be showing and
        // have to be composed again without it.
        g_host_osd_shared.text_current = false;
    }
}

// Callers hold g_host_osd_shared.mu. True when the bar just expired.
bool expire_volume_locked(uint32_t now) {
    if (g_host_osd_shared.volume_active && expired(now, g_host_osd_shared.volume_expiry)) {
        g_host_osd_shared.volume_active = false;
        g_host_osd_shared.needs_clear = true;
        g_host_osd_shared.volume_current = false;
        return true;
    }
    return false;
}

// The caller holds the mutex and has already expired what is due; the flags are taken as they
// stand.
bool anything_shown_locked() {
    return g_host_osd_shared.notice_active || g_host_osd_shared.status_active ||
           g_host_osd_shared.diag_active || g_host_osd_shared.volume_active;
}

// The composed text: notice (or status), then the diagnostic lines.
void build_text_locked(char* text) {
    // A notice hides the status without erasing it, so the status comes back once the notice
    // expires.
    std::string_view head = g_host_osd_shared.notice_active   ? g_host_osd_shared.notice
                            : g_host_osd_shared.status_active ? g_host_osd_shared.status
                                                              : "";
    std::string out(head);
    // Newlines go only between parts that exist: with no head and only a second diagnostic line,
    // the text is that line alone, without blank lines above it.
    if (g_host_osd_shared.diag[0][0] != '\0' && !out.empty()) out += '\n';
    out += g_host_osd_shared.diag[0];
    if (g_host_osd_shared.diag[1][0] != '\0' &&
        (!out.empty() || g_host_osd_shared.diag[0][0] != '\0'))
        out += '\n';
    out += g_host_osd_shared.diag[1];
    const size_t n = std::min<size_t>(out.size(), kTextMaxChars);
    std::memcpy(text, out.data(), n);
    text[n] = '\0';
}

void draw_glyph(char32_t c, int line, int column) {
    const uint8_t* rows = host_osd_glyph(c);
    for (int gy = 0; gy < 8; ++gy)
        for (int gx = 0; gx < 8; ++gx) {
            // Bit 0 of a row is its leftmost pixel.
            if (!(rows[gy] & (1u << gx))) continue;
            const int x0 = kImagePad + kGlyphCell * column + 2 * gx;
            const int y0 = kImagePad + kGlyphCell * line + 2 * gy;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const int x = x0 + dx, y = y0 + dy;
                    // Coordinates cannot be negative, so only the right and bottom edges need a
                    // test.
                    if (x < g_host_osd_images.text_w && y < g_host_osd_images.text_h)
                        g_host_osd_images.text_image[y * g_host_osd_images.text_w + x] = kInk;
                }
        }
}

// Works in two passes, first measuring the text to size the image and then drawing into it. "AB",
// a newline and "C" give 2 lines and 2 columns, so an image of 40 by 40 pixels.
void compose_text(const char* text) {
    int lines = 0, longest = 0, column = 0;
    if (text[0] != '\0') {
        lines = 1;
        for (const char* p = text; *p;) {
            if (host_osd_next_char(&p) == '\n') {
                ++lines;
                // Lines past the third are still counted but no longer widen the image, since they
                // are not drawn.
                column = 0;
            } else if (lines <= kTextMaxLines) {
                ++column;
                longest = std::max(longest, std::min(column, kLineMaxColumns));
            }
        }
    }
    if (text[0] == '\0') {
        g_host_osd_images.text_w = kEmptyImageWidth;
        g_host_osd_images.text_h = kEmptyImageHeight;
    } else {
        g_host_osd_images.text_w =
            std::clamp(kGlyphCell * longest + 2 * kImagePad, 1, kImageMaxWidth);
        g_host_osd_images.text_h =
            std::min(kGlyphCell * std::min(lines, kTextMaxLines) + 2 * kImagePad, kImageMaxHeight);
    }
    std::fill_n(g_host_osd_images.text_image, g_host_osd_images.text_w * g_host_osd_images.text_h,
                kBackground);
    int line = 0;
    column = 0;
    for (const char* p = text; *p && line < kTextMaxLines;) {
        const char32_t c = host_osd_next_char(&p);
        if (c == '\n') {
            ++line;
            column = 0;
            continue;
        }
        // The column keeps counting past 64, so the rest of an overlong line is dropped until its
        // newline; nothing is wrapped.
        if (column < kLineMaxColumns) draw_glyph(c, line, column);
        ++column;
    }
}

void compose_volume(int pct) {
    for (int y = 0; y < kOsdVolumeHeight; ++y)
        for (int x = 0; x < kOsdVolumeWidth; ++x) {
            const bool border = x < kVolumeBorderPx || x >= kOsdVolumeWidth - kVolumeBorderPx ||
                                y < kVolumeBorderPx || y >= kOsdVolumeHeight - kVolumeBorderPx;
            g_host_osd_images.volume_image[y * kOsdVolumeWidth + x] =
                border ? kVolumeBorder : kBackground;
        }
    // Rounded to the nearest row: 50 percent gives (11600 + 50) / 100 = 116 rows, and 1 percent
    // gives 2.
    const int rows = (std::min(pct, kVolumeMax) * kVolumeFillRows + 50) / 100;
    // The lowest row inside the border; the fill grows upwards from here.
    const int bottom = kOsdVolumeHeight - kVolumeBorderPx - 1;
    for (int r = 0; r < rows; ++r)
        for (int x = kVolumeBorderPx; x < kOsdVolumeWidth - kVolumeBorderPx; ++x)
            g_host_osd_images.volume_image[(bottom - r) * kOsdVolumeWidth + x] = kInk;
}

} // namespace

const uint8_t* host_osd_glyph(char32_t code) {
    // Printable ASCII indexes the table directly and other characters are searched for. Unknown
    // ones get the question mark, so the result is never null.
    if (code >= kFirstGlyph && code <= kLastGlyph) return kHostOsdFont[code - kFirstGlyph];
    for (const HostOsdGlyph& g : kHostOsdExtraGlyphs)
        if (g.code == code) return g.rows;
    return kHostOsdFont['?' - kFirstGlyph];
}

char32_t host_osd_next_char(const char** text) {
    // A sequence is at most four bytes; the text ends at its NUL.
    char32_t code = 0;
    const size_t bytes =
        util_utf8_decode(std::string_view(*text, strnlen(*text, kUtf8MaxBytes)), &code);
    *text += bytes == 0 ? 1 : bytes;
    // An undecodable byte advances the text by one, so a loop over malformed text still ends.
    // Callers test for the NUL before each call, as the loops in compose_text do.
    return bytes == 0 ? kUnknownChar : code;
}

void host_osd_push(const char* text, int ms) {
    // An empty text is ignored and does not clear the current notice. A new notice replaces the
    // one showing, along with its remaining time.
    if (text == nullptr || text[0] == '\0') return;
    if (ms <= 0) ms = kDefaultMs;
    {
        std::lock_guard<std::mutex> lock(g_host_osd_shared.mu);
        copy_text(g_host_osd_shared.notice, text);
        g_host_osd_shared.notice_expiry = g_host_osd.clock() + static_cast<uint32_t>(ms);
        g_host_osd_shared.notice_active = true;
        g_host_osd_shared.text_current = false;
    }
    // Called after the lock is released: the mutex is not recursive, so an observer that calls
    // back into this code would otherwise deadlock. It receives the uncut text and the duration
    // after the default was applied.
    if (g_host_osd.push_observer != nullptr) g_host_osd.push_observer(text, ms);
}

void host_osd_set_status(const char* text) {
    std::lock_guard<std::mutex> lock(g_host_osd_shared.mu);
    const bool active = text != nullptr && text[0] != '\0';
    // Only the change from shown to hidden owes a clearing frame; clearing an empty status again
    // costs nothing.
    if (!active && g_host_osd_shared.status_active) g_host_osd_shared.needs_clear = true;
    copy_text(g_host_osd_shared.status, active ? text : "");
    g_host_osd_shared.status_active = active;
    g_host_osd_shared.text_current = false;
}

int host_osd_set_diagnostics(const char* line1, const char* line2) {
    std::lock_guard<std::mutex> lock(g_host_osd_shared.mu);
    char a[kOsdTextChars + 1], b[kOsdTextChars + 1];
    copy_text(a, line1);
    copy_text(b, line2);
    // Compares the copies already cut to length, so callers may send the same lines each frame
    // without causing a new image. The result 0 therefore means either unchanged or now empty, and
    // 1 means changed and visible.
    if (std::strcmp(a, g_host_osd_shared.diag[0]) == 0 &&
        std::strcmp(b, g_host_osd_shared.diag[1]) == 0)
        return 0;
    std::memcpy(g_host_osd_shared.diag[0], a, sizeof a);
    std::memcpy(g_host_osd_shared.diag[1], b, sizeof b);
    const bool active = a[0] != '\0' || b[0] != '\0';
    if (!active && g_host_osd_shared.diag_active) g_host_osd_shared.needs_clear = true;
    g_host_osd_shared.diag_active = active;
    g_host_osd_shared.text_current = false;
    return active ? 1 : 0;
}

uint32_t host_osd_show_volume(int pct, int ms) {
    if (ms <= 0) ms = kDefaultMs;
    std::lock_guard<std::mutex> lock(g_host_osd_shared.mu);
    g_host_osd_shared.volume_shown = std::clamp(pct, 0, kVolumeMax);
    // Each call restarts the timer, so the bar stays up while the volume keeps being changed.
    g_host_osd_shared.volume_expiry = g_host_osd.clock() + static_cast<uint32_t>(ms);
    g_host_osd_shared.volume_active = true;
    g_host_osd_shared.volume_current = false;
    return g_host_osd_shared.volume_expiry;
}

int host_volume_adjust(int delta) {
    // Saturates at both ends: 95 with a step of 10 becomes 100, and that value is stored, shown
    // and returned.
    const int v = std::clamp(host_volume_get() + delta, 0, kVolumeMax);
    host_volume_set(v);
    host_osd_show_volume(v, kVolumeShowMs);
    return v;
}

int host_osd_needs_present() {
    // The rewind and savestate overlays report their own needs, and are asked before the lock is
    // taken.
    if (psx_rewind_needs_present() || psx_savestate_menu_needs_present()) return 1;
    std::lock_guard<std::mutex> lock(g_host_osd_shared.mu);
    const uint32_t now = g_host_osd.clock();
    expire_notice_locked(now);
    if (g_host_osd_shared.notice_active || g_host_osd_shared.status_active ||
        g_host_osd_shared.diag_active)
        return 1;
    if (g_host_osd_shared.volume_active) {
        // Returns 1 even when the bar expires right here, since this is the frame that takes it
        // off the screen.
        expire_volume_locked(now);
        return 1;
    }
    return g_host_osd_shared.needs_clear ? 1 : 0;
}

// The pixels stay owned by this module and are overwritten by the next composition. With nothing
// to show, the outputs become null and zero and the result is 0. Output pointers may be null.
int host_osd_image(uint32_t** pixels, int* w, int* h) {
    char text[kTextMaxChars + 1];
    bool recompose = false;
    {
        std::lock_guard<std::mutex> lock(g_host_osd_shared.mu);
        expire_notice_locked(g_host_osd.clock());
        if (!(g_host_osd_shared.notice_active || g_host_osd_shared.status_active ||
              g_host_osd_shared.diag_active)) {
            if (pixels) *pixels = nullptr;
            if (w) *w = 0;
            if (h) *h = 0;
            return 0;
        }
        if (!g_host_osd_shared.text_current) {
            build_text_locked(text);
            // Marked current under the lock, before composing. A setter that runs meanwhile clears
            // the flag again and the next fetch recomposes; marking it afterwards would lose that
            // change.
            g_host_osd_shared.text_current = true;
            recompose = true;
        }
    }
    // Composes from the local copy without the lock, so drawing glyphs does not hold up threads
    // that set texts.
    if (recompose) compose_text(text);
    if (pixels) *pixels = g_host_osd_images.text_image;
    if (w) *w = g_host_osd_images.text_w;
    if (h) *h = g_host_osd_images.text_h;
    return 1;
}

int host_osd_volume_image(uint32_t** pixels, int* w, int* h) {
    int pct = 0;
    bool recompose = false;
    {
        std::lock_guard<std::mutex> lock(g_host_osd_shared.mu);
        expire_volume_locked(g_host_osd.clock());
        if (!g_host_osd_shared.volume_active) {
            if (pixels) *pixels = nullptr;
            if (w) *w = 0;
            if (h) *h = 0;
            return 0;
        }
        if (!g_host_osd_shared.volume_current) {
            // The level is copied out under the lock for the same reason as the text above.
            pct = g_host_osd_shared.volume_shown;
            g_host_osd_shared.volume_current = true;
            recompose = true;
        }
    }
    if (recompose) compose_volume(pct);
    if (pixels) *pixels = g_host_osd_images.volume_image;
    if (w) *w = kOsdVolumeWidth;
    if (h) *h = kOsdVolumeHeight;
    return 1;
}

void host_osd_present_done() {
    std::lock_guard<std::mutex> lock(g_host_osd_shared.mu);
    // The owed frame counts as delivered only when nothing was visible; while another item is
    // still showing, the request stays.
    if (!anything_shown_locked()) g_host_osd_shared.needs_clear = false;
}

int sdl_blit_argb(SDL_Renderer* renderer, OsdTextureSlot* slot, const uint32_t* pixels, int w,
                  int h, int x, int y, int dst_w, int dst_h) {
    if (renderer == nullptr || slot == nullptr || pixels == nullptr || w <= 0 || h <= 0) return 0;
    // The texture is kept in the slot and reused while size and renderer stay the same; a change
    // in either creates a new one.
    if (slot->texture == nullptr || slot->w != w || slot->h != h || slot->owner != renderer) {
        // A texture of another renderer belongs to it and is freed with it.
        if (slot->texture != nullptr && slot->owner == renderer) SDL_DestroyTexture(slot->texture);
        *slot = OsdTextureSlot{};
        SDL_Texture* t = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                           SDL_TEXTUREACCESS_STREAMING, w, h);
        // The slot was emptied above, so a failed creation is simply tried again on the next call.
        if (t == nullptr) return 0;
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        *slot = OsdTextureSlot{t, renderer, w, h};
    }
    void* dst = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(slot->texture, nullptr, &dst, &pitch) == 0) {
        for (int row = 0; row < h; ++row)
            std::memcpy(static_cast<uint8_t*>(dst) + static_cast<size_t>(row) * pitch,
                        pixels + static_cast<size_t>(row) * w, static_cast<size_t>(w) * 4);
        SDL_UnlockTexture(slot->texture);
    }
    // A destination size of zero or less means the image's own size.
    const SDL_FRect rect{static_cast<float>(x), static_cast<float>(y),
                         static_cast<float>(dst_w > 0 ? dst_w : w),
                         static_cast<float>(dst_h > 0 ? dst_h : h)};
    return SDL_RenderTexture(renderer, slot->texture, nullptr, &rect) ? 1 : 0;
}

void host_osd_draw_sdl(SDL_Renderer* renderer) {
    if (renderer == nullptr) return;
    int width = 0, height = 0;
    SDL_GetRenderLogicalPresentation(renderer, &width, &height, nullptr);
    // Without a logical presentation the size comes back as zero, so the real output size is used
    // for scale and position.
    if (width <= 0 || height <= 0) SDL_GetRenderOutputSize(renderer, &width, &height);
    const int s = osd_scale(height);
    const int m = osd_margin(s);
    uint32_t* px = nullptr;
    int w = 0, h = 0;
    if (host_osd_image(&px, &w, &h))
        sdl_blit_argb(renderer, &g_host_osd.slot_text, px, w, h, m, m, w * s, h * s);
    if (host_osd_volume_image(&px, &w, &h)) {
        const OsdRect r = osd_volume_rect(kOsdVolumeWidth, kOsdVolumeHeight,
                                          width > 0 ? width : kReferenceWidth, height, s);
        sdl_blit_argb(renderer, &g_host_osd.slot_volume, px, w, h, r.x, r.y, r.w, r.h);
    }
    // Settles the texts and the bar only; the rewind and menu overlays drawn below are not covered
    // by needs_clear.
    host_osd_present_done();
    if (psx_rewind_overlay_image(&px, &w, &h) && px != nullptr && w > 0 && h > 0) {
        const OsdRect r = osd_rewind_rect(h, width, height, psx_rewind_slide());
        sdl_blit_argb(renderer, &g_host_osd.slot_rewind, px, w, h, r.x, r.y, r.w, r.h);
    }
    // Drawn last so that it covers everything else, and stretched over the whole picture.
    if (psx_host_menu_overlay_image(&px, &w, &h) && px != nullptr && w > 0 && h > 0)
        sdl_blit_argb(renderer, &g_host_osd.slot_menu, px, w, h, 0, 0,
                      width > 0 ? width : kReferenceWidth,
                      height > 0 ? height : kOsdReferenceLines);
}

void host_osd_set_push_observer(void (*observer)(const char* text, int ms)) {
    g_host_osd.push_observer = observer;
}

void host_osd_set_clock(uint32_t (*now_ms)()) {
    // Expiry times already stored are read against the new clock, so a switch while something is
    // showing changes how long it stays.
    g_host_osd.clock = now_ms != nullptr ? now_ms : sdl_now_ms;
}

void host_osd_install_gl_overlay() {
    // Static because the renderer receives its address. The entries are positional and must follow
    // the field order of GlHostOverlay.
    static const GlHostOverlay kOverlay{
        host_osd_needs_present,   host_osd_image,        host_osd_volume_image,
        psx_rewind_overlay_image, psx_rewind_slide,      psx_host_menu_overlay_image,
        psx_host_hud_draw,        psx_host_overlay_draw, host_osd_present_done};
    gl_renderer_set_host_overlay(&kOverlay);
}

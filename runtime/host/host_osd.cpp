#include "host/host_osd.h"

#include "gl/gl_renderer.h"
#include "host/host_osd_layout.h"
#include "host/host_runtime_menu.h"
#include "host/host_services.h"
#include "platform/platform_sdl3.h"
#include "savestate/psx_rewind.h"
#include "savestate/savestate_menu.h"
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
constexpr int kTextMaxChars = 194;
constexpr int kTextMaxLines = 3;
constexpr int kLineMaxColumns = 64;
constexpr int kGlyphCell = 16; // an 8x8 glyph drawn 2x
constexpr int kImagePad = 4;
constexpr int kImageMaxWidth = 1032;
constexpr int kImageMaxHeight = 56;
constexpr int kEmptyImageWidth = 8;
constexpr int kEmptyImageHeight = 24;
constexpr uint32_t kBackground = 0xFF202020u;
constexpr uint32_t kInk = 0xFFFFFFFFu;
constexpr uint32_t kVolumeBorder = 0xFFE0E0E0u;
constexpr int kVolumeBorderPx = 4;
constexpr int kVolumeFillRows = 232;
constexpr char32_t kFirstGlyph = 32;
constexpr char32_t kLastGlyph = 126;
constexpr int kReferenceWidth = 640;
constexpr char32_t kUnknownChar = 0xFFFD;
constexpr size_t kUtf8MaxBytes = 4;

// The texts and their flags; the mutex also guards the composer's copy of them.
std::mutex s_mu;
char s_notice[kOsdTextChars + 1] = "";
uint32_t s_notice_expiry = 0;
bool s_notice_active = false;
char s_status[kOsdTextChars + 1] = "";
bool s_status_active = false;
char s_diag[2][kOsdTextChars + 1] = {"", ""};
bool s_diag_active = false;
int s_volume_shown = 0;
uint32_t s_volume_expiry = 0;
bool s_volume_active = false;
bool s_needs_clear = false;
bool s_text_current = false;
bool s_volume_current = false;

// Rebuilt only by the thread that fetches them.
uint32_t s_text_image[kImageMaxWidth * kImageMaxHeight];
int s_text_w = 0;
int s_text_h = 0;
uint32_t s_volume_image[kOsdVolumeWidth * kOsdVolumeHeight];

OsdTextureSlot s_slot_text;
OsdTextureSlot s_slot_volume;
OsdTextureSlot s_slot_rewind;
OsdTextureSlot s_slot_menu;

void (*s_push_observer)(const char*, int) = nullptr;

uint32_t sdl_now_ms() {
    return static_cast<uint32_t>(SDL_GetTicks());
}
uint32_t (*s_clock)() = sdl_now_ms;

bool expired(uint32_t now, uint32_t expiry) {
    return static_cast<int32_t>(now - expiry) >= 0;
}

void copy_text(char* dst, const char* src) {
    std::strncpy(dst, src != nullptr ? src : "", kOsdTextChars);
    dst[kOsdTextChars] = '\0';
}

// Callers hold s_mu.
void expire_notice_locked(uint32_t now) {
    if (s_notice_active && expired(now, s_notice_expiry)) {
        s_notice_active = false;
        s_notice[0] = '\0';
        s_needs_clear = true;
        s_text_current = false;
    }
}

// Callers hold s_mu. True when the bar just expired.
bool expire_volume_locked(uint32_t now) {
    if (s_volume_active && expired(now, s_volume_expiry)) {
        s_volume_active = false;
        s_needs_clear = true;
        s_volume_current = false;
        return true;
    }
    return false;
}

bool anything_shown_locked() {
    return s_notice_active || s_status_active || s_diag_active || s_volume_active;
}

// The composed text: notice (or status), then the diagnostic lines.
void build_text_locked(char* text) {
    std::string_view head = s_notice_active ? s_notice : s_status_active ? s_status : "";
    std::string out(head);
    if (s_diag[0][0] != '\0' && !out.empty()) out += '\n';
    out += s_diag[0];
    if (s_diag[1][0] != '\0' && (!out.empty() || s_diag[0][0] != '\0')) out += '\n';
    out += s_diag[1];
    const size_t n = std::min<size_t>(out.size(), kTextMaxChars);
    std::memcpy(text, out.data(), n);
    text[n] = '\0';
}

void draw_glyph(char32_t c, int line, int column) {
    const uint8_t* rows = host_osd_glyph(c);
    for (int gy = 0; gy < 8; ++gy)
        for (int gx = 0; gx < 8; ++gx) {
            if (!(rows[gy] & (1u << gx))) continue;
            const int x0 = kImagePad + kGlyphCell * column + 2 * gx;
            const int y0 = kImagePad + kGlyphCell * line + 2 * gy;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const int x = x0 + dx, y = y0 + dy;
                    if (x < s_text_w && y < s_text_h) s_text_image[y * s_text_w + x] = kInk;
                }
        }
}

void compose_text(const char* text) {
    int lines = 0, longest = 0, column = 0;
    if (text[0] != '\0') {
        lines = 1;
        for (const char* p = text; *p;) {
            if (host_osd_next_char(&p) == '\n') {
                ++lines;
                column = 0;
            } else if (lines <= kTextMaxLines) {
                ++column;
                longest = std::max(longest, std::min(column, kLineMaxColumns));
            }
        }
    }
    if (text[0] == '\0') {
        s_text_w = kEmptyImageWidth;
        s_text_h = kEmptyImageHeight;
    } else {
        s_text_w = std::clamp(kGlyphCell * longest + 2 * kImagePad, 1, kImageMaxWidth);
        s_text_h =
            std::min(kGlyphCell * std::min(lines, kTextMaxLines) + 2 * kImagePad, kImageMaxHeight);
    }
    std::fill_n(s_text_image, s_text_w * s_text_h, kBackground);
    int line = 0;
    column = 0;
    for (const char* p = text; *p && line < kTextMaxLines;) {
        const char32_t c = host_osd_next_char(&p);
        if (c == '\n') {
            ++line;
            column = 0;
            continue;
        }
        if (column < kLineMaxColumns) draw_glyph(c, line, column);
        ++column;
    }
}

void compose_volume(int pct) {
    for (int y = 0; y < kOsdVolumeHeight; ++y)
        for (int x = 0; x < kOsdVolumeWidth; ++x) {
            const bool border = x < kVolumeBorderPx || x >= kOsdVolumeWidth - kVolumeBorderPx ||
                                y < kVolumeBorderPx || y >= kOsdVolumeHeight - kVolumeBorderPx;
            s_volume_image[y * kOsdVolumeWidth + x] = border ? kVolumeBorder : kBackground;
        }
    const int rows = (std::min(pct, kVolumeMax) * kVolumeFillRows + 50) / 100;
    const int bottom = kOsdVolumeHeight - kVolumeBorderPx - 1;
    for (int r = 0; r < rows; ++r)
        for (int x = kVolumeBorderPx; x < kOsdVolumeWidth - kVolumeBorderPx; ++x)
            s_volume_image[(bottom - r) * kOsdVolumeWidth + x] = kInk;
}

} // namespace

const uint8_t* host_osd_glyph(char32_t code) {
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
    return bytes == 0 ? kUnknownChar : code;
}

void host_osd_push(const char* text, int ms) {
    if (text == nullptr || text[0] == '\0') return;
    if (ms <= 0) ms = kDefaultMs;
    {
        std::lock_guard<std::mutex> lock(s_mu);
        copy_text(s_notice, text);
        s_notice_expiry = s_clock() + static_cast<uint32_t>(ms);
        s_notice_active = true;
        s_text_current = false;
    }
    if (s_push_observer != nullptr) s_push_observer(text, ms);
}

void host_osd_set_status(const char* text) {
    std::lock_guard<std::mutex> lock(s_mu);
    const bool active = text != nullptr && text[0] != '\0';
    if (!active && s_status_active) s_needs_clear = true;
    copy_text(s_status, active ? text : "");
    s_status_active = active;
    s_text_current = false;
}

int host_osd_set_diagnostics(const char* line1, const char* line2) {
    std::lock_guard<std::mutex> lock(s_mu);
    char a[kOsdTextChars + 1], b[kOsdTextChars + 1];
    copy_text(a, line1);
    copy_text(b, line2);
    if (std::strcmp(a, s_diag[0]) == 0 && std::strcmp(b, s_diag[1]) == 0) return 0;
    std::memcpy(s_diag[0], a, sizeof a);
    std::memcpy(s_diag[1], b, sizeof b);
    const bool active = a[0] != '\0' || b[0] != '\0';
    if (!active && s_diag_active) s_needs_clear = true;
    s_diag_active = active;
    s_text_current = false;
    return active ? 1 : 0;
}

uint32_t host_osd_show_volume(int pct, int ms) {
    if (ms <= 0) ms = kDefaultMs;
    std::lock_guard<std::mutex> lock(s_mu);
    s_volume_shown = std::clamp(pct, 0, kVolumeMax);
    s_volume_expiry = s_clock() + static_cast<uint32_t>(ms);
    s_volume_active = true;
    s_volume_current = false;
    return s_volume_expiry;
}

int host_volume_adjust(int delta) {
    const int v = std::clamp(host_volume_get() + delta, 0, kVolumeMax);
    host_volume_set(v);
    host_osd_show_volume(v, kVolumeShowMs);
    return v;
}

int host_osd_needs_present() {
    if (psx_rewind_needs_present() || psx_savestate_menu_needs_present()) return 1;
    std::lock_guard<std::mutex> lock(s_mu);
    const uint32_t now = s_clock();
    expire_notice_locked(now);
    if (s_notice_active || s_status_active || s_diag_active) return 1;
    if (s_volume_active) {
        expire_volume_locked(now);
        return 1;
    }
    return s_needs_clear ? 1 : 0;
}

int host_osd_image(uint32_t** pixels, int* w, int* h) {
    char text[kTextMaxChars + 1];
    bool recompose = false;
    {
        std::lock_guard<std::mutex> lock(s_mu);
        expire_notice_locked(s_clock());
        if (!(s_notice_active || s_status_active || s_diag_active)) {
            if (pixels) *pixels = nullptr;
            if (w) *w = 0;
            if (h) *h = 0;
            return 0;
        }
        if (!s_text_current) {
            build_text_locked(text);
            s_text_current = true;
            recompose = true;
        }
    }
    if (recompose) compose_text(text);
    if (pixels) *pixels = s_text_image;
    if (w) *w = s_text_w;
    if (h) *h = s_text_h;
    return 1;
}

int host_osd_volume_image(uint32_t** pixels, int* w, int* h) {
    int pct = 0;
    bool recompose = false;
    {
        std::lock_guard<std::mutex> lock(s_mu);
        expire_volume_locked(s_clock());
        if (!s_volume_active) {
            if (pixels) *pixels = nullptr;
            if (w) *w = 0;
            if (h) *h = 0;
            return 0;
        }
        if (!s_volume_current) {
            pct = s_volume_shown;
            s_volume_current = true;
            recompose = true;
        }
    }
    if (recompose) compose_volume(pct);
    if (pixels) *pixels = s_volume_image;
    if (w) *w = kOsdVolumeWidth;
    if (h) *h = kOsdVolumeHeight;
    return 1;
}

void host_osd_present_done() {
    std::lock_guard<std::mutex> lock(s_mu);
    if (!anything_shown_locked()) s_needs_clear = false;
}

int sdl_blit_argb(SDL_Renderer* renderer, OsdTextureSlot* slot, const uint32_t* pixels, int w,
                  int h, int x, int y, int dst_w, int dst_h) {
    if (renderer == nullptr || slot == nullptr || pixels == nullptr || w <= 0 || h <= 0) return 0;
    if (slot->texture == nullptr || slot->w != w || slot->h != h || slot->owner != renderer) {
        // A texture of another renderer belongs to it and is freed with it.
        if (slot->texture != nullptr && slot->owner == renderer) SDL_DestroyTexture(slot->texture);
        *slot = OsdTextureSlot{};
        SDL_Texture* t = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                           SDL_TEXTUREACCESS_STREAMING, w, h);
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
    const SDL_FRect rect{static_cast<float>(x), static_cast<float>(y),
                         static_cast<float>(dst_w > 0 ? dst_w : w),
                         static_cast<float>(dst_h > 0 ? dst_h : h)};
    return SDL_RenderTexture(renderer, slot->texture, nullptr, &rect) ? 1 : 0;
}

void host_osd_draw_sdl(SDL_Renderer* renderer) {
    if (renderer == nullptr) return;
    int width = 0, height = 0;
    SDL_GetRenderLogicalPresentation(renderer, &width, &height, nullptr);
    if (width <= 0 || height <= 0) SDL_GetRenderOutputSize(renderer, &width, &height);
    const int s = osd_scale(height);
    const int m = osd_margin(s);
    uint32_t* px = nullptr;
    int w = 0, h = 0;
    if (host_osd_image(&px, &w, &h))
        sdl_blit_argb(renderer, &s_slot_text, px, w, h, m, m, w * s, h * s);
    if (host_osd_volume_image(&px, &w, &h)) {
        const OsdRect r = osd_volume_rect(kOsdVolumeWidth, kOsdVolumeHeight,
                                          width > 0 ? width : kReferenceWidth, height, s);
        sdl_blit_argb(renderer, &s_slot_volume, px, w, h, r.x, r.y, r.w, r.h);
    }
    host_osd_present_done();
    if (psx_rewind_overlay_image(&px, &w, &h) && px != nullptr && w > 0 && h > 0) {
        const OsdRect r = osd_rewind_rect(h, width, height, psx_rewind_slide());
        sdl_blit_argb(renderer, &s_slot_rewind, px, w, h, r.x, r.y, r.w, r.h);
    }
    if (psx_host_menu_overlay_image(&px, &w, &h) && px != nullptr && w > 0 && h > 0)
        sdl_blit_argb(renderer, &s_slot_menu, px, w, h, 0, 0, width > 0 ? width : kReferenceWidth,
                      height > 0 ? height : kOsdReferenceLines);
}

void host_osd_set_push_observer(void (*observer)(const char* text, int ms)) {
    s_push_observer = observer;
}

void host_osd_set_clock(uint32_t (*now_ms)()) {
    s_clock = now_ms != nullptr ? now_ms : sdl_now_ms;
}

void host_osd_install_gl_overlay() {
    static const GlHostOverlay kOverlay{
        host_osd_needs_present,   host_osd_image,        host_osd_volume_image,
        psx_rewind_overlay_image, psx_rewind_slide,      psx_host_menu_overlay_image,
        psx_host_hud_draw,        psx_host_overlay_draw, host_osd_present_done};
    gl_renderer_set_host_overlay(&kOverlay);
}

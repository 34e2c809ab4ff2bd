#include "host/host_smooth.h"

#include "host_base/host_session.h"
#include "platform/platform_switch_read.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr uint64_t kHashSeed = 0x14650FB0739D0383ull;
constexpr uint64_t kHashPrime = 0x100000001B3ull;
constexpr uint64_t kMaxSamples = 4096;
constexpr int kCutSampleChange = 320;
constexpr uint64_t kCutMeanChange = 360;
constexpr uint32_t kHalfMask = 0x7F7F7Fu;
constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint64_t kBlendMaxPixels = 0x50000; // 640 x 512

struct SmoothState {
    std::vector<uint32_t> prev;
    uint64_t hash = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t valid = 0;
    uint8_t repeat = 0;
    uint8_t printed = 0;
};

SmoothState g_smooth_60_state;

uint32_t average(uint32_t a, uint32_t b) {
    return (((a >> 1) & kHalfMask) + ((b >> 1) & kHalfMask)) | kOpaque;
}

uint64_t sample_stride(uint64_t n) {
    return std::max<uint64_t>(n / kMaxSamples, 1);
}

uint64_t image_hash(const uint32_t* px, uint64_t n) {
    uint64_t h = kHashSeed;
    for (uint64_t i = 0; i < n; i += sample_stride(n))
        h = (h ^ px[i]) * kHashPrime;
    return (h ^ n) * kHashPrime;
}

int channel_change(uint32_t a, uint32_t b) {
    int sum = 0;
    for (int shift = 0; shift < 24; shift += 8)
        sum +=
            std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
    return sum;
}

// More than three quarters of the samples changed a lot, and the mean change is large.
bool scene_cut(const uint32_t* px, const uint32_t* prev, uint64_t n) {
    uint64_t m = 0, c = 0, sum = 0;
    for (uint64_t i = 0; i < n; i += sample_stride(n)) {
        const int change = channel_change(px[i], prev[i]);
        ++m;
        if (change > kCutSampleChange) ++c;
        sum += static_cast<uint64_t>(change);
    }
    return 4 * c > 3 * m && sum > kCutMeanChange * m;
}

// The notice is printed once per run, so a reset keeps its flag.
void smooth_reset() {
    SmoothState& s = g_smooth_60_state;
    s.prev.clear();
    s.hash = 0;
    s.width = s.height = 0;
    s.valid = s.repeat = 0;
}

bool blend_enabled() {
    return fenwarp_switch::PSX_FRAME_BLEND();
}

} // namespace

void smooth_60_present(uint32_t* pixels, int width, int height, bool eligible) {
    SmoothState& s = g_smooth_60_state;
    const uint64_t n = width > 0 && height > 0 ? static_cast<uint64_t>(width) * height : 0;
    if (!eligible || g_host_session.smooth_60fps == 0 || n == 0 || pixels == nullptr) {
        smooth_60_reset_if_valid();
        return;
    }
    const uint64_t hash = image_hash(pixels, n);
    const auto w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
    if (s.valid == 0 || s.width != w || s.height != h) {
        s.prev.assign(pixels, pixels + n);
        s.hash = hash;
        s.width = w;
        s.height = h;
        s.valid = 1;
        s.repeat = 0;
        return;
    }
    if (hash == s.hash && std::equal(pixels, pixels + n, s.prev.begin())) {
        s.repeat = 1;
        return;
    }
    s.hash = hash;
    if (s.repeat == 0 || scene_cut(pixels, s.prev.data(), n)) {
        s.repeat = 0;
        s.prev.assign(pixels, pixels + n);
        return;
    }
    s.repeat = 0;
    for (uint64_t i = 0; i < n; ++i) {
        const uint32_t fresh = pixels[i];
        pixels[i] = average(fresh, s.prev[i]);
        s.prev[i] = fresh;
    }
    if (s.printed == 0) {
        s.printed = 1;
        std::printf("fenwarp: 60 FPS smoothing active (guest timing preserved)\n");
        std::fflush(stdout);
    }
}

int smooth_60_active() {
    return g_host_session.smooth_60fps != 0 ? 1 : 0;
}

void smooth_60_reset_if_valid() {
    if (g_smooth_60_state.valid != 0) smooth_reset();
}

void smooth_60_session_reset() {
    smooth_reset();
}

void frame_blend_apply(uint32_t* pixels, int width, int height) {
    static std::vector<uint32_t> prev_buf(kBlendMaxPixels);
    static uint64_t prev_px = 0;
    if (pixels == nullptr || width <= 0 || height <= 0 || !blend_enabled()) return;
    const uint64_t n = static_cast<uint64_t>(width) * height;
    if (n > kBlendMaxPixels) return;
    if (n != prev_px) {
        std::copy(pixels, pixels + n, prev_buf.begin());
        prev_px = n;
        return;
    }
    for (uint64_t i = 0; i < n; ++i) {
        const uint32_t current = pixels[i];
        pixels[i] = average(current, prev_buf[i]);
        prev_buf[i] = current;
    }
}

/*
 * Changes finished frames in place on the CPU, with each filter keeping a dense copy of one
 * earlier frame in its state. The blend averages a frame with the stored input before it. The
 * guard compares channel means with the previous input to spot flicker, and with the last output
 * to decide whether to limit; a limited output becomes the next reference. Both drop their history
 * when the frame size changes, and a failed allocation leaves the frame untouched with result 0.
 */
#include "gl/recomp_frame_filters.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kBytesPerPixel = 4;
constexpr int kColourChannels = 3;
constexpr int kDefaultLimit = 12;
constexpr int kMaxLimit = 255;
// Frames the guard keeps limiting after the input flickers (a large change, then one back).
constexpr int kFlickerHoldFrames = 45;
// A sustained change passes after this many limited frames in a row.
constexpr int kSustainedRun = 2;
// The means sample every second row and every fourth column.
constexpr int kMeanRowStep = 2, kMeanColumnStep = 4;
constexpr int kBlendShift = 8;
constexpr int kBlendScale = 1 << kBlendShift;
constexpr int kChannelBits = 8;
constexpr int kMaxBlendWeight = 255;

// The row size is computed in 64 bits so a huge width cannot wrap. A 640-pixel row needs a stride
// of at least 2560, and negative strides are refused.
bool frame_ok(const void* state, const uint32_t* pixels, int width, int height, int stride) {
    return state != nullptr && pixels != nullptr && width > 0 && height > 0 &&
           static_cast<int64_t>(stride) >= static_cast<int64_t>(width) * kBytesPerPixel;
}

uint32_t* row_of(uint32_t* pixels, int stride, int y) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pixels) +
                                       static_cast<int64_t>(stride) * y);
}

// Makes the buffer hold width x height pixels; false when it cannot grow (it is left as it was).
bool fit_buffer(uint32_t*& buffer, uint64_t& capacity, int width, int height) {
    const uint64_t need = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    // The buffer never shrinks, so going back to a smaller size needs no allocation. Old pixels
    // stay in it under the old layout, which is why callers clear their history flag on a size
    // change.
    if (buffer != nullptr && capacity >= need) return true;
    void* grown = std::realloc(buffer, need * sizeof(uint32_t));
    if (grown == nullptr) return false;
    buffer = static_cast<uint32_t*>(grown);
    capacity = need;
    return true;
}

// Per-byte mean of two pixels, rounding down, the alpha byte included.
uint32_t avg(uint32_t a, uint32_t b) {
    // Shared bits plus half of the differing bits; the mask drops the bit that the shift carries
    // in from the byte above. For bytes 5 and 8: 0 + (13 >> 1) = 6.
    return (a & b) + (((a ^ b) >> 1) & 0x7F7F7F7Fu);
}

void copy_in(uint32_t* dense, uint32_t* pixels, int width, int height, int stride) {
    for (int y = 0; y < height; ++y)
        std::memcpy(dense + static_cast<size_t>(y) * width, row_of(pixels, stride, y),
                    static_cast<size_t>(width) * sizeof(uint32_t));
}

int channel(uint32_t pixel, int ch) {
    return static_cast<int>(pixel >> (kChannelBits * ch) & 0xFFu);
}

// Channel means over the sampled pixels of a frame whose rows lie `stride` bytes apart.
void frame_means(const uint32_t* pixels, int width, int height, int64_t stride, int out[3]) {
    int64_t sum[kColourChannels] = {};
    int64_t n = 0;
    for (int y = 0; y < height; y += kMeanRowStep) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(
            reinterpret_cast<const uint8_t*>(pixels) + stride * y);
        for (int x = 0; x < width; x += kMeanColumnStep) {
            for (int ch = 0; ch < kColourChannels; ++ch)
                sum[ch] += channel(row[x], ch);
            ++n;
        }
    }
    if (n < 1) n = 1;
    for (int ch = 0; ch < kColourChannels; ++ch)
        out[ch] = static_cast<int>(sum[ch] / n);
}

// Shared body of both blend calls. With hold set, the stored frame is only read, so repeated calls
// blend against the same picture; without it, the frame passed in becomes the next previous one.
int blend_frame(FrameBlendState* s, uint32_t* pixels, int width, int height, int stride, int hold) {
    if (!frame_ok(s, pixels, width, height, stride)) return 0;
    if (s->previous == nullptr || s->width != static_cast<uint32_t>(width) ||
        s->height != static_cast<uint32_t>(height)) {
        if (!fit_buffer(s->previous, s->capacity, width, height)) return 0;
        s->width = static_cast<uint32_t>(width);
        s->height = static_cast<uint32_t>(height);
        // The stored picture has the old size and cannot be blended. A holding call stops here,
        // because it may not store a replacement.
        s->has_previous = 0;
        if (hold) return 0;
    }
    if (hold && !s->has_previous) return 0;
    const int blended = s->has_previous;
    if (!blended) {
        copy_in(s->previous, pixels, width, height, stride);
    } else {
        for (int y = 0; y < height; ++y) {
            uint32_t* row = row_of(pixels, stride, y);
            uint32_t* prev = s->previous + static_cast<size_t>(y) * width;
            for (int x = 0; x < width; ++x) {
                // Taken before the row is overwritten, so the unblended input is stored. Storing
                // the average instead would let older frames trail on.
                const uint32_t in = row[x];
                row[x] = avg(in, prev[x]);
                if (!hold) prev[x] = in;
            }
        }
    }
    s->has_previous = 1;
    return blended;
}

// Zero counts as negative here; the caller rules out a zero change first.
int sign_of(int v) {
    return v > 0 ? 1 : -1;
}

} // namespace

FrameBlendState* recomp_frame_blend_create() {
    // Zeroed memory is the valid empty state: no buffer, no capacity and no previous frame.
    return static_cast<FrameBlendState*>(std::calloc(1, sizeof(FrameBlendState)));
}

void recomp_frame_blend_destroy(FrameBlendState* state) {
    if (state == nullptr) return;
    std::free(state->previous);
    std::free(state);
}

void recomp_frame_blend_reset(FrameBlendState* state) {
    if (state != nullptr) state->has_previous = 0;
}

int recomp_frame_blend_apply(FrameBlendState* state, uint32_t* pixels, int width, int height,
                             int stride) {
    return blend_frame(state, pixels, width, height, stride, 0);
}

int recomp_frame_blend_apply_holding(FrameBlendState* state, uint32_t* pixels, int width,
                                     int height, int stride) {
    return blend_frame(state, pixels, width, height, stride, 1);
}

FlashGuardState* recomp_flash_guard_create() {
    auto* s = static_cast<FlashGuardState*>(std::calloc(1, sizeof(FlashGuardState)));
    if (s != nullptr) s->limit = kDefaultLimit;
    return s;
}

void recomp_flash_guard_destroy(FlashGuardState* state) {
    if (state == nullptr) return;
    std::free(state->reference);
    std::free(state);
}

void recomp_flash_guard_set_limit(FlashGuardState* state, int limit) {
    if (state == nullptr) return;
    // Negative limits become 0, which turns the guard off.
    state->limit = limit < 0 ? 0 : (limit > kMaxLimit ? kMaxLimit : limit);
}

int recomp_flash_guard_get_limit(const FlashGuardState* state) {
    return state ? state->limit : 0;
}

// Forgets the picture history but keeps the limit, the buffer and the running statistics. The
// stored means need no clearing, since they are read only once has_reference is set again.
void recomp_flash_guard_reset(FlashGuardState* state) {
    if (state == nullptr) return;
    state->has_reference = 0;
    state->limited_run = 0;
    state->polarity = 0;
    state->hold = 0;
}

int recomp_flash_guard_apply(FlashGuardState* s, uint32_t* pixels, int width, int height,
                             int stride) {
    if (!frame_ok(s, pixels, width, height, stride) || s->limit == 0) return 0;
    if (s->reference == nullptr || s->width != static_cast<uint32_t>(width) ||
        s->height != static_cast<uint32_t>(height)) {
        if (!fit_buffer(s->reference, s->capacity, width, height)) return 0;
        s->width = static_cast<uint32_t>(width);
        s->height = static_cast<uint32_t>(height);
        recomp_flash_guard_reset(s);
    }
    ++s->frames;
    int mean[kColourChannels];
    frame_means(pixels, width, height, stride, mean);

    if (s->has_reference) {
        int delta = 0, change = 0;
        for (int ch = 0; ch < kColourChannels; ++ch) {
            // Measured against the previous input, not the limited output, so flicker is still
            // seen at full strength while the guard is damping it.
            const int d = mean[ch] - s->input_mean[ch];
            delta = std::max(delta, std::abs(d));
            change += d;
        }
        s->max_delta = std::max(s->max_delta, delta);
        // Channels that cancel out give no direction: changes of +20, -20 and 0 reach a limit of
        // 12 but leave the polarity alone.
        if (delta >= s->limit && change != 0) {
            const int p = sign_of(change);
            if (s->polarity != 0 && s->polarity != p) {
                // Counted only when no hold is running, so a continuing flicker counts once, while
                // each further reversal renews the hold.
                if (s->hold == 0) ++s->reversals;
                s->hold = kFlickerHoldFrames;
            }
            s->polarity = p;
        }
    }
    // Also runs in the frame that starts a hold, so the test further down sees 44 rather than 45.
    if (s->hold > 0) --s->hold;
    std::memcpy(s->input_mean, mean, sizeof mean);

    const auto accept = [&] {
        copy_in(s->reference, pixels, width, height, stride);
        std::memcpy(s->ref_mean, mean, sizeof mean);
        s->limited_run = 0;
    };
    // The first frame has nothing to be compared with, so it passes unchanged and becomes the
    // reference.
    if (!s->has_reference) {
        accept();
        s->has_reference = 1;
        return 0;
    }
    int ref_delta = 0;
    for (int ch = 0; ch < kColourChannels; ++ch)
        ref_delta = std::max(ref_delta, std::abs(mean[ch] - s->ref_mean[ch]));
    // With limit 12, a flat grey going from 20 to 120 and staying there is shown as 31, then 42,
    // and the third frame passes at 120. During a flicker hold the run length does not count, and
    // limiting goes on until the mean comes within the limit.
    if (ref_delta <= s->limit || (s->limited_run >= kSustainedRun && s->hold == 0)) {
        accept();
        return 0;
    }

    // Share of the difference to let through, in 256ths. The reference difference exceeds the
    // limit here, so it is not zero and the quotient stays below 256: limit 12 and difference 100
    // give 30.
    int k = s->limit * kBlendScale / ref_delta;
    if (k < 2) k = 1;
    if (k > kMaxBlendWeight) k = kMaxBlendWeight;
    for (int y = 0; y < height; ++y) {
        uint32_t* row = row_of(pixels, stride, y);
        uint32_t* ref = s->reference + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            // Alpha comes from the new frame unlimited.
            uint32_t out = row[x] & 0xFF000000u;
            for (int ch = 0; ch < kColourChannels; ++ch) {
                const int r = channel(ref[x], ch);
                // Arithmetic shift: the floor of the scaled difference, negative ones included.
                const int v = r + ((k * (channel(row[x], ch) - r)) >> kBlendShift);
                // The weight is below 256, so the value lies between the reference and the input
                // and cannot spill into the neighbouring channel.
                out |= static_cast<uint32_t>(v) << (kChannelBits * ch);
            }
            row[x] = out;
            // The next frame is measured from what was shown, so successive limited frames move
            // step by step towards the input.
            ref[x] = out;
        }
    }
    // Measured again from the result, because per-pixel rounding makes it differ from a computed
    // mean. The reference is dense, hence the stride of width times 4.
    frame_means(s->reference, width, height, static_cast<int64_t>(width) * kBytesPerPixel,
                s->ref_mean);
    ++s->limited_run;
    ++s->limited;
    return 1;
}

void recomp_flash_guard_get_stats(const FlashGuardState* state, FlashGuardStats* out) {
    if (out == nullptr) return;
    *out = FlashGuardStats{};
    if (state == nullptr) return;
    out->frames = state->frames;
    out->limited = state->limited;
    out->reversals = state->reversals;
    out->max_delta = state->max_delta;
    out->hold_active = state->hold > 0 ? 1 : 0;
}

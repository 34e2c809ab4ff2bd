// Rate-adaptive resampling buffer.
#include "psx/spu/rab.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

namespace {

double fill_frames(const RabState* s) {
    return std::max(0.0, static_cast<double>(s->written) - s->read_pos);
}

int64_t wrap(int64_t i, int64_t capacity) {
    int64_t m = i % capacity;
    return m < 0 ? m + capacity : m;
}

void build_filter(RabState* s) {
    const RabConfig& c = s->config;
    const double pi = std::numbers::pi;
    const double half = s->half;
    const double fc = 0.92 * std::min(1.0, c.output_rate / c.input_rate);
    for (int32_t i = 0; i < c.phases; ++i) {
        float* row = s->table + static_cast<size_t>(i) * c.taps;
        double sum = 0;
        for (int32_t k = 0; k < c.taps; ++k) {
            const double x = (k - half + 1) - static_cast<double>(i) / c.phases;
            const double r = x / half;
            const double w = std::fabs(r) < 1 ? 0.42 - 0.5 * std::cos(pi * (r + 1)) +
                                                    0.08 * std::cos(2 * pi * (r + 1))
                                              : 0.0;
            const double sinc =
                std::fabs(x * fc) < 1e-9 ? 1.0 : std::sin(pi * x * fc) / (pi * x * fc);
            row[k] = static_cast<float>(w * sinc * fc);
            sum += row[k];
        }
        if (sum > 1e-12)
            for (int32_t k = 0; k < c.taps; ++k)
                row[k] = static_cast<float>(row[k] / sum);
    }
}

} // namespace

void rab_config_defaults(RabConfig* c) {
    if (c == nullptr) return;
    *c = RabConfig{2, 48000.0, 48000.0, 32, 512, 180.0, 280.0, 0.02, 0.0, 0.005, 75.0, 0.75, 1.0};
}

int rab_init(RabState* s, const RabConfig* c) {
    if (s == nullptr || c == nullptr) return 1;
    if (c->channels != 1 && c->channels != 2) return 2;
    if (c->taps < 4 || c->taps % 2 != 0) return 3;
    if (c->phases < 16) return 4;
    if (!(c->input_rate > 0) || !(c->output_rate > 0)) return 5;
    std::memset(s, 0, sizeof(*s));
    s->config = *c;
    s->half = c->taps / 2;
    s->table = static_cast<float*>(
        std::calloc(static_cast<size_t>(c->phases) * static_cast<size_t>(c->taps), sizeof(float)));
    if (s->table == nullptr) return 6;
    build_filter(s);
    s->capacity = static_cast<int64_t>(std::floor(
                      std::max(c->target_ms + 40, c->capacity_floor_ms) * c->input_rate / 1000)) +
                  c->taps + 2;
    s->ring = static_cast<float*>(std::calloc(
        static_cast<size_t>(s->capacity) * static_cast<size_t>(c->channels), sizeof(float)));
    if (s->ring == nullptr) {
        std::free(s->table);
        s->table = nullptr;
        return 7;
    }
    s->read_pos = s->half - 1;
    s->step = c->input_rate / c->output_rate;
    return 0;
}

void rab_free(RabState* s) {
    if (s == nullptr) return;
    std::free(s->table);
    std::free(s->ring);
    s->table = nullptr;
    s->ring = nullptr;
}

void rab_push(RabState* s, const int16_t* frames, int count) {
    if (s == nullptr || s->ring == nullptr || frames == nullptr || count <= 0) return;
    const int32_t ch = s->config.channels;
    for (int i = 0; i < count; ++i) {
        if (static_cast<double>(s->written) - s->read_pos >= static_cast<double>(s->capacity - 1)) {
            s->read_pos += 1;
            s->stats.overflow_frames += 1;
        }
        float* slot =
            s->ring + static_cast<size_t>(s->written % static_cast<uint64_t>(s->capacity)) * ch;
        for (int32_t c = 0; c < ch; ++c) {
            float x = frames[i * ch + c] / 32768.0f;
            if (s->xfade_left > 0) {
                const float held = s->xfade_from[c];
                x = held + (x - held) * (1.0f - static_cast<float>(s->xfade_left) / s->xfade_len);
            }
            slot[c] = x;
        }
        if (s->xfade_left > 0) s->xfade_left -= 1;
        s->written += 1;
    }
    s->stats.frames_pushed += static_cast<uint64_t>(count);
}

int rab_pull(RabState* s, int16_t* out, int count) {
    if (s == nullptr || out == nullptr || count <= 0) return 0;
    const RabConfig& c = s->config;
    const int32_t ch = c.channels;
    const double fill_ms = fill_frames(s) * 1000.0 / c.input_rate;
    s->stats.fill_ms = fill_ms;
    if (!s->running && fill_ms >= c.target_ms) s->running = 1;

    const double dt = std::clamp(count * 1000.0 / c.output_rate, 0.1, 100.0);
    double error = 0;
    if (!(c.target_ms - c.deadband_ms < fill_ms && fill_ms < c.target_ms + c.deadband_ms))
        error = (fill_ms - c.target_ms) / c.target_ms;
    s->smoothed_error += (error - s->smoothed_error) * dt / (c.error_smoothing_ms + dt);
    const double limit = c.correction_limit;
    const double u = c.proportional_gain * s->smoothed_error + s->integral;
    if ((u >= -limit && u <= limit) || (u > limit && s->smoothed_error < 0) ||
        (u < -limit && s->smoothed_error > 0)) {
        s->integral += s->smoothed_error * c.integral_gain * dt / 1000.0;
        s->integral = std::clamp(s->integral, -limit, limit);
    }
    const double wanted = std::clamp(u, -limit, limit);
    const double max_move = c.slew_limit / 100.0 * dt / 1000.0;
    s->correction += std::clamp(wanted - s->correction, -max_move, max_move);
    s->step = (c.input_rate / c.output_rate) * (1 + s->correction);
    s->stats.correction = s->correction;

    const double gain_step = 1.0 / (c.output_rate * 0.003);
    const int64_t written = static_cast<int64_t>(s->written);
    for (int f = 0; f < count; ++f) {
        const int64_t base = static_cast<int64_t>(std::floor(s->read_pos));
        if (s->running && base + s->half < written && base - s->half >= -1) {
            const int32_t phase =
                std::min(static_cast<int32_t>(c.phases * (s->read_pos - base)), c.phases - 1);
            const float* row = s->table + static_cast<size_t>(phase) * c.taps;
            for (int32_t k = 0; k < ch; ++k) {
                float acc = 0;
                for (int32_t t = 0; t < c.taps; ++t)
                    acc += row[t] * s->ring[wrap(base - s->half + 1 + t, s->capacity) * ch + k];
                s->last_out[k] = acc;
            }
            s->read_pos += s->step;
            s->gain = std::min(1.0, s->gain + gain_step);
        } else {
            if (s->running && base + s->half >= written) {
                s->stats.underruns += 1;
                s->running = 0;
            }
            s->gain = std::max(0.0, s->gain - gain_step);
        }
        for (int32_t k = 0; k < ch; ++k) {
            const double v = std::clamp(s->last_out[k] * s->gain * 32768.0, -32768.0, 32767.0);
            out[f * ch + k] = static_cast<int16_t>(std::lrint(v));
        }
    }
    s->stats.frames_pulled += static_cast<uint64_t>(count);
    return count;
}

double rab_resume_after_sink(RabState* s) {
    if (s == nullptr) return 0;
    const int64_t base = static_cast<int64_t>(std::floor(s->read_pos));
    s->xfade_left = 0;
    s->xfade_len = 0;
    if (s->running && base + s->half < static_cast<int64_t>(s->written)) {
        if (s->written > 0 && s->ring != nullptr) {
            const int32_t ch = s->config.channels;
            const float* last =
                s->ring +
                static_cast<size_t>((s->written - 1) % static_cast<uint64_t>(s->capacity)) * ch;
            for (int32_t k = 0; k < ch; ++k)
                s->xfade_from[k] = last[k];
            const int32_t len = std::max(1, static_cast<int32_t>(s->config.input_rate * 0.003));
            s->xfade_len = len;
            s->xfade_left = len;
        }
    } else {
        s->running = 0;
    }
    s->smoothed_error = 0;
    s->correction = 0;
    s->integral = 0;
    s->step = s->config.input_rate / s->config.output_rate;
    return s->step;
}

double rab_fill_ms(const RabState* s) {
    if (s == nullptr) return 0;
    return fill_frames(s) * 1000.0 / s->config.input_rate;
}

void rab_get_stats(const RabState* s, RabStats* stats) {
    if (s == nullptr || stats == nullptr) return;
    *stats = s->stats;
}

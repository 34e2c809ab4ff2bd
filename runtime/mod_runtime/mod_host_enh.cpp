/*
 * Gathers the picture, sound and rewind enhancements that mods ask for, and turns option texts
 * into the numbers such requests carry. The request calls only store values in one global record
 * and, for most groups, raise a flag that the group was asked for. The host copies the record out
 * with psx_host_enh_requests, and the apply calls run a callback the host installed earlier. The
 * parsers do not touch that record and give a fixed fallback for text they do not know. The
 * requested line count and the audio sync settings live beside the record and have their own
 * resets.
 */
#include "mods/api/mod_host_enh.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <strings.h>

namespace {

constexpr int kAudioSyncDefaultTarget = 70;
constexpr int kAudioSyncMin = 20;
constexpr int kAudioSyncMax = 180;
constexpr int kAudioSyncStep = 5;

// The enhancement requests mods made, their appliers and the audio sync choice.
struct ModHostEnhState {
    // The only field that psx_host_enh_reset clears; the appliers and the settings below outlive
    // it.
    PsxHostEnhRequests req{};
    void (*applier)() = nullptr;
    int (*resolution_applier)() = nullptr;
    // 0 means that no height is requested.
    unsigned requested_lines = 0;

    int audio_sync_enabled = 0;
    int audio_sync_target = kAudioSyncDefaultTarget;
    int audio_sync_diagnostics = 0;
};
ModHostEnhState g_mod_host_enh{};

constexpr unsigned kMinRequestedLines = 120;
constexpr unsigned kMaxRequestedLines = 8192;
constexpr int kStrengthDefault = 50;
constexpr int kRewindDepthDefault = 50;
constexpr int kRewindIntervalDefault = 15;
constexpr int kResolutionFallback = -104; // the "4x" preset
// Bounds for a height written as text in psx_host_enh_parse_resolution_min. They are wider than
// the range psx_mod_set_internal_resolution takes.
constexpr long kMinLines = 2;
constexpr long kMaxLines = 8640;
constexpr double kMinSupersample = 1.0;
constexpr double kMaxSupersample = 4.0;
constexpr double kMilli = 1000.0;

struct Preset {
    const char* name;
    int value;
};

// "1x" to "32x" are -(100 + N); the rest name a mode or an output height.
const Preset* presets(int& count) {
    // Room for exactly 32 scale names and 9 words; another word needs a larger array.
    static Preset table[41];
    // Static because the table keeps pointers to these texts. Four characters hold the longest,
    // "32x", with its terminator.
    static char names[32][4];
    static int n = 0;
    // n is also the mark that the table is built, so the filling runs on the first call only.
    if (n == 0) {
        for (int i = 1; i <= 32; ++i) {
            std::snprintf(names[i - 1], sizeof names[i - 1], "%dx", i);
            table[n++] = {names[i - 1], -(100 + i)};
        }
        for (const Preset p : {Preset{"native", 1}, Preset{"720p", 720}, Preset{"1080p", 1080},
                               Preset{"1440p", 1440}, Preset{"4k", 2160}, Preset{"5k", 2880},
                               Preset{"8k", 4320}, Preset{"display", -1}, Preset{"auto", -2}})
            table[n++] = p;
    }
    count = n;
    return table;
}

// A whole-text base-10 integer (leading blanks and a sign allowed).
bool whole_integer(const char* text, long& out) {
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    // strtol reports overflow through errno and does not clear it on success, so an older error
    // would otherwise refuse a good number.
    errno = 0;
    // Written even when the text is then refused, so callers must test the return value first. "
    // 50" is accepted, "50 " is not, because parsing stops at the blank.
    out = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0';
}

// Compares exactly, including case. Null or unknown text gives the caller's fallback.
int lookup(const char* text, std::initializer_list<Preset> words, int otherwise) {
    if (text == nullptr) return otherwise;
    for (const Preset& w : words)
        if (std::strcmp(text, w.name) == 0) return w.value;
    return otherwise;
}

} // namespace

// Also clears the request flags, so no group counts as asked for until its request call runs
// again.
void psx_host_enh_reset() {
    std::memset(&g_mod_host_enh.req, 0, sizeof g_mod_host_enh.req);
}

void psx_host_enh_request_crt(int screen_kind, int scanlines, int strength) {
    g_mod_host_enh.req.crt_requested = 1;
    g_mod_host_enh.req.screen_kind = screen_kind;
    g_mod_host_enh.req.scanlines = scanlines;
    g_mod_host_enh.req.scanline_strength = strength;
}

void psx_host_enh_request_image(int smoothing, int texture_filter, int fmv_filter) {
    g_mod_host_enh.req.image_requested = 1;
    g_mod_host_enh.req.smoothing = smoothing;
    g_mod_host_enh.req.texture_filter = texture_filter;
    g_mod_host_enh.req.fmv_filter = fmv_filter;
    // Each image request sets dithering back to unset, so psx_host_enh_request_image_dithering has
    // to be called after it to have an effect.
    g_mod_host_enh.req.dithering = -1;
}

// Stores 0, 1 or 2 and turns other values into -1. The return value shows what was kept. It does
// not raise image_requested.
int psx_host_enh_request_image_dithering(int value) {
    g_mod_host_enh.req.dithering = value >= 0 && value <= 2 ? value : -1;
    return g_mod_host_enh.req.dithering;
}

void psx_host_enh_request_audio() {
    g_mod_host_enh.req.audio_requested = 1;
}

void psx_host_enh_request_rewind(int depth, int interval) {
    g_mod_host_enh.req.rewind_requested = 1;
    g_mod_host_enh.req.rewind_depth = depth;
    g_mod_host_enh.req.rewind_interval = interval;
}

void psx_host_enh_request_resolution(int value) {
    g_mod_host_enh.req.resolution_requested = 1;
    g_mod_host_enh.req.resolution = value;
}

// Raises no flag of its own; resolution_requested is set only by psx_host_enh_request_resolution.
// The supersample factor is in thousandths, so 1500 stands for 1.5.
void psx_host_enh_request_resolution_options(int minimum, int supersample_milli, int dynamic) {
    g_mod_host_enh.req.resolution_minimum = minimum;
    g_mod_host_enh.req.supersample_milli = supersample_milli;
    g_mod_host_enh.req.dynamic_resolution = dynamic;
}

void psx_host_enh_request_post(int aa, int bloom, int bloom_strength, int shader,
                               const char* path) {
    g_mod_host_enh.req.post_requested = 1;
    g_mod_host_enh.req.post_aa = aa;
    g_mod_host_enh.req.bloom = bloom;
    g_mod_host_enh.req.bloom_strength = bloom_strength;
    g_mod_host_enh.req.shader = shader;
    // The buffer is zeroed first and the copy stops one byte short of its size, so the path is
    // terminated even when it is cut. A null path leaves it empty.
    std::memset(g_mod_host_enh.req.shader_path, 0, sizeof g_mod_host_enh.req.shader_path);
    if (path != nullptr)
        std::strncpy(g_mod_host_enh.req.shader_path, path,
                     sizeof g_mod_host_enh.req.shader_path - 1);
}

// The destination must have room for a whole PsxHostEnhRequests; the void pointer lets no compiler
// check that.
void psx_host_enh_requests(void* destination) {
    if (destination != nullptr)
        std::memcpy(destination, &g_mod_host_enh.req, sizeof g_mod_host_enh.req);
}

void psx_host_enh_set_live_applier(void (*applier)()) {
    g_mod_host_enh.applier = applier;
}

void psx_host_enh_set_resolution_applier(int (*applier)()) {
    g_mod_host_enh.resolution_applier = applier;
}

// 1 says only that an applier was installed and called, not that the change succeeded.
int psx_host_enh_apply_live() {
    if (g_mod_host_enh.applier == nullptr) return 0;
    g_mod_host_enh.applier();
    return 1;
}

// 0 covers both a missing applier and one that reported failure.
int psx_host_enh_apply_resolution_live() {
    return g_mod_host_enh.resolution_applier != nullptr && g_mod_host_enh.resolution_applier() != 0
               ? 1
               : 0;
}

int psx_host_enh_parse_screen_kind(const char* text) {
    return lookup(text, {{"raw", 0}, {"crt", 1}, {"composite", 2}, {"trinitron", 3}}, -1);
}

int psx_host_enh_parse_tristate(const char* text) {
    return lookup(text, {{"on", 1}, {"off", 0}}, -1);
}

// Bad text and numbers outside 1 to 100 are not told apart: "0", "101" and "abc" each give 50.
int psx_host_enh_parse_strength(const char* text) {
    long value = 0;
    return whole_integer(text, value) && value >= 1 && value <= 100 ? static_cast<int>(value)
                                                                    : kStrengthDefault;
}

int psx_host_enh_parse_smoothing(const char* text) {
    return lookup(text, {{"smooth", 1}, {"sharp", 0}}, -1);
}

int psx_host_enh_parse_dithering(const char* text) {
    return lookup(text, {{"off", 0}, {"native", 1}, {"fine", 2}}, -1);
}

// The value 2 has no word here, while the FMV filter uses it for "sharp"; the two number sets are
// not interchangeable.
int psx_host_enh_parse_texture_filter(const char* text) {
    return lookup(text, {{"nearest", 0}, {"bilinear", 1}, {"xbr", 3}}, -1);
}

int psx_host_enh_parse_fmv_filter(const char* text) {
    return lookup(text, {{"nearest", 0}, {"bilinear", 1}, {"sharp", 2}, {"bicubic", 3}}, -1);
}

int psx_host_enh_parse_rewind_depth(const char* text) {
    long value = 0;
    if (!whole_integer(text, value)) return kRewindDepthDefault;
    return value == 50 || value == 100 || value == 150 || value == 200 ? static_cast<int>(value)
                                                                       : kRewindDepthDefault;
}

// Takes only the four listed intervals. "15" is not among them, yet it gives 15 through the
// default.
int psx_host_enh_parse_rewind_interval(const char* text) {
    long value = 0;
    if (!whole_integer(text, value)) return kRewindIntervalDefault;
    return value == 1 || value == 4 || value == 8 || value == 12 ? static_cast<int>(value)
                                                                 : kRewindIntervalDefault;
}

// "default" gives 0, which is distinct from the fallback for null or unknown text. "4x" gives -104
// and "1080p" gives 1080, but a bare "1080" is not a preset and falls back to -104.
int psx_host_enh_parse_internal_resolution(const char* text) {
    if (text == nullptr) return kResolutionFallback;
    if (std::strcmp(text, "default") == 0) return 0;
    int count = 0;
    const Preset* table = presets(count);
    for (int i = 0; i < count; ++i)
        if (std::strcmp(text, table[i].name) == 0) return table[i].value;
    return kResolutionFallback;
}

// Here 0 means no minimum, the answer for "auto" and for bad text. Names match in any case, so
// "2X" gives -102; a plain height such as "900" gives 900, and "1" gives 0 because it is below
// kMinLines.
int psx_host_enh_parse_resolution_min(const char* text) {
    if (text == nullptr || *text == '\0') return 0;
    int count = 0;
    const Preset* table = presets(count);
    for (int i = 0; i < count; ++i)
        if (strcasecmp(text, table[i].name) == 0)
            return std::strcmp(table[i].name, "auto") == 0 ? 0 : table[i].value;
    // Refuses signs and blanks, which whole_integer would let through, so "+720" gives 0. A run of
    // digits too long for a long is caught below by the errno test.
    for (const char* p = text; *p; ++p)
        if (*p < '0' || *p > '9') return 0;
    long value = 0;
    if (!whole_integer(text, value)) return 0;
    return value >= kMinLines && value <= kMaxLines ? static_cast<int>(value) : 0;
}

// Returns the factor in thousandths, "1.5" as 1500, or 0 for text that is no number or lies
// outside 1.0 to 4.0.
int psx_host_enh_parse_supersample(const char* text) {
    if (text == nullptr || *text == '\0') return 0;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text, &end);
    // strtod also reads "inf", "nan" and hexadecimal: only a plain decimal number counts.
    for (const char* p = text; *p; ++p)
        if (std::strchr("0123456789+-.eE", *p) == nullptr) return 0;
    if (errno != 0 || end == text || *end != '\0') return 0;
    if (!(value >= kMinSupersample && value <= kMaxSupersample)) return 0;
    // Rounds to the nearest whole number: the product can land just below it in binary, and a bare
    // cast would then lose 1.
    return static_cast<int>(std::floor(value * kMilli + 0.5));
}

int psx_host_enh_parse_post_aa(const char* text) {
    return lookup(text, {{"off", 0}, {"fxaa", 1}, {"fxaa_hq", 2}}, -1);
}

// 0 withdraws the request. A height outside 120 to 8192 is refused and the earlier request stays.
int psx_mod_set_internal_resolution(unsigned lines) {
    if (lines != 0 && (lines < kMinRequestedLines || lines > kMaxRequestedLines)) return 0;
    g_mod_host_enh.requested_lines = lines;
    return 1;
}

unsigned psx_mod_internal_resolution_request() {
    return g_mod_host_enh.requested_lines;
}

void psx_mod_internal_resolution_reset() {
    g_mod_host_enh.requested_lines = 0;
}

// Switching off also restores the default target and clears diagnostics. A target set while sync
// is off survives switching on, but not the next switching off.
void psx_audio_sync_set_enabled(int on) {
    g_mod_host_enh.audio_sync_enabled = on ? 1 : 0;
    if (!on) {
        g_mod_host_enh.audio_sync_target = kAudioSyncDefaultTarget;
        g_mod_host_enh.audio_sync_diagnostics = 0;
    }
}

int psx_audio_sync_enabled() {
    return g_mod_host_enh.audio_sync_enabled;
}

// Takes 20 to 180 in steps of 5: 75 is stored, while 72 is refused and the old target stays.
int psx_audio_sync_set_target(int ms) {
    if (ms < kAudioSyncMin || ms > kAudioSyncMax || ms % kAudioSyncStep != 0) return 0;
    g_mod_host_enh.audio_sync_target = ms;
    return 1;
}

// While sync is off the caller gets its own default back, even if a target is stored.
int psx_audio_sync_target(int default_ms) {
    return g_mod_host_enh.audio_sync_enabled ? g_mod_host_enh.audio_sync_target : default_ms;
}

// Returns the stored choice. psx_audio_sync_diagnostics also requires sync to be on, so it can
// answer 0 after this returned 1.
int psx_audio_sync_set_diagnostics(int on) {
    g_mod_host_enh.audio_sync_diagnostics = on ? 1 : 0;
    return g_mod_host_enh.audio_sync_diagnostics;
}

int psx_audio_sync_diagnostics() {
    return g_mod_host_enh.audio_sync_diagnostics && g_mod_host_enh.audio_sync_enabled ? 1 : 0;
}

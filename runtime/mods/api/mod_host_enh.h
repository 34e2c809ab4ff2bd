// Host enhancement requests: the block the built-in plugins fill at activation (CRT look, image
// filtering, rewind, internal resolution, post-processing ...) and the host reads when it sets up
// the session or an option changes live; the vocabularies that turn option text into codes; the
// plugin interface's internal-resolution request and the audio-sync settings.
#pragma once

#include <cstdint>

// Counts the terminator, so a path of at most 4,095 characters fits.
constexpr int kHostEnhShaderPathBytes = 4096;

// The block holds 23 int32_t fields, 92 bytes, then the path inline, 4,188 bytes in all and no
// pointers, so a plain copy is complete. The fields have no initialisers: a block declared locally
// holds indeterminate values until filled. Each *_requested flag stands apart from its group's
// settings, so a setting of 0 can be told from no request.
struct PsxHostEnhRequests {
    int32_t crt_requested;
    int32_t screen_kind;
    int32_t scanlines;
    int32_t scanline_strength;
    int32_t image_requested;
    int32_t smoothing;
    int32_t texture_filter;
    int32_t fmv_filter;
    int32_t dithering;
    int32_t audio_requested;
    int32_t rewind_requested;
    int32_t rewind_depth;
    int32_t rewind_interval;
    int32_t resolution_requested;
    int32_t resolution;
    int32_t resolution_minimum;
    int32_t supersample_milli;
    int32_t dynamic_resolution;
    int32_t post_requested;
    int32_t post_aa;
    int32_t bloom;
    int32_t bloom_strength;
    int32_t shader;
    char shader_path[kHostEnhShaderPathBytes];
};

void psx_host_enh_reset();
void psx_host_enh_request_crt(int screen_kind, int scanlines, int strength);
void psx_host_enh_request_image(int smoothing, int texture_filter, int fmv_filter);
int psx_host_enh_request_image_dithering(int value);
void psx_host_enh_request_audio();
void psx_host_enh_request_rewind(int depth, int interval);
void psx_host_enh_request_resolution(int value);
void psx_host_enh_request_resolution_options(int minimum, int supersample_milli, int dynamic);
void psx_host_enh_request_post(int aa, int bloom, int bloom_strength, int shader, const char* path);
// The untyped pointer keeps the compiler from checking the destination's type or size, so give it
// a whole PsxHostEnhRequests, and rebuild its users together when the layout changes.
void psx_host_enh_requests(void* destination);
// Appliers are bare function pointers without a context argument, so any state they need has to be
// reachable from globals or statics.
void psx_host_enh_set_live_applier(void (*applier)());
void psx_host_enh_set_resolution_applier(int (*applier)());
int psx_host_enh_apply_live();
int psx_host_enh_apply_resolution_live();

// The parsers have no separate error output: text outside a vocabulary can only be reported
// through the returned int.
int psx_host_enh_parse_screen_kind(const char* text);
int psx_host_enh_parse_tristate(const char* text);
int psx_host_enh_parse_strength(const char* text);
int psx_host_enh_parse_smoothing(const char* text);
int psx_host_enh_parse_dithering(const char* text);
int psx_host_enh_parse_texture_filter(const char* text);
int psx_host_enh_parse_fmv_filter(const char* text);
int psx_host_enh_parse_rewind_depth(const char* text);
int psx_host_enh_parse_rewind_interval(const char* text);
int psx_host_enh_parse_internal_resolution(const char* text);
int psx_host_enh_parse_resolution_min(const char* text);
int psx_host_enh_parse_supersample(const char* text);
int psx_host_enh_parse_post_aa(const char* text);

int psx_mod_set_internal_resolution(unsigned lines);
unsigned psx_mod_internal_resolution_request();
void psx_mod_internal_resolution_reset();

void psx_audio_sync_set_enabled(int on);
int psx_audio_sync_enabled();
int psx_audio_sync_set_target(int ms);
int psx_audio_sync_target(int default_ms);
int psx_audio_sync_set_diagnostics(int on);
int psx_audio_sync_diagnostics();

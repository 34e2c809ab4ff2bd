// The host look: CRT screen kind and scanlines, image filtering, dithering, post effects,
// enhanced audio and rewind, resolved from the title's defaults and the built-in enhancement
// plugins' requests at session start and again whenever a plugin's options change. Main thread.
#pragma once

#include <cstdint>
#include <string>

struct HostLook {
    int32_t screen_kind = 0; // 0 raw, 1 crt, 2 composite, 3 trinitron
    int32_t scanlines = 0;
    float scanline_strength = 0.5f;
    int32_t smoothing = 0;
    int32_t texture_filter = 0;
    int32_t fmv_filter = 0;
    int32_t dithering = 1; // 0 off, 1 native, 2 fine
    int32_t enhanced_audio = 0;
    int32_t aa_mode = 0; // 0 off, 1 fxaa, 2 fxaa_hq
    float bloom = 0.0f;
    std::string post_shader;
    int32_t rewind = 0;
    int32_t rewind_depth = 50;
    int32_t rewind_interval = 15;
};

// The title's defaults (game.toml's [video]); start-up sets them once.
extern HostLook g_host_look_title;
// PSX_AA_MODE ("off", "fxaa", "fxaa_hq" as 0..2; -1 when unset), parsed by start-up.
extern int32_t g_host_aa_override;
// The look in force.
extern HostLook g_host_look;
// The rewind setting as the look applies it (the rewind key acts only while it is on).
extern int32_t g_rewind_enabled;

extern int32_t g_video_scanlines;
extern float g_video_scanline_strength;

// Sets the scanline overlay; a strength outside 0..1 keeps the stored one. Returns the renderer's
// answer.
int psx_video_set_scanlines(int on, float strength);
// The on flag; the strength is stored when the pointer is set.
int psx_video_get_scanlines(float* strength);

// Resolves the look at session start and logs the plugins' choices.
void session_host_look();
// Resolves it again and hands it to the renderer (a plugin's options changed while running).
void host_look_apply_live();
// Bloom lights only the 3D pixels, which the renderer knows by their PGXP depths, and those are
// measured only while geometry correction runs: with bloom on, turns geometry correction on when
// it is off. Returns 1 when it did.
int host_look_bloom_depths();

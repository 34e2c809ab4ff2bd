// Post-effect presets: the "pfx 1" text format of full-screen shader passes, its parser, the
// built-in presets and shaders, and loading presets from files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gl/gl_loader.h"

constexpr int kPfxMaxPasses = 16, kPfxMaxInputs = 4, kPfxMaxUniforms = 8, kPfxNameChars = 32;

// Input sources other than an earlier pass's index.
enum PfxSource : int {
    kPfxSourcePicture = -1,
    kPfxSourceMask = -2,
    kPfxSourceDown = -3,
    kPfxSourceDepth = -4,
    kPfxSourceHistory = -5,
};

struct PfxInput {
    char sampler[kPfxNameChars];
    int source;
};

struct PfxUniform {
    char name[kPfxNameChars];
    int count;
    float v[4];
};

struct PfxPass {
    char name[kPfxNameChars];
    char* source; // owned GLSL fragment body
    float scale;
    int format;    // 0 RGBA8, 1 RGBA16F
    int filter;    // 0 linear, 1 nearest
    int generated; // 0 run on generated frames, 1 reuse the real frame's output
    int blend;     // 0 replace, 1 screen
    int ninputs, nuniforms;
    PfxInput inputs[kPfxMaxInputs];
    PfxUniform uniforms[kPfxMaxUniforms];
};

struct PfxChain {
    char name[kPfxNameChars];
    int count;
    int uses_mask, uses_depth;
    PfxPass passes[kPfxMaxPasses];
};

// Turns a shader reference into a new GLSL text (freed with std::free), or null with a message.
using PfxLoader = char* (*)(const char* ref, const char* context, char* err, size_t err_size);

// 1 parsed; 0 on error: the chain is empty and the message written. A null loader takes
// built-in shaders only.
int pfx_chain_parse(const char* text, const char* name, PfxLoader loader, const char* context,
                    PfxChain* out, char* err, size_t err_size);
// "bloom", "fxaa" or "fxaa_hq".
int pfx_chain_builtin(const char* preset, PfxChain* out, char* err, size_t err_size);
const char* pfx_builtin_shader(const char* name);
int pfx_chain_load_file(const char* path, PfxChain* out, char* err, size_t err_size);
// A whole file as a new NUL-terminated buffer, or null with a message; at most 1 MiB.
char* pfx_read_file(const char* path, char* err, size_t err_size);
char* pfx_builtin_only(const char* ref, const char* context, char* err, size_t err_size);
char* pfx_file_loader(const char* ref, const char* context, char* err, size_t err_size);
void pfx_chain_free(PfxChain* chain);
// Sets every uniform of that name in every pass; returns how many changed.
int pfx_chain_set_uniform(PfxChain* chain, const char* name, int count, const float* values);

// The post-effect stages' state (gl_pfx.cpp, the drawing thread): each stage's chain with its
// programs and targets, the user's preset path (with whether the environment named it) and its
// status, the post anti-aliasing mode, the bloom strength and threshold (only the bloom debug
// operation changes the threshold), the copy of the picture the passes read, whether the bloom
// mask and the depth map are wanted, and the pass counts.
struct GlPfxRecord {
    static constexpr int kStages = 4;
    static constexpr size_t kUserPathBytes = 1024, kUserStatusBytes = 192;
    static constexpr int kPostAaOff = 0;
    static constexpr float kBloomThresholdDefault = 0.55f;

    struct PassGl {
        GLuint prog = 0;
        GLint u_rcp = -1, u_size = -1, u_org = -1, u_uv_rect = -1, u_time = -1, u_proj = -1;
        GLint u_inputs[kPfxMaxInputs] = {-1, -1, -1, -1};
        GLint u_uniforms[kPfxMaxUniforms] = {-1, -1, -1, -1, -1, -1, -1, -1};
        GLuint out_tex = 0, out_fbo = 0;
        int out_w = 0, out_h = 0;
        GLuint down_tex = 0, down_fbo = 0;
        int down_w = 0, down_h = 0;
        GLuint hist_tex = 0, hist_fbo = 0;
        int hist_w = 0, hist_h = 0;
        int uses_history = 0;
    };
    struct PfxStage {
        PfxChain chain{};
        int loaded = 0, failed = 0;
        uint64_t start = 0;
        PassGl gl[kPfxMaxPasses];
    };

    // The bloom mask is wanted (3D and additive pixels marked), and the depth map.
    int s_bcls_on = 0, s_pfx_depth_on = 0;
    PfxStage s_pfx[kStages];
    char s_pfx_user_path[kUserPathBytes] = "";
    int s_pfx_user_env = 0;
    char s_pfx_user_status[kUserStatusBytes] = "";
    int s_post_aa = kPostAaOff;
    float s_bloom = 0.0f;
    float s_bloom_thr = kBloomThresholdDefault;
    GLuint s_post_copy_tex = 0, s_post_copy_fbo = 0;
    int s_post_copy_w = 0, s_post_copy_h = 0;
    struct Stats {
        uint64_t s_bloom_passes = 0, s_paa_passes = 0, s_pfx_builds = 0;
    } stats;
};
extern GlPfxRecord g_gl_pfx;

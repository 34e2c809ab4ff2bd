// Post-effect presets: the "pfx 1" text format of full-screen shader passes, its parser, the
// built-in presets and shaders, and loading presets from files.
#pragma once

#include <cstddef>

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

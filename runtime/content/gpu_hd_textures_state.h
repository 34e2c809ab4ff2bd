// The HD texture session's records, shared by its configuration, composition and draw files.
#pragma once

#include "content/gpu_hd_textures.h"
#include "content/hd_texture_draw_query.h"
#include "content/hd_texture_pack.h"
#include "content/texpack_decode.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

struct TexPack;

inline constexpr size_t kGpuHdVramWords = 0x80000;
inline constexpr unsigned kGpuHdVramWidth = 1024;
inline constexpr unsigned kGpuHdVramHeight = 512;

struct GpuHdComposition {
    std::vector<uint64_t> signature;
    std::vector<uint8_t> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t key = 0;
    uint64_t stamp = 0;
    uint64_t mask = 0;
};
using GpuHdCompositionRef = std::shared_ptr<GpuHdComposition>;

struct GpuHdTextureLease {
    HdTexturePixels hashed;
    TexPackPixels part;
    GpuHdCompositionRef composition;
};

struct GpuHdRestageRect {
    uint16_t x = 0, y = 0, w = 0, h = 0;
};

struct GpuHdPackDeleter {
    void operator()(HdTexturePack* pack) const;
    void operator()(TexPack* pack) const;
};

struct GpuHdSession {
    std::string path;
    std::unique_ptr<HdTexturePack, GpuHdPackDeleter> hashed;
    std::unique_ptr<TexPack, GpuHdPackDeleter> texpack;
    bool replacements = false;
    bool dump = false;
    bool dump_failed = false;
    bool copy_pending = false;
    std::vector<GpuHdCompositionRef> compositions;
    uint64_t composition_bytes = 0;
    uint64_t composition_clock = 0;
    std::string last_error;
    std::deque<std::string> diagnostic_texts;
    std::vector<GpuHdRestageRect> restage;
    uint64_t draw_queries = 0;
    uint64_t matched_draws = 0;
    uint64_t ready_draws = 0;
    uint64_t applied_draws = 0;
    uint64_t composition_hits = 0;
    uint64_t composition_builds = 0;
    uint64_t composition_pixels = 0;
    uint64_t gl_uploads = 0;
    uint64_t gl_evictions = 0;

    // Destroys the hash-named pack before the texupload/texpage pack.
    ~GpuHdSession();
};

// The process-wide state of the session front.
struct GpuHdGlobals {
    std::unique_ptr<GpuHdSession> session;
    uint64_t generation = 0;
    uint16_t* native_vram = nullptr;
    bool dumps_suppressed = false;
    uint64_t composition_serial = 0;
};
GpuHdGlobals& gpu_hd_globals();

// The registered renderer services, or the neutral ones.
const GpuHdTextureRenderer& gpu_hd_renderer();

// Clears the renderer's cache, drops the compositions and forgets both packs' tracking.
void gpu_hd_full_reset(GpuHdSession& session);

// Copies a VRAM rectangle (wrapping at the edges) row by row.
std::vector<uint16_t> gpu_hd_copy_rect(const uint16_t* vram, int x, int y, int w, int h);

// Composes a draw from its texupload/texpage parts; null when nothing could be composed.
struct TexPackMatch;
GpuHdCompositionRef gpu_hd_compose_parts(GpuHdSession& session, const HdTextureDrawQuery& query,
                                         const TexPackMatch* parts, size_t count);

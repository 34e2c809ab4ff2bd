// Which replacement images of a pack cover what a textured draw samples: texupload entries found
// through tracked uploads, texpage entries through hashes of the draw's texture page. Results are
// cached per query until VRAM changes under them.
#pragma once

#include "content/hd_texture_draw_query.h"
#include "content/texpack_name.h"

#include <cstddef>
#include <cstdint>

struct TexPack;

// One part of a match: where one entry's image is used in the sampled area (texture-page texels).
struct TexPackMatch {
    TexPackKey key;
    uint64_t entry_id = 0;      // entry index + 1; the handle for decoding
    const char* path = nullptr; // the entry's image file, owned by the pack
    int32_t origin_u = 0;       // texture-page u of the image's left edge
    int32_t origin_v = 0;       // texture-page v of the image's top edge
    uint16_t region_width = 0;  // texels the whole image covers across
    uint16_t region_height = 0; // and down
    int32_t part_u = 0;
    int32_t part_v = 0;
    uint16_t part_width = 0;
    uint16_t part_height = 0;
};

// Most parts one draw may be made of.
inline constexpr size_t kTexPackMaxParts = 64;

// -1 invalid arguments, budget exceeded or more parts than `capacity` (or 64); 0 nothing covers
// the draw; 1 parts written; 2 a covering entry is ambiguous. `*count` is 0 unless the result is 1.
int texpack_match_parts(TexPack* pack, const HdTextureDrawQuery* query, int semi_transparent,
                        TexPackMatch* out, size_t capacity, size_t* count);
// The one part that covers the whole sampled area: 1 found, 0 none, 2 several; other results of
// texpack_match_parts pass through.
int texpack_match(TexPack* pack, const HdTextureDrawQuery* query, TexPackMatch* out);
int texpack_match_draw(TexPack* pack, const HdTextureDrawQuery* query, int semi_transparent,
                       TexPackMatch* out);

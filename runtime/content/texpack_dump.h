// Texture dumping: while on, the draws offered are recorded on the tracked sources; finalized
// observations become PNG files named by their keys under the pack's "dumps" folder, written by
// the pack's worker under a temporary name and then published without ever replacing a file.
#pragma once

#include "content/hd_texture_draw_query.h"

#include <cstddef>

struct TexPack;

// 1 the draw added or widened an observation, 0 nothing new, -1 failure (text in `error`).
int texpack_dump_draw(TexPack* pack, const HdTextureDrawQuery* query, int semi_transparent,
                      char* error, size_t error_size);
// 1 every source with pending observations was finalized (records kept), else -1.
int texpack_checkpoint_dumps(TexPack* pack, char* error, size_t error_size);
// Writes pending dumps, then forgets the dump history and the dump errors.
void texpack_reset_dump(TexPack* pack);

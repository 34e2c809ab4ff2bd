// The hash-named texture pack: a folder of PNG images named "<texture hash>-<palette hash>.png"
// (the texture hash a CRC-32 of the words one CPU-to-VRAM upload sent, the palette hash a CRC-32 of
// the palette in force, "index" for any palette), optionally labelled by a "Hashes.ini" file.
// The pack keeps its catalogue, tracks which upload's words lie where in VRAM, matches textured
// draws against both, and decodes matched images on its own worker thread. Every operation is a
// free function that accepts a null pack and never throws.
#pragma once

#include "content/hd_texture_draw_query.h"
#include "content/texpack_decode.h"

#include <cstddef>
#include <cstdint>

struct HdTexturePack;

// Palette hash of an entry that applies whatever the palette.
inline constexpr uint32_t kHdTextureIndexPalette = 0xFFFFFFFFu;

struct HdTexturePackInfo {
    const char* root = nullptr;
    const char* replacement_dir = nullptr;
    uint64_t png_files = 0;
    uint64_t usable_keys = 0;
    uint64_t ambiguous_keys = 0;
    uint64_t labelled_keys = 0;
};

struct HdTextureLookup {
    uint32_t texture_hash = 0;
    uint32_t palette_hash = 0;
    const char* path = nullptr;
    const char* label = nullptr;
};

// 1 with the new pack in *out; 0 with *out null and the reason in `error` (cut to fit). A null or
// empty root takes FENWARP_HD_TEXTURE_ROOT.
int hd_texture_pack_create(const char* root, HdTexturePack** out, char* error, size_t error_size);
// Stops the decode worker and frees the pack. Accepts null.
void hd_texture_pack_destroy(HdTexturePack* pack);
void hd_texture_pack_get_info(const HdTexturePack* pack, HdTexturePackInfo* info);
// FNV-1a over the sorted keys; never 0 for a pack, 0 for null.
uint32_t hd_texture_pack_identity(const HdTexturePack* pack);
int hd_texture_pack_has_texture(const HdTexturePack* pack, uint32_t texture_hash);
// -1 null pack, 0 no entry, 2 ambiguous (record zero), 1 found (record filled when given).
int hd_texture_pack_lookup(const HdTexturePack* pack, uint32_t texture_hash, uint32_t palette_hash,
                           HdTextureLookup* out);
// Catalogue entry `index` in ascending key order, ambiguous ones included (*ambiguous says which);
// false past the end.
bool hd_texture_pack_entry_at(const HdTexturePack* pack, size_t index, HdTextureLookup* out,
                              int* ambiguous);
// CRC-32 of the words' little-endian bytes; 0 for null words or a count of 0.
uint32_t hd_texture_crc32_words_le(const uint16_t* words, size_t count);
// CRC-32 of the 16 (mode 0) or 256 (mode 1) palette words; 0 for mode 2, other modes or a short
// or null VRAM image.
uint32_t hd_texture_hash_clut(const uint16_t* vram, size_t vram_words, unsigned clut_x,
                              unsigned clut_y, unsigned mode);
// 1 and the two hashes when `text` is "<hex>-<hex>" or "<hex>-index" (1 to 8 digits each).
int hd_texture_parse_key_text(const char* text, uint32_t* texture_hash, uint32_t* palette_hash);
// The same for a file name: key text followed by ".png" in any case.
int hd_texture_parse_png_filename(const char* name, uint32_t* texture_hash, uint32_t* palette_hash);

// Upload tracking. Coordinates are VRAM words and rows; rectangles wrap at the VRAM edges.
// 1 when tracked (CRC in *crc), 0 when refused (*crc 0, nothing changed).
int hd_texture_pack_track_upload(HdTexturePack* pack, unsigned x, unsigned y, unsigned width,
                                 unsigned height, const uint16_t* words, size_t word_count,
                                 uint32_t* crc);
void hd_texture_pack_invalidate(HdTexturePack* pack, unsigned x, unsigned y, unsigned width,
                                unsigned height);
// Forgets every tracked upload; serials keep counting.
void hd_texture_pack_reset_tracking(HdTexturePack* pack);
size_t hd_texture_pack_tracking_upload_count(const HdTexturePack* pack);
// JSON objects, one per tracked upload holding (x, y), newest first; returns the whole objects
// written.
int hd_texture_pack_debug_uploads_at(const HdTexturePack* pack, int x, int y, char* out,
                                     size_t capacity);

// A piece of a tracked upload still in VRAM unchanged: its VRAM rectangle and the position of its
// top-left word inside the upload as sent.
struct HdTextureFragment {
    int32_t x = 0, y = 0, width = 0, height = 0;
    int32_t source_x = 0, source_y = 0;
};

// One tracked upload as listed for tools.
struct HdTextureUploadView {
    uint64_t serial = 0;
    uint32_t crc = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    int32_t bounds[4] = {};
    size_t fragment_count = 0;
    const HdTextureFragment* fragments = nullptr; // valid until the tracking changes
};
// Fills `out` with upload `index` in list order; false past the end.
bool hd_texture_pack_upload_at(const HdTexturePack* pack, size_t index, HdTextureUploadView* out);

// The "HDT1" tracking blob. Save hands out a malloc'd buffer (free it); a null pack saves a fresh
// state. Check validates only; load replaces the tracking when the blob is valid.
int hd_texture_pack_tracking_state_save(const HdTexturePack* pack, uint8_t** data, size_t* size);
int hd_texture_pack_tracking_state_check(const uint8_t* data, size_t size);
int hd_texture_pack_tracking_state_load(HdTexturePack* pack, const uint8_t* data, size_t size);

// Draw matching: which entry replaces exactly what a draw samples.
struct HdTextureMatch {
    uint32_t texture_hash = 0;
    uint32_t palette_hash = 0;
    const char* path = nullptr;
    const char* label = nullptr;
    uint64_t upload_serial = 0;
    uint16_t upload_width = 0;
    uint16_t upload_height = 0;
    uint16_t source_x = 0;
    uint16_t source_y = 0;
};
// -1 not answerable, 0 no replacement, 1 one (record filled), 2 ambiguous.
int hd_texture_pack_match(const HdTexturePack* pack, const HdTextureDrawQuery* query,
                          HdTextureMatch* out);
int hd_texture_pack_match_draw(const HdTexturePack* pack, unsigned attribute, unsigned clut_x,
                               unsigned clut_y, unsigned u_min, unsigned u_max, unsigned v_min,
                               unsigned v_max, const uint16_t* vram, size_t vram_words,
                               HdTextureMatch* out);

// Decode cache. An image is lent for one draw in the record the texupload/texpage pack lends its
// images in (valid until hd_texture_pixels_release), and preloads report in its statistics record.
using HdTexturePixels = TexPackPixels;
using HdTexturePreloadStats = TexPackPreloadStats;
// 1 ready, 0 queued or decoding (ask again), -1 never.
int hd_texture_pack_request_decode(HdTexturePack* pack, uint32_t texture_hash,
                                   uint32_t palette_hash);
// 1 lent, 0 not ready, -1 failed or bad arguments.
int hd_texture_pack_acquire_decoded(HdTexturePack* pack, uint32_t texture_hash,
                                    uint32_t palette_hash, HdTexturePixels* out);
void hd_texture_pixels_release(HdTexturePixels* pixels);
void hd_texture_pack_set_decode_budget(HdTexturePack* pack, uint64_t bytes);
// 1 every candidate resident afterwards, 0 some are not, -1 null pack, a cap below the bytes
// already preloaded, or an interrupting error.
int hd_texture_pack_preload(HdTexturePack* pack, uint64_t cap_bytes, unsigned workers,
                            HdTexturePreloadStats* stats);

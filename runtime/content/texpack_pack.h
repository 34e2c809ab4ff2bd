// One open texture pack of the texupload/texpage layout: a root folder with "replacements"
// (images named by texpack_name.h), "dumps" and an optional "config.yaml". Creation settles the
// root, scans and indexes the replacement images, counts ambiguous and ignored files and reads
// config.yaml. Every operation is a free function that accepts a null pack and never throws.
#pragma once

#include <cstddef>
#include <cstdint>

struct TexPack;

// The integer and switch settings of config.yaml, named after their keys; switches hold 0 or 1.
struct TexPackConfig {
    uint16_t MaxVRAMWriteSplits = 0;
    uint16_t MaxVRAMWriteCoalesceWidth = 0;
    uint16_t MaxVRAMWriteCoalesceHeight = 0;
    uint16_t DumpTextureWidthThreshold = 16;
    uint16_t DumpTextureHeightThreshold = 16;
    uint16_t DumpVRAMWriteWidthThreshold = 128;
    uint16_t DumpVRAMWriteHeightThreshold = 128;
    uint8_t DumpTexturePages = 0;
    uint8_t DumpFullTexturePages = 0;
    uint8_t DumpTextureForceAlphaChannel = 0;
    uint8_t DumpVRAMWriteForceAlphaChannel = 1;
    uint8_t DumpC16Textures = 0;
    uint8_t ReducePaletteRange = 1;
    uint8_t ConvertCopiesToWrites = 0;
    uint8_t ReplacementScaleLinearFilter = 0;
};

// What the session prints and reports of a pack. The two texts stay valid until the next
// texpack_get_info on the same pack or its destruction.
struct TexPackInfo {
    const char* root = nullptr;
    const char* diagnostic = nullptr;
    uint64_t replacement_count = 0;
    uint64_t ambiguous_count = 0;
    uint64_t ignored_count = 0;
    uint64_t dumped_textures = 0;
    uint64_t pending_dump_sources = 0;
    uint64_t pending_observations = 0;
    uint64_t snapshot_bytes = 0;
    uint64_t decoded_images = 0;
    uint64_t decode_evictions = 0;
    uint64_t decoded_bytes = 0;
};

// 1 with the new pack in *out; 0 with *out null and the reason in `error` (cut to fit).
int texpack_create(const char* root, TexPack** out, char* error, size_t error_size);
// Writes pending dumps, stops the worker and frees the pack. Accepts null.
void texpack_destroy(TexPack* pack);
// 1 every pending dump was finalized and written, -1 otherwise (the reason in `error`).
int texpack_flush_dumps(TexPack* pack, char* error, size_t error_size);
// Zeroes the record; fills it when the pack is not null. A null record is ignored.
void texpack_get_info(TexPack* pack, TexPackInfo* info);
// Copies the settings; all zero for a null pack. A null record is ignored.
void texpack_get_config(const TexPack* pack, TexPackConfig* config);
// The three cache limits config.yaml sets outside the settings record.
struct TexPackBudgets {
    uint64_t rect_hash_capacity = 0;
    uint64_t snapshot_budget = 0;
    uint64_t decode_budget = 0;
};
// Copies the cache limits; all zero for a null pack. A null record is ignored.
void texpack_get_budgets(const TexPack* pack, TexPackBudgets* budgets);
// 1 when the pack samples its replacement images bilinearly when scaling them.
int texpack_linear_filter(const TexPack* pack);
// The tracking revision; 0 for a null pack.
uint64_t texpack_revision(const TexPack* pack);

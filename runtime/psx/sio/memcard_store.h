// The two memory-card images: kept in memory, loaded (or created formatted) at each game launch,
// served a 128-byte sector at a time to the card protocol, and published back to their files
// crash-safely so that a card on disk is always either the old image or the new one, whole.
#pragma once

#include "psx/sio/memcard_file.h"

#include <cstddef>
#include <cstdint>

struct MemcardSlotChoice {
    const char* path; // may be null or empty: the card folder's default name
    int32_t enabled;
};

struct MemcardSummary {
    int32_t file_opened;
    int32_t valid;
    int32_t used_blocks;
    int32_t total_blocks;
    uint8_t in_use[MEMCARD_BLOCKS];
    int64_t modified_time;
    uint64_t file_size;
};

// Bytes after the image in a card file are handed to an optional codec when installed.
using MemcardExtensionLoad = int (*)(int slot, const uint8_t* image, const uint8_t* ext,
                                     uint32_t ext_len);
using MemcardExtensionSave = int (*)(int slot, const uint8_t* image, uint8_t* out,
                                     uint32_t capacity);

// `choices` points at two entries (socket 0, socket 1) or is null for both enabled by default.
void memcard_init_slots(const char* dir, const MemcardSlotChoice* choices);
void memcard_init(const char* dir);
int memcard_is_present(int slot);
int memcard_read_sector(int slot, uint32_t sector, uint8_t* out);
int memcard_write_sector(int slot, uint32_t sector, const uint8_t* data);
void memcard_flush(int slot);
void memcard_flush_all();
// 0 published, -1 failed, -2 refused (bytes that were not read in would be lost).
int memcard_last_flush_result(int slot);
int memcard_format_file(const char* path);
int memcard_summary_path(const char* path, MemcardSummary* out);
void memcard_set_extension_codec(MemcardExtensionLoad load, MemcardExtensionSave save);
int memcard_extension_codec_active();
int memcard_export_raw(int slot, uint8_t* out);
int memcard_import_raw(int slot, const uint8_t* image);
int memcard_rebind_dir(const char* dir);
int memcard_rebind_paths(const char* path1, const char* path2);
int memcard_rebind_path(int slot, const char* path);
int memcard_reload_bound();
int memcard_debug_info(int slot, const char** path, uint8_t* first_two, int* present, int* dirty);
size_t memcard_debug_read_buffer(int slot, uint32_t offset, size_t length, uint8_t* out);

// The plain-function face of a mounted disc that the CD-ROM drive reads through. It adds the
// mods' disc layer (an appended data extent, per-sector patches, replacement CD audio tracks),
// host timing spans around sector reads, and null and short-buffer guards reported as 0.
#pragma once

#include <cstdint>

// What the mods add to the mounted disc. The mod runtime installs its layer when the program
// starts; without one (tools and tests that carry no runtime) the disc reads as it is.
struct IsoModLayer {
    uint32_t (*disc_extent_start)();                     // 0: no appended extent
    uint32_t (*disc_sector_count)(uint32_t stock_count); // sectors with the extent
    int (*read_disc_extent)(uint32_t sector, int raw, uint8_t* buffer, uint32_t length);
    void (*patch_disc_sector)(uint32_t sector, int raw, uint8_t* data, uint32_t length);
    int (*cdda_track_count)(); // 0: the disc's own audio layout
    uint32_t (*cdda_track_start)(int index);
    // 1 served, 2 read the stock sector `*redirect` instead, 0 failed.
    int (*read_cdda_sector)(uint32_t sector, uint8_t* buffer, uint32_t length, uint32_t* redirect);
};

// Installs the mods' layer; null goes back to the disc as it is.
void iso_set_mod_layer(const IsoModLayer* layer);

// A reader created by iso_open, or null when the image cannot be opened.
void* iso_open(const char* path);
void iso_close(void* handle);

int iso_read_sector(void* handle, uint32_t lba, uint8_t* buffer, uint32_t length);
int iso_read_raw_sector(void* handle, uint32_t lba, uint8_t* buffer, uint32_t length);
int iso_read_subq(void* handle, uint32_t lba, uint8_t* buffer, uint32_t length, int* valid);
int iso_read_cdda_sector(void* handle, uint32_t lba, uint8_t* buffer, uint32_t length);
// Why the first read of the image that failed on damage failed ("hunk 12 does not decompress");
// "" while none has, and for a null handle.
const char* iso_read_failure(void* handle);

uint32_t iso_sector_count(void* handle);
int iso_track_count(void* handle);
uint32_t iso_track_start_lba(void* handle, int track);
uint32_t iso_track_pregap_lba(void* handle, int track);
int iso_track_is_audio(void* handle, int track);

// The layout the game sees for CD audio: the mods' audio tracks when they register any.
int iso_cdda_track_count(void* handle);
uint32_t iso_cdda_track_start_lba(void* handle, int track);
uint32_t iso_cdda_track_pregap_lba(void* handle, int track);
int iso_cdda_track_is_audio(void* handle, int track);
uint32_t iso_cdda_sector_count(void* handle);

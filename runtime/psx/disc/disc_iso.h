// The plain-function face of a mounted disc that the CD-ROM drive reads through. It adds the
// mods' disc layer (an appended data extent, per-sector patches, replacement CD audio tracks),
// host timing spans around sector reads, and null and short-buffer guards reported as 0.
#pragma once

#include <cstdint>

// A reader created by iso_open, or null when the image cannot be opened.
void* iso_open(const char* path);
void iso_close(void* handle);

int iso_read_sector(void* handle, uint32_t lba, uint8_t* buffer, uint32_t length);
int iso_read_raw_sector(void* handle, uint32_t lba, uint8_t* buffer, uint32_t length);
int iso_read_subq(void* handle, uint32_t lba, uint8_t* buffer, uint32_t length, int* valid);
int iso_read_cdda_sector(void* handle, uint32_t lba, uint8_t* buffer, uint32_t length);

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

// The resident pack as plugins reach it: preparation from a request, derived-blob emission,
// queries over a prepared pack, guest-memory checks and the debug server's two reports.
#pragma once

#include <cstdint>

// Declares how a plugin describes the disc files it wants, gets them as a prepared pack and looks
// them up. A spec goes to psx_resident_prepare, which may call the derive function once per file;
// inside that call the plugin passes its own blobs to psx_resident_emit through the sink.
// Afterwards the pack is read by file index, derived index or disc sector.
struct PSXResidentPack;
struct PSXResidentSink;

using PSXResidentDeriveFn = int (*)(PSXResidentSink* sink, uint32_t file, const uint8_t* bytes,
                                    uint32_t length, uint32_t stock, void* user);

struct PSXResidentFileSpec {
    const char* path;
    uint32_t size;
    // Either null or 64 lower-case hex digits; upper-case digits pass validation but match no
    // file. A null digest makes the file count as modified.
    const char* sha256;
};

struct PSXResidentSpec {
    // The caller's byte size of this struct; anything below 72, its size with 8-byte pointers, is
    // refused.
    uint32_t size;
    const char* title;
    const char* format;
    const PSXResidentFileSpec* files;
    uint32_t file_count;
    uint32_t require_original;
    uint32_t max_file_bytes;
    PSXResidentDeriveFn derive;
    void* user;
    uint32_t keep_packs;
};

struct PSXResidentGuestRange {
    uint32_t start;
    uint32_t end;
};

// Returns null on failure. The registry owns the pack, and the next valid request with the same
// title and format frees it.
const PSXResidentPack* psx_resident_prepare(const PSXResidentSpec* spec);
int psx_resident_emit(PSXResidentSink* sink, uint32_t file, uint32_t tag, const uint8_t* key,
                      const uint8_t* data, uint32_t length);

uint32_t psx_resident_file_count(const PSXResidentPack* p);
const uint8_t* psx_resident_file(const PSXResidentPack* p, uint32_t index, uint32_t* size,
                                 uint32_t* stored);
uint32_t psx_resident_file_lba(const PSXResidentPack* p, uint32_t index);
uint32_t psx_resident_file_stock(const PSXResidentPack* p, uint32_t index);
uint32_t psx_resident_modified_files(const PSXResidentPack* p);
const uint8_t* psx_resident_find_lba(const PSXResidentPack* p, uint32_t sector, uint32_t bytes,
                                     uint32_t* file_index);
uint32_t psx_resident_derived_count(const PSXResidentPack* p);
const uint8_t* psx_resident_derived(const PSXResidentPack* p, uint32_t index, uint32_t* file,
                                    uint32_t* tag, uint8_t* key, uint32_t* size);

int psx_resident_guest_ranges_match(const PSXResidentGuestRange* ranges, uint32_t count,
                                    const char* expected);
int psx_resident_status_json(char* buffer, uint32_t capacity);
void psx_resident_record(const char* op, int32_t file, uint32_t lba, uint32_t bytes, int served);
int psx_resident_events_json(char* buffer, uint32_t capacity, uint64_t frame_lo, uint64_t frame_hi,
                             uint32_t max_entries);

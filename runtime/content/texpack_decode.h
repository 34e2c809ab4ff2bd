// The pack's decode cache: a matched entry's image is decoded on the pack's worker thread within a
// byte budget (least recently used evicted first) and lent to the drawing thread; preloading
// decodes images up front on several threads and pins them.
#pragma once

#include <cstddef>
#include <cstdint>

struct TexPack;

// An image lent for one draw; valid until texpack_pixels_release, also after eviction.
struct TexPackPixels {
    const uint8_t* pixels = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;
    void* handle = nullptr;
};

struct TexPackPreloadStats {
    uint32_t candidates = 0;
    uint32_t resident = 0;
    uint32_t over_budget = 0;
    uint32_t not_loaded = 0;
    uint32_t errors = 0;
    uint32_t reserved = 0;
    uint64_t resident_bytes = 0;
};

// 1 ready, 0 not yet (ask again later), -1 never (bad id, ambiguous, failed, decoding disabled).
int texpack_request_decode(TexPack* pack, uint64_t entry_id);
// 1 lent into `out`, 0 not ready, -1 failed or invalid arguments.
int texpack_acquire_decoded(TexPack* pack, uint64_t entry_id, TexPackPixels* out);
void texpack_pixels_release(TexPackPixels* pixels);
void texpack_set_decode_budget(TexPack* pack, uint64_t bytes);
// 1 every candidate resident afterwards, 0 some are not, -1 null pack, a cap below the bytes
// already pinned, or an interrupting error.
int texpack_preload(TexPack* pack, uint64_t cap_bytes, unsigned workers,
                    TexPackPreloadStats* stats);

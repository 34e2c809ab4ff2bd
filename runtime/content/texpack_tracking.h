// Upload tracking of a pack: every CPU-to-VRAM upload is captured as a snapshot and tracked while
// it lies in VRAM unchanged; later writes and copies cut what they overwrite out of the tracked
// uploads. Operations take the whole VRAM image (1024 x 512 words) where they read it; a null
// image or one of fewer words does nothing. All accept a null pack.
#pragma once

#include <cstddef>
#include <cstdint>

struct TexPack;

// 1 when the upload (already in VRAM) is now tracked.
int texpack_track_upload(TexPack* pack, unsigned x, unsigned y, unsigned width, unsigned height,
                         const uint16_t* vram, size_t vram_words);
// The rectangle's VRAM changed in a way not tracked as an upload (wraps at the VRAM edges).
void texpack_invalidate(TexPack* pack, unsigned x, unsigned y, unsigned width, unsigned height);
// Before a VRAM-to-VRAM copy: 1 when prepared (texpack_end_copy must follow), 0 when the caller
// must invalidate the destination itself.
int texpack_begin_copy(TexPack* pack, unsigned src_x, unsigned src_y, unsigned dst_x,
                       unsigned dst_y, unsigned width, unsigned height, const uint16_t* vram,
                       size_t vram_words);
// After the copy: 1 done, 0 nothing pending or a capture failed.
int texpack_end_copy(TexPack* pack, const uint16_t* vram, size_t vram_words);
// Forgets all tracking (after its pending dumps are written).
void texpack_reset_tracking(TexPack* pack);
// Takes another pack's tracking over (after a reload of the same root): 1 done, 0 not done.
int texpack_copy_tracking(TexPack* dst, TexPack* src);

// One tracked upload piece, for listings.
struct TexPackUploadInfo {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    uint32_t splits = 0;
};
// Writes up to `capacity` tracked uploads in tracking order; returns how many are tracked.
size_t texpack_list_uploads(const TexPack* pack, TexPackUploadInfo* out, size_t capacity);

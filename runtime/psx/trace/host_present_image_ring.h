// The present image ring: RGB565 thumbnails, 120 rows high, of the last 600 presented images,
// each tagged with the guest frame the presenter gives. A debugging client reads its span and
// takes one thumbnail out; a capture mark freezes it so the frames around an incident stay. The
// pixel storage is one zeroed allocation made on first use. No lock: the readers first wait for
// the renderer's queued work, so no push runs while they read.
#pragma once

#include <cstdint>

inline constexpr int kPresentImageRingCapacity = 600;
inline constexpr int kPresentImageThumbHeight = 120;
inline constexpr int kPresentImageThumbMaxWidth = 720;

struct PresentImageSlot {
    int32_t tag;
    int32_t sequence; // push sequence, from 1
    uint16_t width;   // 1 to 720
    uint8_t valid;
    uint16_t* pixels; // this slot's block: rows of `width` pixels, one after another
};

// The thumbnail width that keeps the source aspect at 120 rows (1 to 720); 0 for an empty source.
int present_image_ring_thumb_w(int src_w, int src_h);
// 1 when a push would be stored (allocating the storage on first use); 0 when frozen or disabled.
int present_image_ring_accepting();
// Stores an already scaled thumbnail of `width` x 120 RGBA pixels (the fourth byte is ignored),
// rows `stride` bytes apart (may be negative), stored bottom-up when `bottom_up`.
void present_image_ring_push(int32_t tag, const uint8_t* rgba, int width, int stride,
                             int bottom_up);
// Scales a full ARGB image (blue in the low byte) down to a thumbnail and stores it; rows are
// `stride_px` pixels apart.
void present_image_ring_push_argb(int32_t tag, const uint32_t* argb, int src_w, int src_h,
                                  int stride_px);
void present_image_ring_set_frozen(int frozen);
int present_image_ring_frozen();
// Counts the valid slots and their smallest and largest tag (unsigned order). Out-pointers may
// be null.
int present_image_ring_span(int32_t* oldest, int32_t* newest, int* count);
// The smallest and largest sequence over the valid slots; returns the largest.
int32_t present_image_ring_sequence_span(int32_t* oldest, int32_t* newest);
// The first slot (in slot order) holding `tag`, as a new malloc'ed block of RGB triples (freed by
// the caller with free()) of `*width` x 120. 0 when none holds it or the allocation fails.
int present_image_ring_get_rgb(int32_t tag, uint8_t** rgb, int* width, int* height);
int present_image_ring_get_sequence_rgb(int32_t sequence, uint8_t** rgb, int* width, int* height,
                                        int32_t* tag);

// The triangle records of one real frame: the growable list, the hash that names a look and a
// view, and the record formed from the recorder's note.
#include "gl/framegen/fg_framegen.h"

#include <cstdlib>

namespace {

// The code collects a frame's triangles in a list that fg_prims_add grows on demand and
// fg_prims_reset empties for reuse. fg_prim_form moves a raw note to a given origin and hashes the
// moved area, so equal areas match wherever that origin lies.
constexpr uint32_t kFnvPrime = 16777619u;
constexpr uint32_t kFirstCapacity = 1024;
constexpr int kByteBits = 8;
constexpr uint32_t kByteMask = 0xffu;
constexpr int kAreaWords = 4;
// A depth below this is no depth.
constexpr float kLeastDepth = 1.0f;

void* system_realloc(void* old, size_t bytes) {
    return std::realloc(old, bytes);
}

} // namespace

// Replaceable, but fg_free uses std::free, so a replacement must return memory that std::free
// accepts.
FgReallocFn fg_realloc = system_realloc;

void fg_free(void* p) {
    std::free(p);
}

int fg_prims_add(FgPrimList* list, const FgPrim* prim) {
    if (list->count == list->capacity) {
        // Computed in 64 bits so that doubling cannot wrap: 1024, 2048, 4096 and so on.
        const uint64_t grown = list->count == 0 ? kFirstCapacity : 2ull * list->count;
        if (grown > UINT32_MAX) return 0;
        void* items = fg_realloc(list->items, grown * sizeof(FgPrim));
        // The old block and the list stay intact on failure, and the triangle is not added.
        if (items == nullptr) return 0;
        list->items = static_cast<FgPrim*>(items);
        list->capacity = static_cast<uint32_t>(grown);
    }
    list->items[list->count++] = *prim;
    return 1;
}

void fg_prims_reset(FgPrimList* list) {
    // Keeps the memory for the next frame.
    list->count = 0;
}

void fg_prims_free(FgPrimList* list) {
    fg_free(list->items);
    *list = FgPrimList{};
}

uint32_t fg_hash(uint32_t seed, const uint32_t* words, int count) {
    uint32_t h = seed;
    for (int i = 0; i < count; ++i) {
        for (int b = 0; b < 4; ++b) {
            // Takes bytes lowest first, so the hash does not depend on the machine's byte order.
            h ^= (words[i] >> (b * kByteBits)) & kByteMask;
            h *= kFnvPrime;
        }
    }
    return h;
}

int fg_raw_overlaps(const FgRawPrim* raw, int32_t x, int32_t y, int32_t width, int32_t height) {
    const int64_t right_end = static_cast<int64_t>(x) + width;
    const int64_t bottom_end = static_cast<int64_t>(y) + height;
    // The area includes its right and bottom edges, the rectangle does not: for x = 0 and width
    // 640, a left edge of 640 misses.
    if (raw->area[2] < x || raw->area[0] >= right_end) return 0;
    if (raw->area[3] < y || raw->area[1] >= bottom_end) return 0;
    return 1;
}

void fg_prim_form(const FgRawPrim* raw, int32_t x, int32_t y, FgPrim* out) {
    const int32_t origin[kAreaWords] = {x, y, x, y};
    uint32_t words[kAreaWords];
    *out = FgPrim{};
    for (int i = 0; i < kAreaWords; ++i) {
        // Unsigned, so a far-off area wraps instead of overflowing.
        words[i] = static_cast<uint32_t>(raw->area[i]) - static_cast<uint32_t>(origin[i]);
        out->area[i] = static_cast<float>(static_cast<int32_t>(words[i]));
    }
    out->command = raw->command;
    // The view depends on the area alone; the identity starts from the look, so different looks in
    // one area differ.
    out->view = fg_hash(FG_HASH_SEED, words, kAreaWords);
    out->identity = fg_hash(raw->look, words, kAreaWords);
    for (int v = 0; v < 3; ++v) {
        out->key[v] = raw->key[v];
        out->sx[v] = raw->sx[v] - static_cast<float>(x);
        out->sy[v] = raw->sy[v] - static_cast<float>(y);
        for (int c = 0; c < 3; ++c)
            out->pos[v][c] = raw->pos[v][c];
        out->h[v] = raw->h[v];
        out->depth[v] = raw->depth[v] >= kLeastDepth ? raw->depth[v] : 0.0f;
    }
}

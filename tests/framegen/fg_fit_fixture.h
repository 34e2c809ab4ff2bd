// Shared helpers of the camera fit and placement tests: hand-made triangles, an owned copy of a
// list, and a failing allocator.
#pragma once

#include "fg_scene.h"
#include "gl/framegen/fg_framegen.h"

#include <gtest/gtest.h>

#include <vector>

namespace fg_test {

// A list of its own (the tests change records after making them).
struct OwnedList {
    FgPrimList list{};
    OwnedList() = default;
    explicit OwnedList(const FgPrimList* from) {
        for (uint32_t i = 0; i < from->count; ++i)
            add(from->items[i]);
    }
    OwnedList(const OwnedList&) = delete;
    OwnedList& operator=(const OwnedList&) = delete;
    ~OwnedList() { fg_prims_free(&list); }
    void add(const FgPrim& p) { ASSERT_EQ(fg_prims_add(&list, &p), 1); }
    FgPrim& operator[](uint32_t i) { return list.items[i]; }
    const FgPrimList* operator->() const { return &list; }
    const FgPrimList* get() const { return &list; }
};

struct Corner {
    float sx, sy;
    float x, y, z;
    uint32_t key;
};

// A triangle of view `view` whose vertices have the given screen and camera-space positions.
inline FgPrim triangle(uint32_t view, const Corner (&c)[3], float h = 256) {
    FgPrim p{};
    p.view = view;
    p.identity = view;
    p.area[2] = 319;
    p.area[3] = 239;
    for (int v = 0; v < 3; ++v) {
        p.sx[v] = c[v].sx;
        p.sy[v] = c[v].sy;
        p.pos[v][0] = c[v].x;
        p.pos[v][1] = c[v].y;
        p.pos[v][2] = c[v].z;
        p.h[v] = h;
        p.key[v] = c[v].key;
    }
    return p;
}

// The result of a fit with one motion per view, usable for placement.
inline FgCamFit fitted(std::initializer_list<FgRigid> motions) {
    FgCamFit fit{};
    fit.ok = 1;
    for (const FgRigid& m : motions) {
        fit.view[fit.views].motion = m;
        fit.view[fit.views].ok = 1;
        fit.view[fit.views].area[2] = 319;
        fit.view[fit.views].area[3] = 239;
        ++fit.views;
    }
    return fit;
}

inline std::vector<FgVertexState> states_of(uint32_t prims, uint8_t status, int8_t view = 0) {
    return std::vector<FgVertexState>(3ull * prims, FgVertexState{status, view, 1, {0, 0, 0}});
}

inline void* refuse(void*, size_t) {
    return nullptr;
}

// Swaps in an allocator that fails, and puts the real one back.
struct FailingAllocations {
    FgReallocFn saved = fg_realloc;
    FailingAllocations() { fg_realloc = refuse; }
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;
    ~FailingAllocations() { fg_realloc = saved; }
};

} // namespace fg_test

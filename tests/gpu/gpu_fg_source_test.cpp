// The frame-generation source of a projected triangle's vertices: single candidates are taken,
// pairs are settled by another vertex's identity, else by nearness in camera depth to the first
// vertex with a single candidate, and a vertex without a reference stays empty.
#include <gtest/gtest.h>

#include "psx/gpu/gpu_prim.h"

namespace {

// A candidate record: key, identity (call site) and camera depth; the rest follows the key.
GteFgSource rec(uint32_t key, uint32_t identity, int32_t z) {
    return GteFgSource{
        key, identity, {static_cast<int32_t>(key), -static_cast<int32_t>(key), z}, key + 1};
}

struct Case {
    const char* name;
    int count[3];
    GteFgSource candidates[3][2];
    uint32_t keys[3]; // 0: empty record
};

TEST(GpuFgSource, ResolvesEachVertex) {
    const GteFgSource none{};
    const Case cases[] = {
        {"one candidate each",
         {1, 1, 1},
         {{rec(1, 7, 10), none}, {rec(2, 7, 10), none}, {rec(3, 8, 10), none}},
         {1, 2, 3}},
        {"pair settled by the identity of a later vertex",
         {2, 1, 1},
         {{rec(10, 5, 100), rec(11, 6, 100)}, {rec(2, 9, 0), none}, {rec(3, 6, 0), none}},
         {11, 2, 3}},
        {"pair settled by the first candidate's identity",
         {1, 2, 0},
         {{rec(1, 4, 0), none}, {rec(20, 4, 500), rec(21, 4, 0)}, {none, none}},
         {1, 20, 0}},
        {"pair settled by nearness",
         {1, 2, 1},
         {{rec(1, 4, 100), none}, {rec(20, 5, 160), rec(21, 6, 90)}, {rec(3, 4, 900), none}},
         {1, 21, 3}},
        {"a tie takes the first",
         {1, 1, 2},
         {{rec(1, 4, 100), none}, {rec(2, 4, 0), none}, {rec(30, 5, 90), rec(31, 6, 110)}},
         {1, 2, 30}},
        {"no single-candidate vertex leaves pairs empty",
         {2, 2, 0},
         {{rec(10, 1, 0), rec(11, 2, 0)}, {rec(20, 1, 0), rec(21, 2, 0)}, {none, none}},
         {0, 0, 0}},
        {"no candidates", {0, 0, 0}, {{none, none}, {none, none}, {none, none}}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GteFgSource chosen[3];
        for (GteFgSource& s : chosen)
            s = rec(99, 99, 99);
        gpu_resolve_fg_sources(c.count, c.candidates, chosen);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(chosen[k].hash, c.keys[k]) << "vertex " << k;
            if (c.keys[k] == 0) {
                EXPECT_EQ(chosen[k].call_site, 0u);
                EXPECT_EQ(chosen[k].camera[2], 0);
                EXPECT_EQ(chosen[k].h, 0u);
            } else {
                EXPECT_EQ(chosen[k].h, c.keys[k] + 1);
                EXPECT_EQ(chosen[k].camera[0], static_cast<int32_t>(c.keys[k]));
            }
        }
    }
}

} // namespace

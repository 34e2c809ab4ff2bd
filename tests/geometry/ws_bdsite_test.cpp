// Backdrop sites and the automatic backdrop preload with its ring. The ring is never cleared, so
// this binary holds one case that starts from the empty ring.
#include "ws_engine_fixture.h"

#include <string>

namespace {

using WsBdsite = WsEngineTest;

// The result is cut to the count the writer returns, so the unused zero bytes of the buffer never
// reach a comparison.
std::string ring_json(int size) {
    std::string buf(static_cast<size_t>(size), '\0');
    const int n = psx_ws_backdrop_ring_json(buf.data(), size);
    return buf.substr(0, static_cast<size_t>(n));
}

TEST_F(WsBdsite, PreloadWidensRowsAndKeepsItsRing) {
    EXPECT_EQ(ring_json(4096), "\"seq\":0,\"n\":0,\"ents\":[]");

    native_wide();
    gpu_ws_set_adaptive_backdrop_preload(1);
    EXPECT_EQ(g_ws_bdsite.process.g_ws_bd_margin, -2);
    EXPECT_EQ(psx_ws_backdrop_value(100, 1, 100), 100) << "automatic backdrop off";
    gpu_ws_set_auto_hooks(0, 1);
    ASSERT_EQ(psx_ws_backdrop_preload(), 1);
    ASSERT_EQ(psx_ws_x_margin(), 53);
    // Side 1 adds and side 0 subtracts, and the sign of the magnitude does not matter: 100 becomes
    // 117 or 83. Results stay within 0 to 32767, so 10 - 17 gives 0, and a zero magnitude moves
    // nothing.
    struct Case {
        int value, side, magnitude, expect;
    } adaptive[] = {
        {100, 1, 100, 117},     {100, 0, -100, 83}, {10, 0, 100, 0},
        {32760, 1, 100, 32767}, {100, 1, 0, 100},
    };
    for (const Case& c : adaptive)
        EXPECT_EQ(psx_ws_backdrop_value(c.value, c.side, c.magnitude), c.expect) << c.value;
    // Five records for five cases: the call made while the automatic backdrop was off left none.
    EXPECT_NE(ring_json(4096).find("\"seq\":5,\"n\":5,"), std::string::npos);
    EXPECT_NE(ring_json(4096).find("{\"f\":100,\"pc\":\"00000000\",\"k\":1,\"wc\":100,\"o\":100,"
                                   "\"fin\":83,"),
              std::string::npos)
        << ring_json(4096);

    // The flag works for one call only. The value is still widened to 117, but the sequence stays
    // at 5.
    g_ws_bdsite.g_ws_bd_from_interp = 1;
    EXPECT_EQ(psx_ws_backdrop_value(100, 1, 100), 117);
    EXPECT_EQ(g_ws_bdsite.g_ws_bd_from_interp, 0) << "the call clears the flag";
    EXPECT_NE(ring_json(4096).find("\"seq\":5,"), std::string::npos) << "and adds no record";

    const std::string small = ring_json(150);
    EXPECT_EQ(small, "\"seq\":5,\"n\":5,\"ents\":[]") << "too small for a record, still closed";
    EXPECT_EQ(psx_ws_backdrop_ring_json(nullptr, 100), 0);

    // The final value is kept to 16 bits, so 70000 is printed as 70000 - 65536 = 4464, while the
    // original value of -1 keeps its sign.
    psx_ws_backdrop_ring_note(0x80012345, 2, 7, -1, 70000, 1, 2, 3, 0x80100000, 0x80200000);
    const std::string json = ring_json(4096);
    EXPECT_NE(
        json.find(",{\"f\":100,\"pc\":\"80012345\",\"k\":2,\"wc\":7,\"o\":-1,\"fin\":4464,"
                  "\"ext\":1,\"cam\":2,\"cnt\":3,\"base\":\"80100000\",\"dl\":\"80200000\"}]"),
        std::string::npos)
        << json;

    // A margin of -1 pushes the value to the limit on its side, a positive one is added or
    // subtracted as it is, and 0 changes nothing. The magnitude of 40 plays no part in these
    // modes.
    struct Mode {
        int margin, value, side, expect;
    } modes[] = {
        {-1, 100, 1, 32767}, {-1, 100, 0, 0}, {5, 100, 1, 105}, {5, 100, 0, 95}, {0, 100, 1, 100}};
    for (const Mode& m : modes) {
        g_ws_bdsite.process.g_ws_bd_margin = m.margin;
        EXPECT_EQ(psx_ws_backdrop_value(m.value, m.side, 40), m.expect) << m.margin;
    }
    g_ws_bdsite.process.g_ws_bd_margin = 0;
    for (int i = 0; i < 600; ++i)
        psx_ws_backdrop_ring_note(0, 1, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_NE(ring_json(1 << 20).find("\"n\":512,"), std::string::npos) << "the last 512";
}

// Index 15 is address 0x8001003C, the last one kept; index 16, at 0x80010040, is dropped. Lookups
// match with or without the 0x80000000 segment bit. A null list empties the table even when its
// count is 3.
TEST_F(WsBdsite, SitesAreCappedAndMasked) {
    uint32_t sites[20];
    for (uint32_t i = 0; i < 20; ++i)
        sites[i] = 0x80010000 + 4 * i;
    psx_ws_set_backdrop_sites(sites, 20);
    EXPECT_EQ(psx_ws_is_backdrop_site(0x00010000), 1);
    EXPECT_EQ(psx_ws_is_backdrop_site(0x0001003C), 1);
    EXPECT_EQ(psx_ws_is_backdrop_site(0x00010040), 0) << "only 16 are kept";
    EXPECT_EQ(psx_ws_is_backdrop_site(0x80010004), 1) << "the interpreter's segment address";
    psx_ws_set_backdrop_sites(nullptr, 3);
    EXPECT_EQ(psx_ws_is_backdrop_site(0x00010000), 0);
}

} // namespace

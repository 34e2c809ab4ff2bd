// The ws-probe tool end to end: scripts that drive the GPU core and the widescreen engine and
// print what the engine answers.
#include "probe_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Names the tool for the base class. Each test hands a script to run() and searches the text that
// comes back.
class WsProbe : public ProbeScriptTest {
  protected:
    WsProbe() : ProbeScriptTest("ws-probe") {}
};

// Prefix for the native-wide scripts: the last configure argument, 2, is the mode. It ends in a
// newline so that commands can be appended directly.
const char* const kNativeWide = "configure 16 9 0 0 2\nset full_2d 1\n";

// A tag is set on the header at 8000FFFC and looked up by the first command word, 4 bytes on. It
// is found after two frames and gone after a third, with result -1. Tagged again and then
// overwritten in RAM, it gives -2, which keeps a changed packet apart from an old tag.
TEST_F(WsProbe, TagsAgeAndNoticeChangedPackets) {
    const std::string out =
        run(std::string(kNativeWide) + "call fingerprint\n"
                                       "poke 80010000 600000FF 00100010 00040004\n"
                                       "call tag_hud_prim 8000FFFC 1\n"
                                       "frame 2\ncall lookup hud 80010000\n"
                                       "frame\ncall lookup hud 80010000\n"
                                       "call tag_hud_prim 8000FFFC 1\npoke 80010000 6000FF00\n"
                                       "call lookup hud 80010000\n");
    EXPECT_TRUE(has(out, "44BD2BD473CCF799")) << out;
    EXPECT_NE(out.find("result=1 side=1 projected=0\nresult=-1 side=0 projected=0\n"
                       "result=-2 side=0 projected=0\n"),
              std::string::npos)
        << out;
}

// The tiles cover the whole picture in each case, so the difference lies in how far they reach to
// the right: -53 + 380 = 327 enters the right margin and is not positive, while -53 + 373 = 320
// ends at its edge and is.
TEST_F(WsProbe, CoverageDetectorPositives) {
    struct Case {
        const char* tiles;
        const char* positive;
    } cases[] = {{"tiles 0 0 320 240", "positive=1"},
                 {"tiles -53 0 380 240", "positive=0"},
                 {"tiles -53 0 373 240", "positive=1"}};
    for (const Case& c : cases) {
        const std::string out = run(std::string(kNativeWide) + "frame 5\n" + c.tiles +
                                    "\npoke 80020000 20000000 0 10 100000\ngp0 80020000\nbdx\n");
        EXPECT_TRUE(has(out, c.positive)) << c.tiles << "\n" << out;
        EXPECT_TRUE(has(out, "coverage_pct=100")) << out;
    }
    // One positive is not enough; a second one after the next frame command makes it sustained.
    // The triangle is still in guest RAM, so it is sent again without another poke.
    const std::string sustained =
        run(std::string(kNativeWide) + "frame 5\ntiles 0 0 320 240\n"
                                       "poke 80020000 20000000 0 10 100000\ngp0 80020000\n"
                                       "frame 6\ntiles 0 0 320 240\ngp0 80020000\nbdx\n");
    EXPECT_TRUE(has(sustained, "sustained=1")) << sustained;
}

TEST_F(WsProbe, NativeWideValuesAndJson) {
    const std::string out = run(std::string(kNativeWide) +
                                "call expand_fullscreen_rect 0 0 320 240\n"
                                "call backdrop_x 0\ncall backdrop_x 160\n"
                                "call feedback_rect_spans -20 40 100 0 320 53\n"
                                "set nw_backdrop 1\n"
                                "call backdrop_stretch_quad -8 330 -8 330 0 0 240 240\n"
                                "set auto_backdrop 1\nset adaptive_backdrop_preload 1\n"
                                "call backdrop_value 100 1 100\ncall backdrop_value 100 0 100\n"
                                "call backdrop_interp_value 100 0 100\n"
                                "json backdrop_ring 150\n"
                                "call set_nw_left_hud_packet_range 80010000 80020000\n"
                                "call bg2d_left_cols\ncall bg2d_startx 100\n"
                                "call bg2d_set_host_arena 80100010 100\n");
    // Lines are searched anywhere in the output, not in order. The ring reports two entries but
    // lists none, as 150 bytes leave no room for one. The refused arena still shows its base, so
    // the size of 0 is what marks it as off.
    for (const char* line :
         {"x=-53 y=0 w=426 h=240", "result=-53", "result=160", "span=-53,67,53",
          "x0=-64 x1=386 x2=-64 x3=386", "result=117", "result=83", "\"seq\":2,\"n\":2,\"ents\":[]",
          "lo=0x00010000 hi=0x00020000", "result=4", "result=36", "base=0x00100010 size=0"})
        EXPECT_TRUE(has(out, line)) << line << "\n" << out;
}

TEST_F(WsProbe, ListTransferRunsThePrePassBeforeItsPackets) {
    // mode 1 at 16:9 with the squash: an empty node, then a sprite node, then the end.
    const std::string list = "configure 16 9 0 0 1\nset full_2d 1\nset auto_ui_squash 1\n"
                             "poke 80030000 00030010\npoke 80030010 03FFFFFF 7C808080 00100010 0\n";
    const std::string out = run(list + "list 80030000\ncall ui_state\njson ui_groups 4096\n");
    // Five zeros after stale_why mean that the nodes read during the transfer agreed with the
    // pre-pass. The sprite's header is at 80030010, so its key is 00030014, the address of the
    // first command word without the segment bits.
    EXPECT_TRUE(has(out, "items=1 nodes=2 rank=0 stale_why=0,0,0,0,0")) << out;
    EXPECT_NE(out.find("\"items\":[{\"i\":0,\"op\":\"7c\",\"key\":\"00030014\""), std::string::npos)
        << out;
}

TEST_F(WsProbe, BadLinesAreReported) {
    const std::string out = run("set no_such_switch 1\ncall nothing\njson ring 0\nframe\n");
    EXPECT_NE(out.find("ws-probe: line 1: cannot run 'set no_such_switch 1'"), std::string::npos)
        << out;
    EXPECT_NE(out.find("line 2"), std::string::npos);
    EXPECT_NE(out.find("line 3"), std::string::npos);
    EXPECT_EQ(out.find("line 4"), std::string::npos);
}

} // namespace

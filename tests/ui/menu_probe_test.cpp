// menu-probe end to end: the themes, a scripted walk through the standard menu and the software
// renderer's worked example.
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// The initial -1 equals none of the exit codes expected here, so a run that reports no status
// cannot pass as a success.
struct ProbeRun {
    int status = -1;
    std::string out;
};

// The arguments go into the command line unquoted, so a caller adds its own quotes: "theme ''"
// passes an empty key. Standard error is merged into out, so a test comparing the whole output
// also fails on any unexpected message.
ProbeRun probe(const std::string& args) {
    ProbeRun run;
    run.out = fenwarp_test::run_capture("'" + std::string(MENU_PROBE_PATH) + "' " + args + " 2>&1",
                                        &run.status);
    return run;
}

ProbeRun script(const fenwarp_test::TempDir& dir, const std::string& text) {
    const std::string path = (dir / "script.txt").string();
    fenwarp_test::write_file(path, text);
    return probe("--script '" + path + "'");
}

// Adding a newline in front lets the first line match too, and the newlines around the wanted text
// force a match of a whole line. The last line counts only if it ends with a newline.
bool has_line(const std::string& out, const std::string& line) {
    return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

TEST(MenuProbe, Themes) {
    const ProbeRun psx = probe("theme psx");
    EXPECT_EQ(psx.status, 0);
    EXPECT_EQ(std::count(psx.out.begin(), psx.out.end(), '\n'), 27);
    for (const char* line : {"accent 0.180 0.490 1.000 1.000", "link 0.180 0.490 1.000 1.000",
                             "row_height 44.000", "scanlines 0", "shadow 0.000 0.000 0.000 0.180"})
        EXPECT_TRUE(has_line(psx.out, line)) << line;
    EXPECT_TRUE(has_line(probe("theme marrowline").out, "link 1.000 0.420 0.180 1.000"));
    // These three keys share one accent that differs from that of "psx", so the long console name
    // is not another spelling of that key.
    for (const char* key : {"PLAYSTATION", "''", "N6X"}) {
        const ProbeRun run = probe(std::string("theme ") + key);
        EXPECT_TRUE(has_line(run.out, "accent 0.604 0.361 1.000 1.000")) << key;
    }
    EXPECT_TRUE(has_line(probe("theme ''").out, "scanlines 1"));
    const std::string gba = probe("theme GBA").out;
    EXPECT_TRUE(has_line(gba, "accent 0.463 0.427 0.945 1.000"));
    // The whole output is compared, not just the accent, to show that letter case changes nothing
    // in the theme.
    EXPECT_EQ(probe("theme gba").out, gba);
    EXPECT_EQ(probe("theme GbA").out, gba);
    EXPECT_TRUE(has_line(probe("theme GBX").out, "accent 0.545 0.675 0.059 1.000"));
    EXPECT_TRUE(has_line(probe("theme n64").out, "accent 0.878 0.227 0.184 1.000"));
}

TEST(MenuProbe, StandardMenuWalkAndQuitConfirmation) {
    fenwarp_test::TempDir dir("menu-probe");
    // Input 0 opens the menu, two inputs 3 move down to System and input 6 enters it. Input 2 then
    // moves up from row 0 and wraps to row 3, Quit game. The first 6 there only asks for
    // confirmation, and the second one fires the action.
    const ProbeRun run = script(dir, "standard 0x161801\nkeys\ninput 0\nview\ninput 3\ninput 3\n"
                                     "input 6\nview\ninput 2\ninput 6\nstatus\ninput 6\nstatus\n");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "display.fullscreen\naudio.volume\nsystem.resume\nsystem.pause_in_menu\n"
                       "system.return_to_launcher\nsystem.quit\n"
                       "taken=1\ntop cursor=0\nrow 0 Display\nrow 1 Audio\nrow 2 System\n"
                       "taken=1\ntaken=1\ntaken=1\npage=System cursor=0\n"
                       "row 0 Resume game = > enabled=1\nrow 1 Pause in menu = Off enabled=1\n"
                       "row 2 Return to launcher = > enabled=1\nrow 3 Quit game = > enabled=1\n"
                       "taken=1\ntaken=1\nstatus=\"Press again to quit\" frames=180\n"
                       "action system.quit\ntaken=1\nstatus=\"Done\" frames=90\n");
}

TEST(MenuProbe, ChoiceWithValueTable) {
    fenwarp_test::TempDir dir("menu-probe");
    const std::string items = (dir / "items.txt").string();
    // The two lists pair by position, so the value -1 belongs to Adaptive. Input 5 steps to VRR
    // and then wraps to Off, and input 4 wraps back to VRR. The steps follow the order of the
    // labels: by numeric order, the value after -1 would be 0, which is Off.
    fenwarp_test::write_file(items, "graphics.vsync|Video|VSync|Sync mode|2|-1|2|1|"
                                    "Off,On,Adaptive,VRR|0,1,-1,2\n");
    const ProbeRun run = script(dir, "items " + items +
                                         "\nvalue graphics.vsync -1\ninput 0\ninput 6\n"
                                         "input 5\nview\ninput 5\nview\ninput 4\nview\n");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "taken=1\ntaken=1\n"
                       "taken=1\npage=Video cursor=0\nrow 0 VSync = VRR enabled=1\n"
                       "taken=1\npage=Video cursor=0\nrow 0 VSync = Off enabled=1\n"
                       "taken=1\npage=Video cursor=0\nrow 0 VSync = VRR enabled=1\n");
    EXPECT_NE(probe("items " + (dir / "missing.txt").string()).status, 0);
}

// The top level's hint (281·S wide) sets the panel: 594 pixels from x 23 at S = 2, 297 from x 171
// at S = 1.
TEST(MenuProbe, SoftwareRendererWorkedExample) {
    fenwarp_test::TempDir dir("menu-probe");
    const std::string png = (dir / "menu.png").string();
    // At 640 x 480, x 23 is the panel's coloured left edge and x 27 its background. Input 3 moves
    // the highlight 30 pixels down, from y 72 to y 102, and the old row returns to the background
    // colour. Heights 447 and 448 sit on either side of the change from S = 1 to S = 2. The last
    // input 0 closes the menu, so pixel 10,10 changes from the dimmed 0xFF070A0D to 0xFF10151C.
    const ProbeRun run = script(
        dir, "title A\ntable fallback\ninput 0\nrender 640 480 " + png +
                 "\npixel 10 10\npixel 27 200\npixel 23 200\npixel 300 60\npixel 86 72\n"
                 "pixel 41 28\npixel 39 28\ninput 3\nrender 640 480\npixel 86 102\npixel 86 72\n"
                 "render 640 447\npixel 171 6\nrender 640 448\npixel 23 12\n"
                 "input 0\nrender 640 480\npixel 10 10\n");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "taken=1\n0xFF070A0D\n0xFF111623\n0xFF2D7CFF\n0xFF283147\n0xFF202C45\n"
                       "0xFF2D7CFF\n0xFF111623\ntaken=1\n0xFF202C45\n0xFF111623\n0xFF2D7CFF\n"
                       "0xFF2D7CFF\ntaken=1\n0xFF10151C\n");
    // Only the first render command names a file, and its content is checked only for not being
    // empty.
    EXPECT_GT(fenwarp_test::read_file(png).size(), 0u);
}

// The ImGui renderer on a real OpenGL 3.3 core context (SDL's offscreen driver, llvmpipe): the
// compact window at two display sizes, the 150/255 dim over white and nothing once closed.
TEST(MenuProbe, ImGuiRendererOnOpenGl) {
    fenwarp_test::TempDir dir("menu-probe");
    const std::string path = (dir / "script.txt").string();
    fenwarp_test::write_file(path, "table fallback\ninput 0\nimgui 1280 720\ngl-pixel 5 5\n"
                                   "imgui 600 400\ninput 0\nimgui 1280 720\ngl-pixel 5 5\n");
    ProbeRun run;
    // The environment variables must stand before the program's path, which probe() puts first, so
    // the command is built here.
    run.out = fenwarp_test::run_capture("SDL_VIDEODRIVER=offscreen LIBGL_ALWAYS_SOFTWARE=1 '" +
                                            std::string(MENU_PROBE_PATH) + "' --gl --script '" +
                                            path + "' 2>&1",
                                        &run.status);
    ASSERT_EQ(run.status, 0) << run.out;
    int r = 0, g = 0, b = 0;
    char rest[256] = {};
    // The first sections_w line splits the output: the first window's report lies before it, and
    // the pixel and the later commands come after it.
    const size_t dim_at = run.out.find("sections_w=190\n");
    ASSERT_NE(dim_at, std::string::npos) << run.out;
    // The output holds no '$', so the last conversion takes everything left, up to 255 characters.
    // The newline before it in the format skips the line end after the pixel.
    ASSERT_EQ(std::sscanf(run.out.c_str() + dim_at, "sections_w=190\n%d %d %d\n%255[^$]", &r, &g,
                          &b, rest),
              4)
        << run.out;
    // Black at 150/255 over white leaves 255 - 150 = 105 in each channel; one step either way
    // allows for rounding.
    for (const int channel : {r, g, b}) {
        EXPECT_GE(channel, 104);
        EXPECT_LE(channel, 106);
    }
    // The window keeps a margin of 24: 720 - 48 = 672 high, and centred at (1280 - 780) / 2 = 250.
    // At 600 x 400 the margin also limits the width, 600 - 48 = 552, and one column is left.
    EXPECT_EQ(run.out.substr(0, dim_at), "taken=1\nwindow 250,24 780x672 columns=2\n");
    EXPECT_EQ(std::string(rest), "window 24,24 552x352 columns=1\ntaken=1\n255 255 255\n");
    // Without --gl the OpenGL commands fail.
    EXPECT_EQ(script(dir, "table fallback\nimgui 640 480\n").status, 1);
}

// Status 2 means that no work could start, with no command given or the script file not readable;
// status 1 means that a command was run and failed.
TEST(MenuProbe, BadCommandsFail) {
    EXPECT_EQ(probe("").status, 2);
    EXPECT_EQ(probe("bogus").status, 1);
    EXPECT_EQ(probe("keys").status, 1); // no menu yet
    EXPECT_EQ(probe("--script /nonexistent/script").status, 2);
}

} // namespace

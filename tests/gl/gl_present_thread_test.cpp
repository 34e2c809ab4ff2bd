// The present thread under an X server (Xvfb, GLX): on the offscreen driver the window is one EGL
// surface that a second thread's shared context cannot be made current on, so these cases run
// gl-probe under xvfb-run.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_support_files.h"

namespace {

using fenwarp_test::TempDir;

// Returns the probe's stdout and stderr as one text. `*rc` is written only once the pipe has
// opened, so callers start it at -1 to make a failed popen fail their check. Both paths go into
// the shell command in single quotes and must not contain one.
std::string run(const std::string& script_path, int* rc) {
    const char* dir = std::getenv("FENWARP_BINARY_DIR");
    // `-a` lets xvfb-run pick a free display number, so cases running side by side do not collide.
    const std::string cmd = "xvfb-run -a -s '-screen 0 1920x1080x24' env LIBGL_ALWAYS_SOFTWARE=1 "
                            "LP_NUM_THREADS=2 '" +
                            std::string(dir ? dir : ".") + "/bin/gl-probe' --script '" +
                            script_path + "' 2>&1";
    std::string out;
    std::FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return out;
    // `c` is an int so that a 0xFF byte stays distinct from EOF. Reading to the end before pclose
    // keeps the child from blocking on a full pipe.
    for (int c; (c = std::fgetc(p)) != EOF;)
        out.push_back(static_cast<char>(c));
    const int status = pclose(p);
    *rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// xvfb-run needs xauth to set up its display, so both must be found; otherwise the cases skip.
bool have_xvfb() {
    return std::system("command -v xvfb-run >/dev/null 2>&1 && command -v xauth >/dev/null 2>&1") ==
           0;
}

TEST(GlPresentThread, StartsWithTheRenderThreadAndShowsTheSamePicture) {
    if (!have_xvfb()) GTEST_SKIP() << "xvfb-run or xauth missing";
    TempDir dir("gl-present-thread");
    const std::string with = (dir / "with.png").string(), without = (dir / "without.png").string();
    // The second transfer recolours row 0 (7C1F to 03E0), so a vertically flipped picture would
    // differ.
    const std::string picture = "transfer 0 0 320 240 7C1F\ntransfer 0 0 320 1 03E0\n";
    // The screenshot is requested before the present that answers it; the frames after that
    // present hand it to the threads before `stop`.
    fenwarp_test::write_file(dir / "threads.txt",
                             "present-thread 1 3\nrender-thread 2\nrt-json\n" + picture +
                                 "frame\nscreenshot " + with +
                                 "\npresent 0 0 320 240\nframe\nframe\nstop\n");
    fenwarp_test::write_file(dir / "direct.txt",
                             picture + "screenshot " + without + "\npresent 0 0 320 240\n");
    int rc = -1;
    const std::string out = run((dir / "threads.txt").string(), &rc);
    ASSERT_EQ(rc, 0) << out;
    // The `1` is the result of `render-thread 2`, expected directly after the present thread's
    // line.
    EXPECT_NE(out.find("fenwarp: present thread on (3 slots)\n1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\"present_thread\":{\"active\":1,\"slots\":3,"), std::string::npos) << out;
    const std::string direct = run((dir / "direct.txt").string(), &rc);
    ASSERT_EQ(rc, 0) << direct;
    const std::vector<uint8_t> a = fenwarp_test::read_bytes(with),
                               b = fenwarp_test::read_bytes(without);
    // Two empty reads would compare equal, so emptiness is ruled out first.
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(a == b);
}

TEST(GlPresentThread, SlotCountIsClampedToTwoToFour) {
    if (!have_xvfb()) GTEST_SKIP() << "xvfb-run or xauth missing";
    TempDir dir("gl-present-slots");
    // One request beyond each end of the range: 9 comes down to 4, 0 goes up to 2.
    const struct {
        int asked;
        const char* want;
    } cases[] = {{9, "\"slots\":4"}, {0, "\"slots\":2"}};
    for (const auto& c : cases) {
        fenwarp_test::write_file(dir / "s.txt", "present-thread 1 " + std::to_string(c.asked) +
                                                    "\nrender-thread 2\nrt-json\nstop\n");
        int rc = -1;
        const std::string out = run((dir / "s.txt").string(), &rc);
        ASSERT_EQ(rc, 0) << out;
        EXPECT_NE(out.find(std::string("\"present_thread\":{\"active\":1,") + c.want),
                  std::string::npos)
            << out;
    }
}

} // namespace

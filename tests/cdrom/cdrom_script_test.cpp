// The cdrom-script tool: register writes and cycle advances in, replies and interrupts out.
#include "cdrom_fixtures.h"
#include "disc_fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Runs the tool through the shell on a script saved in a temporary directory, with stderr merged
// into the returned text so that error messages can be checked too. The status is what pclose
// gives, and it stays as the caller set it if popen fails; callers therefore preset a value that
// fails their own check, -1 where 0 is expected and 0 where an error is.
std::string run_tool(const std::string& image, const std::string& script, int* status) {
    const fenwarp_test::TempDir dir("cdrom-script");
    fenwarp_test::write_file(dir / "s.txt", script);
    const std::string cmd = std::string(CDROM_SCRIPT_PATH) + " " + disc_test::quote(image) + " " +
                            disc_test::quote(dir / "s.txt") + " 2>&1";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, p))
            out += buf;
        *status = pclose(p);
    }
    return out;
}

TEST(CdromScriptTool, ReportsRepliesAndInterruptCycles) {
    int status = -1;
    const std::string out = run_tool(cdrom_test::data_audio_cue(),
                                     "cmd 0x19 0x20  # Test\n"
                                     "wait-irq\n"
                                     "response\n"
                                     "ack\n"
                                     "cmd 0x1A\n"
                                     "ack\n"
                                     "wait-irq\n"
                                     "read 3\n",
                                     &status);
    EXPECT_EQ(status, 0) << out;
    // The whole text is compared: cmd and ack add no line of their own, and response and read
    // report the same cycle as the wait before them.
    EXPECT_EQ(out, "cycle=5000 INT3\n"
                   "cycle=5000 response 94 09 19 C0\n"
                   "cycle=43868 INT2\n"
                   "cycle=43868 read 3 = 1F\n");
}

TEST(CdromScriptTool, RejectsMalformedLines) {
    int status = 0;
    const std::string out = run_tool(cdrom_test::data_audio_cue(), "advance lots\n", &status);
    EXPECT_NE(status, 0);
    EXPECT_NE(out.find("line 1"), std::string::npos) << out;
}

} // namespace

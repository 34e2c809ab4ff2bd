// The rpass-probe tool end to end: scripts with small guest routines run through the render
// transaction over the scripted OpenGL side.
#include "rpass_probe_run.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// STORE at 0x80120000: stores to RAM, the scratchpad, the SPU main volume and root counter 1.
const char* const kStore =
    "word 80120000 3C088010 3C091234 35295678 AD090000 3C0A1F80 AD490000 340B3FFF A54B1D80 "
    "AD401114\n";
const char* const kStoreRun = "80120000 80120024";
// CDREAD at 0x80121000: a word to 0x80100004, then the CD-ROM status byte.
const char* const kCdRead =
    "word 80121000 3C088010 3C091234 35295678 AD090004 3C0A1F80 814B1800 00000000\n";
const char* const kCdReadRun = "80121000 8012101C";

class RpassProbe : public ::testing::Test {
  protected:
    RpassProbe() : dir_("rpass-probe") {}
    std::string run(const std::string& script, const std::string& env = "") {
        return rpass_test::run_probe(dir_.path(), "", script, env);
    }
    static bool has(const std::string& out, const std::string& line) {
        return rpass_test::has_line(out, line);
    }
    static size_t count(const std::string& out, const std::string& text) {
        return rpass_test::count_of(out, text);
    }
    fenwarp_test::TempDir dir_;
};

TEST_F(RpassProbe, VerifiedStorePass) {
    const std::string pass = std::string("pass 0 0 320 240 16384 ") + kStoreRun;
    const std::string out =
        run(std::string("gl-plan 3 5\ngl-log 1\n") + kStore + "plan 2 0 16\n" + pass +
                "\nram 80100000 4\nstats\n" + pass + "\n" + pass + " discard\nstats\n",
            "PSX_RENDER_PASS_VERIFY=1");
    for (const char* line :
         {"plan -> 3 phases=16384,32768,49152",
          "gl pass_begin 0,0,320,240 gen=1 span=2 unchanged=0", "pass -> 1", "00000000", "plans=1",
          "planned=3", "wanted=5", "passes=1", "spans=1", "verify_checks=1", "verify_mismatch=0",
          "dropped=1 0 1 0 0 0", "gl pass_begin 0,0,320,240 gen=0 span=2 unchanged=1", "pass -> 0",
          "discarded=1", "aborted=0"})
        EXPECT_TRUE(has(out, line)) << line << "\n" << out;
}

TEST_F(RpassProbe, DeviceReadAndFaultLimit) {
    std::string script =
        std::string(kCdRead) + "pass 0 0 320 240 16384 " + kCdReadRun + "\nstats\nram 80100004 4\n";
    std::string out = run(script);
    for (const char* line :
         {"pass -> 0", "device_reads=1", "aborted=1", "last_failure.reason=device_read",
          "last_device_read=0x1F801800", "last_device_read_width=1", "00000000"})
        EXPECT_TRUE(has(out, line)) << line << "\n" << out;
    EXPECT_NE(out.find("fenwarp: render pass device read=0x1F801800 pc=0x"), std::string::npos);
    EXPECT_NE(out.find("fenwarp: render pass rolled back (read from an uncheckpointed device"),
              std::string::npos);

    script = kCdRead;
    for (int i = 0; i < 9; ++i)
        script +=
            std::string("pass 0 0 320 240 16384 ") + kCdReadRun + "\n" + (i == 7 ? "status\n" : "");
    out = run(script + "stats\nreset\nstatus\n");
    EXPECT_EQ(count(out, "fenwarp: render passes disabled for this session after 8 faults"), 1u);
    EXPECT_EQ(count(out, "rolled back"), 4u);
    EXPECT_EQ(count(out, "device read="), 4u);
    for (const char* line : {"status pass=3 local=3 stereo=3", "last_failure.reason=status",
                             "last_failure.status=3", "status pass=0 local=4 stereo=0"})
        EXPECT_TRUE(has(out, line)) << line << "\n" << out;
}

TEST_F(RpassProbe, WatchdogAndRefusals) {
    std::string out = run("word 80122000 1000FFFF 00000000\npass 0 0 320 240 16384 80122000 "
                          "80122008\nstats\n",
                          "PSX_RENDER_PASS_WATCHDOG=100000");
    EXPECT_EQ(count(out, "fenwarp: render pass watchdog lowered to 100000 guest cycles "
                         "(PSX_RENDER_PASS_WATCHDOG)"),
              1u);
    EXPECT_TRUE(has(out, "pass -> 0")) << out;
    EXPECT_TRUE(has(out, "watchdog=1")) << out;
    EXPECT_NE(out.find("fenwarp: render pass watchdog pc=0x"), std::string::npos) << out;
    EXPECT_NE(out.find("fenwarp: render pass rolled back (guest-cycle watchdog"),
              std::string::npos);

    out = run(std::string(kStore) + "nest 0 0 320 240 16384\nstats\nlocal 0 0 64 64 " + kStoreRun +
              "\nstats\nreq-size 15\npass 0 0 320 240 16384 " + kStoreRun +
              "\nstats\ngl-refuse present_crop 0\npass 0 0 320 240 16384 " + kStoreRun +
              "\nstats\nplan 9 0 16\nview-offset 1 2 3\nfoo\n");
    for (const char* line :
         {"inner -> 0 status=6", "pass -> 1", "status_refused=1", "local -> 0", "local_attempts=1",
          "last_failure.reason=status", "last_failure.status=4", "last_failure.struct_size=15",
          "last_failure.alpha_q16=0", "last_failure.reason=present_crop", "begin_refused=1",
          "plan -> 0", "view-offset -> 0", "rpass-probe: line 14: cannot run 'foo'"})
        EXPECT_TRUE(has(out, line)) << line << "\n" << out;
}

} // namespace

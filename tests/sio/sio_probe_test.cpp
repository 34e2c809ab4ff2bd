// The sio-probe tool end to end: a pad poll script prints RX, STAT and interrupt cycles.
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Returns what the command prints, or an empty string if it cannot be started. The exit status is
// not passed on.
std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buf[256];
    while (std::fgets(buf, sizeof(buf), p) != nullptr)
        out += buf;
    pclose(p);
    return out;
}

} // namespace

TEST(SioProbe, PadPollScript) {
    const char* bin = std::getenv("FENWARP_BINARY_DIR");
    ASSERT_NE(bin, nullptr);
    const fenwarp_test::TempDir dir("sio-probe");
    const auto script = dir / "pad.txt";
    fenwarp_test::write_file(script,
                             "pad 0\nbuttons FFFE\nctrl 1003\ntx 01\nadvance 1300\nrx\n"
                             "stat\nstat\nstat\nctrl 1013\ntx 42\nadvance 1300\nrx\nbogus\n");
    std::string out = run(std::string(bin) + "/bin/sio-probe '" + script.string() + "' 2>&1");
    EXPECT_EQ(out, "cycle=1258 irq7\n"
                   "cycle=1300 rx=FF\n"
                   "cycle=1300 stat=0285\n"
                   "cycle=1300 stat=0285\n"
                   "cycle=1300 stat=0205\n"
                   "cycle=2558 irq7\n"
                   "cycle=2600 rx=41\n"
                   "sio-probe: line 14: unknown command 'bogus'\n");
}

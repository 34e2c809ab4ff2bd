// The input-probe command end to end: source lists, stick conversions and key map labels, with
// standard output and standard error read apart.
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

// The status stays -1 when the shell could not be started or the command did not exit normally, so
// it matches neither the 0 nor the 2 that the tests expect.
struct ProbeRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the command through the shell, with standard output read from the pipe and standard error
// sent to a file in dir. args goes into the shell line unquoted, so callers quote their own spaces
// and paths. A later run with the same dir overwrites stderr.txt.
ProbeRun probe(const std::string& args, const fenwarp_test::TempDir& dir) {
    const std::string err_path = (dir / "stderr.txt").string();
    ProbeRun run;
    FILE* pipe = popen(
        ("'" + std::string(INPUT_PROBE_PATH) + "' " + args + " 2>'" + err_path + "'").c_str(), "r");
    if (!pipe) return run;
    std::array<char, 512> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        run.out.append(buffer.data(), n);
    // pclose waits for the command to end, so stderr.txt is complete when it is read below.
    const int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.err = fenwarp_test::read_file(err_path);
    return run;
}

TEST(InputProbe, SourcesPrintOneLinePerSource) {
    fenwarp_test::TempDir dir("input-probe");
    const ProbeRun run = probe("sources 'lt+, LeftY, a, b, a, +, none, L2-'", dir);
    EXPECT_EQ(run.status, 0);
    // Eight entries give five lines: LeftY without a sign, a lone + and none are dropped without
    // failing, while the repeated a is kept.
    EXPECT_EQ(run.out, "axis 4 +\nbutton 0\nbutton 1\nbutton 0\naxis 4 -\n");
}

TEST(InputProbe, SticksConvertWithTheDeadZone) {
    fenwarp_test::TempDir dir("input-probe");
    // The third number is the dead zone. A deflection equal to it, 3277 against 3277, still reads
    // as the centre 128.
    const std::pair<const char*, const char*> cases[] = {{"32767 0 3277 0", "255 128\n"},
                                                         {"3277 0 3277 0", "128 128\n"},
                                                         {"-32768 0 0 0", "0 128\n"},
                                                         {"1000 1000 32767 0", "128 128\n"}};
    for (const auto& [args, out] : cases)
        EXPECT_EQ(probe(std::string("stick ") + args, dir).out, out) << args;
    EXPECT_EQ(probe("stick 1 2 x 4", dir).status, 2);
}

TEST(InputProbe, KeymapLabelsAndTheUnknownKeyLine) {
    fenwarp_test::TempDir dir("input-probe");
    // Bogus and None both end as an empty label, but just Bogus is reported. Actions missing from
    // the file are still listed, with their default keys.
    fenwarp_test::write_file(dir / "config.ini",
                             "[keymap]\nTurbo = Bogus\nQuickLoad = None\nFullscreen = F11\n"
                             "Rewind = ctrl+alt+shift+F5\nSaveStateMenu = [\n");
    const ProbeRun run = probe("keymap '" + (dir / "config.ini").string() + "'", dir);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "host_keymap: unknown key 'Bogus'\n");
    EXPECT_EQ(run.out, "0 Fullscreen 'F11'\n"
                       "1 Turbo ''\n"
                       "2 VolumeUp 'KEYPAD +'\n"
                       "3 VolumeDown 'KEYPAD -'\n"
                       "4 DisplayPerf 'F'\n"
                       "5 Rewind 'Ctrl+Alt+Shift+F5'\n"
                       "6 SaveStateMenu 'LBRK'\n"
                       "7 Scanlines 'F6'\n"
                       "8 TurboToggle 'F9'\n"
                       "9 CaptureMark 'Ctrl+M'\n"
                       "10 OpenLauncher 'Ctrl+L'\n"
                       "11 QuickSave 'F5'\n"
                       "12 QuickLoad ''\n"
                       "13 AnalogMode 'F3'\n");
    EXPECT_EQ(probe("nothing", dir).status, 2);
}

} // namespace

// gl-probe end to end: context creation and refusal, the choice of the internal scale, uploads
// and the mask stencil, readback bounds, the 24-bit band, native-wide surfaces, the PNG writer
// and the fixture table, each as the tool prints it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_support_files.h"

namespace {

using fenwarp_test::TempDir;

struct ProbeRun {
    int rc = -1;
    std::vector<std::string> lines;
};

std::string probe_path() {
    const char* dir = std::getenv("FENWARP_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/bin/gl-probe";
}

ProbeRun run_probe(const std::string& env, const std::string& args) {
    const std::string cmd = "env " + env + " '" + probe_path() + "' " + args + " 2>&1";
    ProbeRun r;
    std::FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return r;
    std::string line;
    for (int c; (c = std::fgetc(p)) != EOF;) {
        if (c == '\n') {
            r.lines.push_back(line);
            line.clear();
        } else {
            line.push_back(static_cast<char>(c));
        }
    }
    if (!line.empty()) r.lines.push_back(line);
    const int status = pclose(p);
    r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string joined(const ProbeRun& r) {
    std::string out;
    for (const std::string& l : r.lines)
        out += l + "\n";
    return out;
}

// Each expected text must begin a line, in this order.
void expect_in_order(const ProbeRun& r, const std::vector<std::string>& expected) {
    size_t at = 0;
    for (const std::string& e : expected) {
        while (at < r.lines.size() && r.lines[at].rfind(e, 0) != 0)
            ++at;
        ASSERT_LT(at, r.lines.size()) << "missing \"" << e << "\" in order in:\n" << joined(r);
        ++at;
    }
}

struct ProbeCase {
    const char* name;
    const char* env;
    const char* args;
    std::vector<std::string> script; // when not empty, run as --script
    int rc;
    std::vector<std::string> expected;
    std::vector<std::string> forbidden;
};

const std::vector<ProbeCase>& cases() {
    static const std::vector<ProbeCase> c = {
        {"ContextAndPipelineReady",
         "",
         "",
         {},
         0,
         {"fenwarp: renderer = opengl (opengl)", "fenwarp: OpenGL context created (",
          "fenwarp: GL GPU pipeline ready (internal scale 1x, mask-bit stencil, texture window, "
          "GPU copy/upload)",
          "fenwarp: GL textured batching = HLE"},
         {}},
        {"ContextRefusedBelow33",
         "MESA_GL_VERSION_OVERRIDE=3.1",
         "",
         {},
         1,
         {"fenwarp: GL context creation failed ("},
         {"fenwarp: GL GPU pipeline ready"}},
        {"DualRasterReadyLine",
         "",
         "--dual",
         {},
         0,
         {"fenwarp: GL GPU pipeline ready (dual-raster, internal scale 1x, SW@1x authority, no FBO "
          "readback)"},
         {}},
        {"ScaleClampedByTextureLimit",
         "PSX_GL_MAX_DIM=4096 PSX_GL_HIRES_WINDOW=0",
         "--scale 8",
         {},
         0,
         {"fenwarp: GL internal scale 8x clamped to 4x (texture limit ; GPU max texture 4096, "
          "budget 2048 MiB)",
          "fenwarp: GL GPU pipeline ready (internal scale 4x,"},
         {"high-resolution window"}},
        {"ScaleTakesTheHighResolutionWindow",
         "PSX_GL_MAX_DIM=4096",
         "--scale 8",
         {},
         0,
         {"fenwarp: GL internal scale 8x: the full-VRAM surface stops at 4x here (GPU max texture "
          "4096, budget 2048 MiB); keeping VRAM at 1x and the displayed area at 8x "
          "(high-resolution window)",
          "fenwarp: GL GPU pipeline ready (internal scale 8x windowed,"},
         {"clamped"}},
        {"ScaleClampedByBudget",
         "PSX_GL_MAX_DIM=8192 PSX_GL_VRAM_BUDGET_MB=64 PSX_GL_HIRES_WINDOW=0",
         "--scale 6",
         {},
         0,
         {"fenwarp: GL internal scale 6x clamped to 4x (memory budget ; GPU max texture 8192, "
          "budget 64 MiB)"},
         {}},
        {"BudgetWithTrailingLetterIsIgnored",
         "PSX_GL_MAX_DIM=4096 PSX_GL_VRAM_BUDGET_MB=12x PSX_GL_HIRES_WINDOW=0",
         "--scale 8",
         {},
         0,
         {"fenwarp: GL internal scale 8x clamped to 4x (texture limit ; GPU max texture 4096, "
          "budget 2048 MiB)"},
         {}},
        {"UploadsWrapAndTheMaskStencilProtects",
         "",
         "",
         {"transfer 1000 500 48 20 1234", "diag", "transfer 0 0 2 1 801F 7FFF", "readback 0 0 2 1",
          "gp0 E3000000 E407FFFF", "gp0 E6000002", "gp0 600000FF 00000000 00010002",
          "peek 0 0 2 1"},
         0,
         {"readback_pending=0 uploads=4 union=0,0,1023,511", "FFF80000 FFF8F8F8", "801F 001F"},
         {}},
        {"PeekAndReadbackBounds",
         "",
         "",
         {"peek 1020 0 4 1", "peek 1020 0 5 1", "peek -1 0 1 1", "readback 1000 0 24 1",
          "readback 1000 0 25 1"},
         0,
         {"0000 0000 0000 0000", "refused", "refused",
          "FF000000 FF000000 FF000000 FF000000 FF000000 FF000000 FF000000 FF000000 FF000000 "
          "FF000000 FF000000 FF000000 FF000000 FF000000 FF000000 FF000000 FF000000 FF000000 "
          "FF000000 FF000000 FF000000 FF000000 FF000000 FF000000",
          "refused"},
         {}},
        // A movie frame shown in 24-bit mode stays in VRAM when the display returns to 15 bits.
        {"MovieBandSurvivesLeaving24Bit",
         "",
         "",
         {"gp1 08000011", "gp1 05000000", "transfer 0 0 480 240 1234 4321", "gp1 08000001",
          "gp0 02000000 01000200 00010001", "peek 0 0 2 1", "diag"},
         0,
         {"1234 4321", "readback_pending=1 uploads=0"},
         {}},
        {"NativeWideSurfaces",
         "",
         "",
         {"wide 426 53", "wide-target 0", "wide-target 320", "wide-target 640", "wide-target 960",
          "wide-target 1280", "wide-dump 1280", "wide-dump 960", "wide-clear 0 0 512 8000",
          "wide-dump 0", "wide-clear 0 0 512 0000", "wide-dump 0"},
         0,
         {"wide-dump 1280 pixels=0", "wide-dump 960 pixels=218112 size=426x512 top=00",
          "wide-dump 0 pixels=218112 size=426x512 top=FF",
          "wide-dump 0 pixels=218112 size=426x512 top=00"},
         {}},
        {"NativeWideSurfacesAtScale2",
         "",
         "--scale 2",
         {"wide 426 53", "wide-target 0", "wide-clear 0 0 512 8000", "wide-dump 0"},
         0,
         {"wide-dump 0 pixels=872448 size=852x1024 top=FF"},
         {}},
    };
    return c;
}

class GlProbe : public ::testing::TestWithParam<size_t> {};

TEST_P(GlProbe, PrintsWhatTheRendererDid) {
    const ProbeCase& c = cases()[GetParam()];
    TempDir dir("gl-probe");
    std::string args = c.args;
    if (!c.script.empty()) {
        std::string text;
        for (const std::string& l : c.script)
            text += l + "\n";
        fenwarp_test::write_file(dir / "script.txt", text);
        args += " --script '" + (dir / "script.txt").string() + "'";
    }
    const ProbeRun r = run_probe(c.env, args);
    EXPECT_EQ(r.rc, c.rc) << joined(r);
    expect_in_order(r, c.expected);
    for (const std::string& f : c.forbidden)
        EXPECT_EQ(joined(r).find(f), std::string::npos) << f << " in:\n" << joined(r);
}

INSTANTIATE_TEST_SUITE_P(Gl, GlProbe, ::testing::Range(size_t{0}, cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(cases()[info.param].name);
                         });

TEST(GlProbePng, WritesStoredDeflateWithoutAWindow) {
    TempDir dir("gl-probe-png");
    const std::string out = (dir / "out.png").string();
    // No video driver at all: the PNG command must not need one.
    const ProbeRun r = run_probe("SDL_VIDEODRIVER=none", "png '" + out + "' 97 98 99");
    ASSERT_EQ(r.rc, 0) << joined(r);
    const std::vector<uint8_t> bytes = fenwarp_test::read_bytes(out);
    const std::vector<uint8_t> idat = {0x78, 0x01, 0x01, 0x04, 0x00, 0xFB, 0xFF, 0x00,
                                       0x61, 0x62, 0x63, 0x02, 0x4E, 0x01, 0x27};
    const std::string text(bytes.begin(), bytes.end());
    const size_t at = text.find("IDAT");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(
        std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at + 4),
                             bytes.begin() + static_cast<std::ptrdiff_t>(at + 4 + idat.size())),
        idat);
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 4, bytes.end()),
              (std::vector<uint8_t>{0xAE, 0x42, 0x60, 0x82}));
}

TEST(GlProbeFrameFilters, RunWithoutAWindow) {
    const struct {
        const char* args;
        const char* want;
    } cases[] = {
        {"frame-blend 00000000 FFFFFFFF", "7F7F7F7F"},
        {"flash-guard 12 0 255 255 255", "0, 11, 22, 255"},
        {"flash-guard 0 0 255", "0, 255"},
    };
    for (const auto& c : cases) {
        const ProbeRun r = run_probe("SDL_VIDEODRIVER=none", c.args);
        ASSERT_EQ(r.rc, 0) << joined(r);
        ASSERT_EQ(r.lines.size(), 1u) << joined(r);
        EXPECT_EQ(r.lines[0], c.want) << c.args;
    }
}

// Acceptance of the fixture tables as the probe reports them, dual raster (the back-end table at
// scales 1 and 2, the GP0-word cases through the port): every fixture matches the software
// rasteriser except the Gouraud stepping ones the GL rule admits.
TEST(GlProbeFixtures, DualRasterReportsNoMismatchesOutsideTheSteppingRule) {
    for (const char* args :
         {"--scale 1 --dual --no-dither fixtures", "--scale 2 --dual --no-dither fixtures",
          "--dual --no-dither gp0-fixtures"}) {
        const ProbeRun r = run_probe("", args);
        ASSERT_EQ(r.rc, 0) << joined(r);
        int words = 0;
        for (const std::string& l : r.lines) {
            const bool stepping = l.rfind("gouraud_span_steps_truncate_toward_zero", 0) == 0 ||
                                  l.rfind("shaded_textured_span_truncates_value", 0) == 0;
            if (l.find(" words=") != std::string::npos) {
                ++words;
                if (!stepping) {
                    EXPECT_NE(l.find("words=ok"), std::string::npos) << l;
                }
            }
            if (l.find(" mismatches=") != std::string::npos && !stepping) {
                EXPECT_NE(l.find("mismatches=0 box=1024,512,-1,-1"), std::string::npos) << l;
            }
        }
        EXPECT_GT(words, 25) << joined(r);
    }
}

} // namespace

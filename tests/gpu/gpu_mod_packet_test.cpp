// Mod texture packets in the GP0 executor: a Gouraud-textured triangle whose packet names a
// texture bank draws from that bank under OpenGL (when the bank is accepted) and not at all
// otherwise; a packet without a bank draws as usual on either back end.
#include "gl/gl_renderer.h"
#include "gpu_test_support.h"
#include "mods/api/mod_texture_banks.h"
#include "psx/core/psx_mod_arenas.h"
#include "psx/ports/mod_core_hooks.h"
#include "psx_mod_plugin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kBank = 0x0012;
constexpr uint32_t kBankHighOnly = 0x10000; // low 16 bits 0: an ordinary draw
constexpr uint32_t kPacketMemoryBytes = 80;
constexpr uint32_t kPrecisionTag = 0x48545031;
constexpr int kOffsetX = 5, kOffsetY = 7;

std::vector<std::string> g_log;
std::vector<int> g_precise; // the last precise side band: on, x0, y0
uint32_t g_packet_bank = 0;
uint32_t g_packet_address = 0;
int g_accept = 0;
int g_precision = 0;

GpuRenderBackend g_gl_fake;

void install_gl_fake() {
    g_gl_fake = SW_BACKEND;
    g_gl_fake.name = "recording";
    g_gl_fake.set_precise_triangle = [](int on, int32_t x0, int32_t y0, int32_t, int32_t, int32_t,
                                        int32_t) {
        g_precise = {on, x0, y0};
    };
    g_gl_fake.draw_shaded_textured_triangle = [](int x0, int y0, int, int, uint32_t, int, int, int,
                                                 int, uint32_t, int, int, int, int, uint32_t, int,
                                                 int, int, int) {
        g_log.push_back("draw " + std::to_string(x0) + "," + std::to_string(y0));
    };
    gl_renderer_register();
    gl_renderer_test_override_backend(&g_gl_fake);
}

uint32_t float_word(float value) {
    uint32_t word = 0;
    std::memcpy(&word, &value, sizeof word);
    return word;
}

// The packet's precision block in its texture-packet memory: weights 1, then six positions.
void write_precision_block(uint32_t address) {
    const float positions[6] = {1.5f, 2.25f, 40.0f, 2.0f, 1.0f, 40.0f};
    psx_mod_write_word(address + 36, kPrecisionTag);
    for (uint32_t k = 0; k < 3; ++k)
        psx_mod_write_word(address + 40 + 4 * k, float_word(1.0f));
    for (uint32_t k = 0; k < 6; ++k)
        psx_mod_write_word(address + 52 + 4 * k, float_word(positions[k]));
}

// A Gouraud-textured triangle from a 15-bit page at x 512, every texel white; its colour words 1
// and 2 carry the bank id's low and high bytes.
void draw_packet() {
    gp0({0xA0000000, 0x00000200, 0x00100010});
    for (int i = 0; i < 16 * 16 / 2; ++i)
        gpu_write_gp0(0x7FFF7FFF);
    gp0({0xE5000000 | static_cast<uint32_t>(kOffsetY) << 11 | static_cast<uint32_t>(kOffsetX)});
    const uint32_t low = (g_packet_bank & 0xFF) << 24;
    const uint32_t high = (g_packet_bank >> 8 & 0xFF) << 24;
    gpu_set_gp0_source(g_packet_address);
    gp0({0x34808080, 0x00000000, 0x00000000, low | 0x00808080, 0x00000020, 0x0108000F,
         high | 0x00808080, 0x00200000, 0x00000F00});
    gpu_set_gp0_source(0xFFFFFFFF);
}

struct Case {
    const char* name;
    int backend; // 0 software, 1 OpenGL
    uint32_t bank;
    int accept;
    int precision;
    std::vector<std::string> log; // OpenGL: bank selections and draws, in order
    bool software_drawn;
};

class GpuModPacket : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        mod_runtime_register();
        gpu_test_power_on();
        gpu_test_open_drawing();
        g_log.clear();
        g_precise.clear();
        const Case& c = GetParam();
        g_packet_bank = c.bank;
        g_accept = c.accept;
        g_precision = c.precision;
        ASSERT_EQ(psx_mod_memory_reset_session(), 1);
        ASSERT_EQ(mod_texture_banks_reset_session(), 1);
        g_packet_address = psx_mod_alloc_texture_packet_memory(kPacketMemoryBytes, 4);
        ASSERT_NE(g_packet_address, 0u);
        if (g_precision) write_precision_block(g_packet_address);
        gl_renderer_test_override_banks([](int bank) {
            g_log.push_back("select " + std::to_string(bank));
            return bank == 0 ? 1 : g_accept;
        });
        if (c.backend == 1) {
            install_gl_fake();
            gr_set_backend(1);
        }
    }
    void TearDown() override {
        mod_texture_banks_reset_session();
        psx_mod_memory_reset_session();
        gl_renderer_test_override_banks(nullptr);
        gr_set_backend(0);
        gl_renderer_test_override_backend(nullptr);
    }
};

TEST_P(GpuModPacket, DrawsFromTheBankOnlyUnderOpenGl) {
    const Case& c = GetParam();
    draw_packet();
    EXPECT_EQ(g_log, c.log);
    EXPECT_EQ(vram_at(kOffsetX + 2, kOffsetY + 2) != 0, c.software_drawn);
    if (c.precision && !c.log.empty() && c.log.back() == "select 0") {
        // Precise positions from the packet, with the draw offset, in 16.16 fixed point.
        EXPECT_EQ(g_precise,
                  (std::vector<int>{1, (kOffsetX * 4 + 6) * 16384, (kOffsetY * 4 + 9) * 16384}));
    }
}

const std::string kDraw = "draw " + std::to_string(kOffsetX) + "," + std::to_string(kOffsetY);

INSTANTIATE_TEST_SUITE_P(
    Gpu, GpuModPacket,
    ::testing::Values(
        Case{"software_ordinary", 0, 0, 1, 0, {}, true},
        Case{"software_bank_not_drawn", 0, kBank, 1, 0, {}, false},
        Case{"software_high_bits_only_ordinary", 0, kBankHighOnly, 1, 0, {}, true},
        Case{"opengl_ordinary", 1, 0, 1, 0, {kDraw}, false},
        Case{"opengl_bank_refused", 1, kBank, 0, 0, {"select 18"}, false},
        Case{"opengl_bank_accepted", 1, kBank, 1, 0, {"select 18", kDraw, "select 0"}, false},
        Case{"opengl_bank_with_precision", 1, kBank, 1, 1, {"select 18", kDraw, "select 0"}, false},
        Case{"opengl_high_bits_only_ordinary", 1, kBankHighOnly, 1, 0, {kDraw}, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace

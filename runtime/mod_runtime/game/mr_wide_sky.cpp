// marrowline.wide-sky: spreads the sky tiles and the backdrop quad of both display buffers over
// the widescreen view every VBlank while the game runs.
#include "mr_registrars.h"
#include <iterator>

namespace {

// The three tables share one layout: a row of five packet pointers for buffer 0, then the row for
// buffer 1, hence the stride of 5 * 4 = 20 bytes.
constexpr uint32_t k_tile_tables[] = {0x800AD6F8, 0x800C1CE0, 0x800EA970};
constexpr uint32_t kBackdropPointers = 0x800A1744;
constexpr int kBuffers = 2;
constexpr int kTiles = 5;
constexpr uint32_t kBufferStride = 20;
constexpr int32_t kScreenWidth = 320;
constexpr uint32_t kPacketLow = 0x80010000;
constexpr uint32_t kPacketHigh = 0x801FFFFF;
constexpr uint32_t kCommandOffset = 7;
constexpr uint32_t kCommandMask = 0xFC;
constexpr uint32_t kTexturedQuad = 0x3C;
constexpr uint32_t kShadedQuad = 0x38;
// x halfwords of the four vertices: textured quads take 12 bytes per vertex, plain ones 8.
constexpr uint32_t kTexturedX[4] = {8, 20, 32, 44};
constexpr uint32_t kShadedX[4] = {8, 16, 24, 32};

// The range test comes first, so a null or stray pointer is turned down before its command byte is
// read. The mask drops the low two bits of the command, so 0x3C to 0x3F all count as 0x3C.
bool packet_of(uint32_t pointer, uint32_t command) {
    return pointer >= kPacketLow && pointer <= kPacketHigh &&
           (psx_mod_read_byte(pointer + kCommandOffset) & kCommandMask) == command;
}

// Vertices 0 and 2 lie on the left edge, 1 and 3 on the right. Only the x halfwords change; y and
// texture coordinates stay, so the picture stretches with the quad.
void set_x(uint32_t packet, const uint32_t (&offsets)[4], int32_t left, int32_t right) {
    psx_mod_write_half(packet + offsets[0], static_cast<uint32_t>(left));
    psx_mod_write_half(packet + offsets[1], static_cast<uint32_t>(right));
    psx_mod_write_half(packet + offsets[2], static_cast<uint32_t>(left));
    psx_mod_write_half(packet + offsets[3], static_cast<uint32_t>(right));
}

void mr_vblank() {
    if (!mr::in_game()) return;
    const int32_t margin = psx_mod_widescreen_view_x_margin();
    const int32_t width = kScreenWidth + 2 * margin;
    // Neighbouring tiles share an edge value, so rounding can't open a gap between them. With a
    // margin of 53 the width is 426 and the edges are -53, 32, 117, 202, 287 and 373.
    int32_t edges[kTiles + 1];
    edges[0] = -margin;
    for (int k = 1; k < kTiles; ++k)
        edges[k] = k * width / kTiles - margin;
    edges[kTiles] = kScreenWidth + margin;
    for (uint32_t b = 0; b < kBuffers; ++b) {
        for (uint32_t table : k_tile_tables)
            for (int j = 0; j < kTiles; ++j) {
                const uint32_t p =
                    psx_mod_read_word(table + kBufferStride * b + 4 * static_cast<uint32_t>(j));
                if (packet_of(p, kTexturedQuad)) set_x(p, kTexturedX, edges[j], edges[j + 1]);
            }
        const uint32_t backdrop = psx_mod_read_word(kBackdropPointers + 4 * b);
        if (packet_of(backdrop, kShadedQuad))
            set_x(backdrop, kShadedX, -margin, kScreenWidth + margin);
    }
}

} // namespace

void mr_register_wide_sky_plugin() {
    psx_mod_register_vblank_plugin("marrowline.wide-sky", mr_vblank);
}

// The comma expression runs the registration during static initialization and yields true for the
// constant.
static const bool kRegistered = (mr_register_wide_sky_plugin(), true);

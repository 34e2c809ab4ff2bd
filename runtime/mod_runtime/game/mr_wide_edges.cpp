// marrowline.wide-edges: objects reaching into the widescreen margins are always drawn; the
// game's occlusion test decides only for objects inside the stock 320-pixel screen.
#include "mr_registrars.h"
#include <iterator>

namespace {

constexpr uint32_t kOcclusionRoutine = 0x80078FEC;
constexpr uint32_t kGuards[] = {0x8F820B58, 0x84880024, 0x8C460010, 0x05010002};
constexpr uint32_t kLeftOffset = 34;
constexpr uint32_t kRightOffset = 40;
constexpr int32_t kScreenWidth = 320;
constexpr int kChargeNothing = -1;

int32_t signed_half(uint32_t address) {
    return static_cast<int16_t>(psx_mod_read_half(address));
}

int mr_occlusion_override(CPUState* cpu) {
    const uint32_t record = cpu->gpr[PSX_REG_A0];
    if (signed_half(record + kLeftOffset) < 0 ||
        signed_half(record + kRightOffset) > kScreenWidth) {
        cpu->gpr[PSX_REG_V0] = 1;
        return 1;
    }
    return 0;
}

} // namespace

void mr_register_wide_edges_plugin() {
    psx_mod_register_function_override("marrowline.wide-edges:occlusion", kOcclusionRoutine,
                                       mr_occlusion_override, kGuards, std::size(kGuards),
                                       kChargeNothing);
}

static const bool kRegistered = (mr_register_wide_edges_plugin(), true);

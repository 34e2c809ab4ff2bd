// marrowline.hq-textures: selects the high-detail alternative of the texture immediate sites.
#include "mr_registrars.h"
#include "psx/core/psx_sites.h"

namespace {

constexpr uint32_t kTextureGroup = 1;
constexpr uint32_t kHighDetail = 1;

void mr_activate() {
    psx_mod_set_immediate_selector(kTextureGroup, kHighDetail);
}

} // namespace

void mr_register_hq_textures_plugin() {
    psx_mod_register_activation_plugin("marrowline.hq-textures", mr_activate);
}

static const bool kRegistered = (mr_register_hq_textures_plugin(), true);

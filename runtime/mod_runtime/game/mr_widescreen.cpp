// marrowline.widescreen: the display aspect the player chose (16:9, 21:9, or adaptive "Fit").
#include "host/host_mod_present.h"
#include "mr_registrars.h"
#include <iterator>

namespace {

constexpr int kOptionBytes = 16;

// Only "21:9" and "Fit" are told apart; an empty or unknown text ends up at 16:9.
void mr_widescreen_activate() {
    std::string aspect = mr::option("aspect", kOptionBytes);
    if (aspect.empty()) aspect = "16:9";
    if (aspect == "21:9") {
        psx_mod_set_fixed_display_aspect(21, 9);
        return;
    }
    // "Fit" makes both calls in this order: the fixed 16:9 aspect first, then the adaptive one on
    // top.
    psx_mod_set_fixed_display_aspect(16, 9);
    if (aspect == "Fit") psx_mod_set_adaptive_display_aspect(21, 9);
}

} // namespace

void mr_register_widescreen_plugin() {
    psx_mod_register_activation_plugin("marrowline.widescreen", mr_widescreen_activate);
}

static const bool kRegistered = (mr_register_widescreen_plugin(), true);

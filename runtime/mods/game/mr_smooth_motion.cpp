// marrowline.smooth-motion: presentation-only frame interpolation; a live change is applied at
// the next VBlank.
#include "host/host_mod_present.h"
#include "mr_registrars.h"

#include <cstdlib>

namespace {

constexpr int kOptionBytes = 24;
constexpr int kMinRate = 60;
constexpr int kMaxRate = 1000;

uint32_t s_rate = 0;
uint8_t s_blend = 0;
uint8_t s_source = 0;
// Set by mr_option_changed and cleared by mr_activate or mr_vblank, so several option changes
// between two VBlanks end in one apply with the newest values.
int32_t s_dirty = 0;

void mr_read_options() {
    // Reset first, because a rate that is empty, "display" or outside 60 to 1000 leaves this 0;
    // text without a leading number becomes 0 in atoi and fails the range too.
    s_rate = 0;
    const std::string rate = mr::option("rate", kOptionBytes);
    if (!rate.empty() && rate != "display") {
        const int value = std::atoi(rate.c_str());
        if (value >= kMinRate && value <= kMaxRate) s_rate = static_cast<uint32_t>(value);
    }
    s_blend = mr::option("blend", kOptionBytes) == "adaptive" ? 1 : 0;
    s_source = mr::option("source", kOptionBytes) == "vblank" ? 1 : 0;
}

void apply() {
    // Flips the flag: "vblank" is stored as 1 and passed as 0, other values the other way round.
    psx_mod_set_frame_interpolation_source(s_source ^ 1u);
    psx_mod_set_frame_interpolation_blend(s_blend);
    psx_mod_set_frame_interpolation(s_rate);
}

void mr_activate() {
    s_dirty = 0;
    mr_read_options();
    apply();
}

int mr_option_changed(const char*, const char*) {
    mr_read_options();
    s_dirty = 1;
    return 1;
}

void mr_vblank() {
    if (s_dirty == 0) return;
    s_dirty = 0;
    apply();
}

} // namespace

void mr_register_smooth_motion_plugin() {
    psx_mod_register_activation_plugin("marrowline.smooth-motion", mr_activate);
    psx_mod_register_option_changed_plugin("marrowline.smooth-motion", mr_option_changed);
    psx_mod_register_vblank_plugin("marrowline.smooth-motion", mr_vblank);
}

// The comma expression runs the registration during static initialisation, with no caller needed.
static const bool kRegistered = (mr_register_smooth_motion_plugin(), true);

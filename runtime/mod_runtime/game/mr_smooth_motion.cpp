// marrowline.smooth-motion: presentation-only frame interpolation; a live change is applied at
// the next VBlank.
#include "host/host_mod_present.h"
#include "mr_registrars.h"

#include <cstdlib>

namespace {

constexpr int kOptionBytes = 24;
constexpr int kMinRate = 60;
constexpr int kMaxRate = 1000;

// The smooth motion rate, blend and source the mod chose, and whether they changed.
struct SmoothMotionState {
    // Zero stands for every choice that is not an explicit rate from kMinRate to kMaxRate,
    // including "display".
    uint32_t rate = 0;
    uint8_t blend = 0;
    uint8_t source = 0;
    // Set by an option change and cleared by whichever of mr_activate and mr_vblank applies the
    // values.
    int32_t dirty = 0;
};
SmoothMotionState g_smooth_motion{};

// Only fills the shared state and calls no host setter. Each field is reset or reassigned, so
// nothing from an earlier choice survives.
void mr_read_options() {
    g_smooth_motion.rate = 0;
    const std::string rate = mr::option("rate", kOptionBytes);
    if (!rate.empty() && rate != "display") {
        const int value = std::atoi(rate.c_str());
        // Out-of-range rates are dropped, not clamped: "144" is stored as 144, while "30" and
        // "2000" leave 0.
        if (value >= kMinRate && value <= kMaxRate)
            g_smooth_motion.rate = static_cast<uint32_t>(value);
    }
    g_smooth_motion.blend = mr::option("blend", kOptionBytes) == "adaptive" ? 1 : 0;
    g_smooth_motion.source = mr::option("source", kOptionBytes) == "vblank" ? 1 : 0;
}

void apply() {
    // The stored source is inverted for the host: "vblank" is stored as 1 and sent as 0, anything
    // else is stored as 0 and sent as 1.
    psx_mod_set_frame_interpolation_source(g_smooth_motion.source ^ 1u);
    psx_mod_set_frame_interpolation_blend(g_smooth_motion.blend);
    psx_mod_set_frame_interpolation(g_smooth_motion.rate);
}

void mr_activate() {
    // Activation applies at once, so a change still pending is dropped here to keep the next
    // VBlank from applying the same values again.
    g_smooth_motion.dirty = 0;
    mr_read_options();
    apply();
}

int mr_option_changed(const char*, const char*) {
    mr_read_options();
    // Several changes between two VBlanks collapse into one apply, which uses the values read
    // last.
    g_smooth_motion.dirty = 1;
    return 1;
}

void mr_vblank() {
    if (g_smooth_motion.dirty == 0) return;
    g_smooth_motion.dirty = 0;
    apply();
}

} // namespace

void mr_register_smooth_motion_plugin() {
    psx_mod_register_activation_plugin("marrowline.smooth-motion", mr_activate);
    psx_mod_register_option_changed_plugin("marrowline.smooth-motion", mr_option_changed);
    psx_mod_register_vblank_plugin("marrowline.smooth-motion", mr_vblank);
}

static const bool kRegistered = (mr_register_smooth_motion_plugin(), true);

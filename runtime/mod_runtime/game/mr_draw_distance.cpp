// marrowline.draw-distance: picks the alternative of the draw-distance immediate sites.
#include "mr_registrars.h"
#include "psx/core/psx_sites.h"

namespace {

// Must differ from the group the texture plugin selects, which is 1, or the two would overwrite
// each other's choice.
constexpr uint32_t kDrawDistanceGroup = 2;
constexpr int kOptionBytes = 16;

struct Choice {
    const char* value;
    uint32_t alternative;
};
constexpr Choice kChoices[] = {{"1.25", 1}, {"1.5", 2}, {"2.0", 3}, {"2.5", 4}, {"3.0", 5}};

void mr_activate() {
    const std::string distance = mr::option("distance", kOptionBytes);
    // The text must match exactly, so "2.0" selects alternative 3 but "2" selects nothing. Without
    // a match no selector call is made.
    for (const Choice& c : kChoices)
        if (distance == c.value) psx_mod_set_immediate_selector(kDrawDistanceGroup, c.alternative);
}

} // namespace

void mr_register_draw_distance_plugin() {
    psx_mod_register_activation_plugin("marrowline.draw-distance", mr_activate);
}

static const bool kRegistered = (mr_register_draw_distance_plugin(), true);

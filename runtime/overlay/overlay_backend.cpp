#include "overlay/overlay_backend.h"

#include "overlay/overlay_last_msg.h"
#include "platform/platform_switch_read.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {
int s_active_tier = 0;

int resolve_tier(const char* chosen, bool gcc_available) {
    if (chosen != nullptr) {
        if (std::strcmp(chosen, "gcc") == 0) return kOverlayTierGcc;
        if (std::strcmp(chosen, "tcc") == 0 || std::strcmp(chosen, "auto-no-gcc") == 0)
            return kOverlayTierTcc;
    }
    return gcc_available ? kOverlayTierGcc : kOverlayTierTcc;
}
} // namespace

int overlay_backend_resolve(const char* name, bool gcc_available) {
    const std::optional<std::string> env_text = fenwarp_switch::PSX_OVERLAY_BACKEND();
    const char* env = env_text ? env_text->c_str() : nullptr;
    // Only the four known values override the configured name; any other value is ignored.
    bool env_known = false;
    for (const char* known : {"gcc", "tcc", "auto-no-gcc", "auto"})
        env_known = env_known || (env != nullptr && std::strcmp(env, known) == 0);
    const char* chosen = env_known ? env : name;
    s_active_tier = resolve_tier(chosen, gcc_available);
    overlay_loader_set_msg("backend resolved: want=%s effective=%s (gcc_toolchain=%d)",
                           chosen != nullptr && *chosen != '\0' ? chosen : "auto",
                           overlay_backend_name(s_active_tier), gcc_available ? 1 : 0);
    return s_active_tier;
}

int overlay_backend_active() {
    return s_active_tier;
}

const char* overlay_backend_name(int tier) {
    switch (tier) {
    case kOverlayTierGcc:
        return "gcc";
    case kOverlayTierTcc:
        return "tcc";
    case kOverlayTierAutoNoGcc:
        return "auto-no-gcc";
    default:
        return "auto";
    }
}

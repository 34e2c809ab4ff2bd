#include "overlay/overlay_backend.h"

#include <cstdlib>
#include <cstring>

int overlay_backend_resolve(const char* name, bool gcc_available) {
    const char* env = std::getenv("PSX_OVERLAY_BACKEND");
    const char* chosen = env != nullptr && *env != '\0' ? env : name;
    if (chosen != nullptr) {
        if (std::strcmp(chosen, "gcc") == 0) return kOverlayTierGcc;
        if (std::strcmp(chosen, "tcc") == 0 || std::strcmp(chosen, "auto-no-gcc") == 0)
            return kOverlayTierTcc;
    }
    return gcc_available ? kOverlayTierGcc : kOverlayTierTcc;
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

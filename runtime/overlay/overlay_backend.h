// Which compiler tier turns captured overlay code into native shards, and the tiers' names.
#pragma once

enum OverlayBackendTier : int {
    kOverlayTierGcc = 1,
    kOverlayTierAuto = 2,
    kOverlayTierTcc = 3,
    kOverlayTierAutoNoGcc = 4,
};

// The tier to use, gcc or tcc: PSX_OVERLAY_BACKEND over the configured name ("gcc", "tcc",
// "auto-no-gcc"; null or anything else chooses by itself: gcc when it is available, else tcc).
int overlay_backend_resolve(const char* name, bool gcc_available);
// The tier the last overlay_backend_resolve chose (0 before the first); each resolve also leaves
// "backend resolved: want=... effective=... (gcc_toolchain=...)" as the loader's last message.
int overlay_backend_active();
// "gcc", "auto", "tcc" or "auto-no-gcc"; "auto" for any other value.
const char* overlay_backend_name(int tier);

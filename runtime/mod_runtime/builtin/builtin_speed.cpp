// Faster loading and CD speed: host setters of the disc drive's pace.
#include "builtin_options.h"
#include "builtin_registrars.h"
#include "host/host_mod_present.h"
#include "mods/mod_plugin_registry.h"

namespace {

constexpr int kDefaultMultiplier = 4;
constexpr int kDefaultInstantBudget = 32;

// The "uncapped" option takes precedence: when it is exactly "true", the multiplier is not even
// read and 0 is passed in its place.
void fast_loading() {
    const char* package = "psx.enhancement.fast-loading";
    const char* feature = "fast-loading";
    if (builtin::option(package, feature, "uncapped", builtin::kShortOption) == "true") {
        psx_mod_set_load_acceleration(0, 0);
        return;
    }
    const std::string multiplier =
        builtin::option(package, feature, "multiplier", builtin::kLongOption);
    // Only whole positive decimal text counts: "8" gives 8, while "", "0" and "8x" all give the
    // default 4. A bad option therefore never turns into the 0 used for uncapped loading.
    psx_mod_set_load_acceleration(builtin::positive_or(multiplier, kDefaultMultiplier), 0);
}

// Exactly one of the two setter arguments is nonzero. Instant mode passes 0 and the budget, the
// other mode the multiplier and 0; positive_or keeps the chosen one above zero because both
// fallbacks are positive.
void cd_speed() {
    const char* package = "psx.enhancement.cd-speed";
    const char* feature = "cd-speed";
    if (builtin::option(package, feature, "instant", builtin::kShortOption) == "true") {
        const std::string budget =
            builtin::option(package, feature, "instant_budget", builtin::kLongOption);
        psx_mod_set_disc_speed(0, builtin::positive_or(budget, kDefaultInstantBudget));
        return;
    }
    const std::string multiplier =
        builtin::option(package, feature, "multiplier", builtin::kLongOption);
    psx_mod_set_disc_speed(builtin::positive_or(multiplier, kDefaultMultiplier), 0);
}

} // namespace

void psx_register_builtin_speed_plugins() {
    psx_mod_register_activation_plugin("psx.fast-loading", fast_loading);
    psx_mod_register_activation_plugin("psx.cd-speed", cd_speed);
}

static const bool kRegistered = (psx_register_builtin_speed_plugins(), true);

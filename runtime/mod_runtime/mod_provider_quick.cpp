/*
 * Passes the call on to the shared mod manager, treating nonzero `visible` as shown; the context
 * pointer goes unused because the state is one process-wide object.
 */
#include "mod_runtime/mod_provider_quick.h"

#include "mod_runtime/mod_runtime_state.h"

using namespace FenwarpV4;

int provider_feature_set_quick(void*, const char* package_id, const char* feature_id, int visible) {
    if (package_id == nullptr || feature_id == nullptr) return 0;
    RuntimeMods& rt = runtime_mods();
    std::string error;
    if (!rt.manager.set_quick_visible(package_id, feature_id, visible != 0, &error)) {
        rt.last_error = error;
        return 0;
    }
    return 1;
}

/*
 * Answers plugin queries from the shared runtime state and passes texture and save requests on to
 * the runtime. Queries need an initialized runtime with an installed plan, and those for the
 * calling plugin also need current_plugin to be set. Text goes into the caller's buffer, which is
 * emptied before the lookup so that a failed query leaves an empty string.
 */
#include "mods/mod_option_query.h"

#include "mods/mod_runtime_state.h"
#include "stubs/stub_content.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace FenwarpV4;

namespace {

constexpr uint32_t kPathBytes = 4096;
constexpr int kMessageBytes = 1024;

// The size must include the NUL: "true" needs 5 bytes. A value that does not fit is refused, not
// truncated, and the buffer is left as the caller prepared it.
int copy_out(const std::string& value, char* buffer, uint32_t size) {
    if (value.empty() || value.size() + 1 > size) return 0;
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    return 1;
}

bool has_committed_plan() {
    const RuntimeMods& rt = runtime_mods();
    return rt.initialized && rt.plan_installed;
}

} // namespace

int psx_mod_option_value(const char* package, const char* feature, const char* option, char* buffer,
                         uint32_t size) {
    if (buffer == nullptr || size == 0) return 0;
    buffer[0] = '\0';
    if (package == nullptr || feature == nullptr || option == nullptr || !has_committed_plan())
        return 0;
    const RuntimeMods& rt = runtime_mods();
    const std::string key = std::string(package) + "/" + feature + "/" + option;
    const auto& live = runtime_hooks().live_option_values;
    const auto it = live.find(key);
    // A live entry wins even when its value is empty; the query then returns 0 and does not fall
    // back to the plan.
    const std::string value =
        it != live.end() ? it->second
                         : rt.manager.feature_option_value(rt.resolution, package, feature, option);
    return copy_out(value, buffer, size);
}

int psx_mod_current_option_value(const char* option, char* buffer, int size) {
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    const ModResolution::Plugin* plugin = runtime_mods().current_plugin;
    // The size is tested while still signed, because a negative one would become a huge unsigned
    // size in the cast below.
    if (plugin == nullptr || size <= 0) return 0;
    return psx_mod_option_value(plugin->package.c_str(), plugin->feature.c_str(), option, buffer,
                                static_cast<uint32_t>(size));
}

int psx_mod_current_resource_path(const char* resource, char* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) return 0;
    buffer[0] = '\0';
    const RuntimeMods& rt = runtime_mods();
    if (resource == nullptr || !has_committed_plan() || rt.current_plugin == nullptr) return 0;
    // Ids are compared together with package and feature, so another plugin's resource of the same
    // id is not returned. The first match decides, even if its path does not fit.
    for (const ModResolution::Resource& r : rt.resolution.resources)
        if (r.package == rt.current_plugin->package && r.feature == rt.current_plugin->feature &&
            r.id == resource)
            return copy_out(r.path.string(), buffer, size);
    return 0;
}

int psx_mod_set_hd_texture_pack(const char* resource, int replacements, int dump) {
    char path[kPathBytes];
    if (!psx_mod_current_resource_path(resource, path, sizeof path)) {
        std::fprintf(stderr, "fenwarp: HD textures require a selected pack folder\n");
        return 0;
    }
    // Zeroed so that the error print below has a terminated string even if no message is written.
    char message[kMessageBytes] = {};
    if (!gpu_hd_textures_configure(path, replacements, dump, message, kMessageBytes)) {
        std::fprintf(stderr, "fenwarp: HD textures: %s\n", message);
        return 0;
    }
    std::printf("fenwarp: HD textures: %s (replacements %s, dumping %s)\n", path,
                replacements ? "on" : "off", dump ? "on" : "off");
    return 1;
}

int psx_mod_save_selection() {
    const RuntimeMods& rt = runtime_mods();
    // Saving needs only an initialized runtime, not an installed plan.
    if (!rt.initialized) return 0;
    std::string error;
    if (!rt.manager.save_state(&error)) {
        std::fprintf(stderr, "fenwarp: mods: could not save state.toml: %s\n", error.c_str());
        return 0;
    }
    return 1;
}

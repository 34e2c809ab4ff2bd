/*
 * Answers option and resource lookups against the installed plan and lets an option change while
 * the game runs. A value lookup takes a live override first and falls back to the plan's
 * selection; psx_mod_set_option_live writes that override, calls the feature's plugins and takes
 * it back if none accepts. The "current" lookups get package and feature from the runtime's
 * current plugin, so they fail when none is set. A separate set, kept for the whole process,
 * records features seen forcing vsync off.
 */
#include "mods/api/mod_option_query.h"

#include "content/gpu_hd_textures.h"
#include "mod_runtime/mod_activation.h"
#include "mod_runtime/mod_call_bracket.h"
#include "mod_runtime/mod_netplay_plans.h"
#include "mod_runtime/mod_runtime_state.h"
#include "psx/ports/psx_netplay.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace FenwarpV4;

namespace {

constexpr uint32_t kPathBytes = 4096;
constexpr int kMessageBytes = 1024;

// Never truncates: "abc" needs a size of at least 4. An empty value also returns 0, so callers
// cannot tell it from a missing one.
int copy_out(const std::string& value, char* buffer, uint32_t size) {
    if (value.empty() || value.size() + 1 > size) return 0;
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    return 1;
}

// Package, feature and option ids joined by the unit separator, which no id contains.
std::string live_option_key(const char* package, const char* feature, const char* option) {
    constexpr char kSeparator = '\x1F';
    return std::string(package) + kSeparator + feature + kSeparator + option;
}

bool has_valid_plan() {
    const RuntimeMods& rt = runtime_mods();
    return rt.initialized && rt.resolution.ok;
}

// The plan plugins of one package feature, in plan order.
std::vector<const ModResolution::Plugin*> feature_plugins(const char* package,
                                                          const char* feature) {
    std::vector<const ModResolution::Plugin*> out;
    for (const ModResolution::Plugin& p : runtime_mods().resolution.plugins)
        if (p.package == package && p.feature == feature) out.push_back(&p);
    return out;
}

// Features seen forcing vsync off, for the life of the process ("package/feature").
std::set<std::string>& vsync_forced_features() {
    static std::set<std::string> features;
    return features;
}

// Lookups depend on this installed flag, while live changes go by has_valid_plan, which tests
// whether the resolution is ok.
bool has_committed_plan() {
    const RuntimeMods& rt = runtime_mods();
    return rt.initialized && rt.plan_installed;
}

} // namespace

int psx_mod_option_value(const char* package, const char* feature, const char* option, char* buffer,
                         uint32_t size) {
    if (buffer == nullptr || size == 0) return 0;
    // Emptied before the other checks, so a failed lookup leaves a valid empty string rather than
    // old text.
    buffer[0] = '\0';
    if (package == nullptr || feature == nullptr || option == nullptr || !has_committed_plan())
        return 0;
    const RuntimeMods& rt = runtime_mods();
    const std::string key = live_option_key(package, feature, option);
    const auto& live = runtime_hooks().live_option_values;
    const auto it = live.find(key);
    const std::string value =
        it != live.end() ? it->second
                         : rt.manager.feature_option_value(rt.resolution, package, feature, option);
    return copy_out(value, buffer, size);
}

int psx_mod_current_option_value(const char* option, char* buffer, int size) {
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    const ModResolution::Plugin* plugin = runtime_mods().current_plugin;
    // A size of zero or less has to stop here: the cast below would turn -1 into 4294967295. A
    // null buffer is refused by the call that follows.
    if (plugin == nullptr || size <= 0) return 0;
    return psx_mod_option_value(plugin->package.c_str(), plugin->feature.c_str(), option, buffer,
                                static_cast<uint32_t>(size));
}

int psx_mod_current_resource_path(const char* resource, char* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) return 0;
    buffer[0] = '\0';
    const RuntimeMods& rt = runtime_mods();
    if (resource == nullptr || !has_committed_plan() || rt.current_plugin == nullptr) return 0;
    // Package and feature must match as well as the id, so a plugin cannot reach another feature's
    // resource through this call.
    for (const ModResolution::Resource& r : rt.resolution.resources)
        if (r.package == rt.current_plugin->package && r.feature == rt.current_plugin->feature &&
            r.id == resource)
            return copy_out(r.path.string(), buffer, size);
    return 0;
}

int psx_mod_set_hd_texture_pack(const char* resource, int replacements, int dump) {
    char path[kPathBytes];
    // Needs a current plugin, so this works only while one is set. A path that does not fit in the
    // buffer with its terminator is reported like a missing one.
    if (!psx_mod_current_resource_path(resource, path, sizeof path)) {
        std::fprintf(stderr, "fenwarp: HD textures require a selected pack folder\n");
        return 0;
    }
    char message[kMessageBytes] = {};
    if (!gpu_hd_textures_configure(path, replacements, dump, message, kMessageBytes)) {
        std::fprintf(stderr, "fenwarp: HD textures: %s\n", message);
        return 0;
    }
    std::printf("fenwarp: HD textures: %s (replacements %s, dumping %s)\n", path,
                replacements ? "on" : "off", dump ? "on" : "off");
    return 1;
}

// Saves the manager's state. Live overrides are held in the hooks, outside the manager, and
// setting one does not by itself change what is saved here.
int psx_mod_save_selection() {
    const RuntimeMods& rt = runtime_mods();
    if (!rt.initialized) return 0;
    std::string error;
    if (!rt.manager.save_state(&error)) {
        std::fprintf(stderr, "fenwarp: mods: could not save state.toml: %s\n", error.c_str());
        return 0;
    }
    return 1;
}

// One plugin with a change callback is enough, even if the feature's others have none.
int psx_mod_option_live_capable(const char* package, const char* feature) {
    if (package == nullptr || feature == nullptr || !has_valid_plan()) return 0;
    for (const ModResolution::Plugin* p : feature_plugins(package, feature))
        if (mod_option_changed_callback(p->id) != nullptr) return 1;
    return 0;
}

// Here all the feature's plugins must be host-only; a single one that is not gives 0, and so does
// a feature with no plugins in the plan.
int psx_mod_option_live_host_only(const char* package, const char* feature) {
    if (package == nullptr || feature == nullptr || !has_valid_plan()) return 0;
    const std::vector<const ModResolution::Plugin*> plugins = feature_plugins(package, feature);
    if (plugins.empty()) return 0;
    for (const ModResolution::Plugin* p : plugins)
        if (!p->netplay_host_only) return 0;
    return 1;
}

// Returns 1 when a plugin accepted the value, 0 when nothing was applied, and -1 when netplay is
// active and the feature is not host-only.
int psx_mod_set_option_live(const char* package, const char* feature, const char* option,
                            const char* value) {
    if (package == nullptr || feature == nullptr || option == nullptr || value == nullptr) return 0;
    if (psx_netplay_active() && !mod_runtime_feature_host_only(package, feature)) return -1;
    if (!has_valid_plan() || feature_plugins(package, feature).empty() ||
        !psx_mod_option_live_capable(package, feature))
        return 0;
    auto& live = runtime_hooks().live_option_values;
    const std::string key = live_option_key(package, feature, option);
    const auto previous = live.find(key);
    // The old value is copied because the next assignment overwrites the entry it lives in.
    const std::optional<std::string> before =
        previous != live.end() ? std::optional<std::string>(previous->second) : std::nullopt;
    // Stored before the callbacks run, so a plugin that looks the option up from its callback gets
    // the new value.
    live[key] = value;
    bool applied = false;
    for (const ModResolution::Plugin* p : feature_plugins(package, feature)) {
        const auto callback = mod_option_changed_callback(p->id);
        if (callback == nullptr) continue;
        // The loop goes on after a success, so each plugin with a callback is told. If two return
        // 0 and 1, the value counts as applied and stays.
        if (with_plugin(p, nullptr, [&] { return callback(option, value); }) != 0) applied = true;
    }
    if (applied) return 1;
    // An override that did not exist before must be erased, not left blank: a found entry wins
    // over the plan's value even when it is empty.
    if (before)
        live[key] = *before;
    else
        live.erase(key);
    return 0;
}

void mod_runtime_note_vsync_forced_off() {
    const RuntimeMods& rt = runtime_mods();
    const ModResolution::Plugin* plugin = rt.current_plugin;
    if (plugin == nullptr || plugin->package.empty() || plugin->feature.empty()) return;
    const std::string key = plugin->package + "/" + plugin->feature;
    // The insert fails for a feature already recorded, which limits the message below to once per
    // feature. Features that declare vsync off are recorded too, but without the message.
    if (!vsync_forced_features().insert(key).second) return;
    const ModFeature* f = rt.manager.selected_feature(plugin->package, plugin->feature);
    if (f != nullptr && f->vsync_off) return;
    std::printf("fenwarp: mod %s forces vsync off but its manifest does not declare [[feature]] "
                "vsync = \"off\"; the launcher can show that only from now on, not before the "
                "first session\n",
                key.c_str());
}

// Gives 0 until the feature has forced vsync off in this process; a manifest declaration alone
// does not count.
int mod_runtime_vsync_forced(const std::string& package, const std::string& feature) {
    return vsync_forced_features().count(package + "/" + feature) != 0 ? 1 : 0;
}

void mod_runtime_forget_vsync_forced_for_tests() {
    vsync_forced_features().clear();
}

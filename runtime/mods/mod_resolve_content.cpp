// Overlays, plugins, resources and derived discs of the active packages, and the plan-wide rules
// over them.
#include <algorithm>
#include <utility>

#include "mods/mod_media.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_resolve_stages.h"
#include "mods/mod_resource_path.h"
#include "mods/mod_selection.h"
#include "mods/mod_values.h"

namespace FenwarpV4 {

namespace {

// Verified media of one package, keyed by (feature, resource): read and hashed at most once.
class MediaCache {
  public:
    // The cache holds references, so the package and the selection must outlive it.
    // resolve_content meets this by building one cache per call, on its own stack.
    MediaCache(const ModPackage& package, const ModSelection& selection)
        : package_(package), selection_(selection) {}

    // A hit returns the stored buffer without resolving a path or opening a file. A failed load
    // stores nothing, so a later request for the same resource tries again and gets its own error
    // text.
    bool load(const ModResource& resource, ModMediaBuffer& out, std::string& error) {
        const auto key = std::make_pair(resource.feature, resource.id);
        const auto cached = cache_.find(key);
        if (cached != cache_.end()) {
            out = cached->second;
            return true;
        }
        const std::filesystem::path path =
            effective_resource_path(package_, selection_, resource.feature, resource.id, {});
        // The declared size and hash go to the loader, and a buffer enters the cache after this
        // call accepts it, so later hits need no second check.
        if (!load_mod_media(path, resource.format, static_cast<uint64_t>(resource.size),
                            resource.sha256, out, &error))
            return false;
        cache_.emplace(key, out);
        return true;
    }

  private:
    const ModPackage& package_;
    const ModSelection& selection_;
    std::map<std::pair<std::string, std::string>, ModMediaBuffer> cache_;
};

// Both tests are needed: matching conditions do not revive an entry whose feature is off.
bool entry_enabled(const ModPackage& package, const ModSelection& selection,
                   const std::string& feature, const ModConditionMap& conditions) {
    return feature_enabled_under(package, selection, feature) &&
           conditions_match(package, selection, feature, conditions);
}

// Stability matters because the merges favour whichever entry comes first. Entries with orders 2,
// 1, 1 come out as the two 1s in declaration order, then the 2.
template <typename T> void sort_by_order(std::vector<const T*>& list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const T* a, const T* b) { return a->order < b->order; });
}

// An overlay may depend on a feature of another package being on or off. An overlay without such a
// dependency passes.
bool when_feature_holds(const ModOverlay& overlay, const ModActiveSet& active,
                        const std::map<std::string, ModSelection>& selections) {
    if (!overlay.has_when_feature) return true;
    // A package missing from the active set counts as having the feature disabled. An overlay that
    // wants the feature off therefore applies when that package is absent, and one that wants it
    // on does not.
    bool enabled = false;
    const auto other = active.find(overlay.when_feature_package);
    if (other != active.end())
        enabled =
            feature_enabled_under(*other->second, selection_or_empty(selections, other->first),
                                  overlay.when_feature_feature);
    return enabled == overlay.when_feature_enabled;
}

// The payload of one overlay; false with the loader's text (possibly empty).
bool overlay_payload(const ModPackage& package, const ModOverlay& overlay, MediaCache& cache,
                     std::vector<uint8_t>& payload, std::string& error) {
    // Without a resource the whole file is the payload, and its length is not compared here;
    // resolve_overlays does that. With a resource, the payload is a slice of the cached media.
    if (overlay.resource.empty()) return read_file(overlay.file, payload, &error);
    const ModResource* resource = find_resource(package, overlay.feature, overlay.resource);
    ModMediaBuffer data;
    // An unknown resource fails with the error text still empty, which is why the caller keeps a
    // fallback message.
    if (!resource || !cache.load(*resource, data, error)) return false;
    const uint64_t offset = static_cast<uint64_t>(overlay.resource_offset);
    const uint64_t size = static_cast<uint64_t>(overlay.size);
    // Testing the offset first keeps the subtraction from wrapping. With 100 bytes of data, offset
    // 90 and size 20, the second test sees 20 > 10 and refuses. A negative declared value becomes
    // huge in the cast and is refused too.
    if (offset > data->size() || size > data->size() - offset) return false;
    payload.assign(data->begin() + static_cast<ptrdiff_t>(offset),
                   data->begin() + static_cast<ptrdiff_t>(offset + size));
    return true;
}

// Filters, sorts, then loads, so media is read just for overlays that apply. A bad overlay adds an
// error and is left out, while the rest still resolve, so one run can report several problems.
void resolve_overlays(const ModPackage& package, const ModSelection& selection,
                      const ModActiveSet& active,
                      const std::map<std::string, ModSelection>& selections, bool defer,
                      MediaCache& cache, ModResolution& plan) {
    std::vector<const ModOverlay*> kept;
    for (const ModOverlay& overlay : package.overlays) {
        // When media is deferred, resource-backed overlays of a package with prepare steps are
        // skipped without an error. File-backed overlays of the same package still resolve.
        if (defer && !package.prepare.empty() && !overlay.resource.empty()) continue;
        if (entry_enabled(package, selection, overlay.feature, overlay.conditions) &&
            when_feature_holds(overlay, active, selections))
            kept.push_back(&overlay);
    }
    sort_by_order(kept);
    for (const ModOverlay* overlay : kept) {
        const std::string who = package.id + "/" + overlay->feature + ": ";
        std::vector<uint8_t> payload;
        std::string error;
        if (!overlay_payload(package, *overlay, cache, payload, error)) {
            plan.errors.push_back(
                who + (error.empty() ? "overlay resource is unavailable or out of bounds" : error));
            continue;
        }
        // This covers both payload sources: a file's length is first checked here, and a slice has
        // its own hash apart from that of the resource it was cut from.
        if (payload.size() != static_cast<uint64_t>(overlay->size) ||
            fingerprint_bytes(payload) != overlay->sha256) {
            plan.errors.push_back(who + "overlay payload changed after installation");
            continue;
        }
        plan.overlays.push_back({overlay->target, static_cast<uint64_t>(overlay->offset),
                                 std::move(payload), overlay->sha256, overlay->expected_sha256,
                                 package.id, overlay->feature});
    }
}

// Kept plugins are ordered before the registry check, so both the plan entries and the errors
// follow the declared order.
void resolve_plugins(const ModPackage& package, const ModSelection& selection,
                     ModResolution& plan) {
    std::vector<const ModPlugin*> kept;
    for (const ModPlugin& plugin : package.plugins)
        if (entry_enabled(package, selection, plugin.feature, plugin.conditions))
            kept.push_back(&plugin);
    sort_by_order(kept);
    for (const ModPlugin* plugin : kept) {
        // An unregistered plugin becomes an error here and gets no plan entry, so merge_plugins
        // does not see it.
        if (!mod_plugin_registered(plugin->id)) {
            plan.errors.push_back(package.id + "/" + plugin->feature +
                                  ": trusted plugin is unavailable: " + plugin->id);
            continue;
        }
        plan.plugins.push_back({plugin->id, package.id, plugin->feature, plugin->netplay_local_view,
                                plugin->netplay_input, plugin->netplay_host_output,
                                plugin->netplay_host_only});
    }
}

void resolve_resources(const ModPackageManager& manager, const ModPackage& package,
                       const ModSelection& selection, bool defer, MediaCache& cache,
                       ModResolution& plan) {
    for (const ModResource& resource : package.resources) {
        // Deferral here is wider than for overlays: every resource of a package with prepare steps
        // is skipped, before its conditions or its path are looked at.
        if (resource.input_only || (defer && !package.prepare.empty())) continue;
        if (!entry_enabled(package, selection, resource.feature, resource.conditions)) continue;
        const std::string who = package.id + "/" + resource.feature + ": ";
        // The manager's generated default is passed along as the fallback argument for the path.
        std::filesystem::path path = effective_resource_path(
            package, selection, resource.feature, resource.id,
            manager.generated_resource_default(package.id, resource.feature, resource.id));
        // An empty path means nothing was selected. That is an error for a required resource and a
        // silent skip for an optional one.
        if (path.empty()) {
            if (resource.required)
                plan.errors.push_back(who + "required resource not selected: " + resource.id);
            continue;
        }
        // The path is moved into the entry here. The cache works out its own path from the
        // resource, so nothing below needs the local one.
        ModResolution::Resource entry{package.id,      resource.feature, resource.id,
                                      std::move(path), resource.format,  resource.sha256,
                                      nullptr};
        // A resource with no declared hash is not loaded: its entry carries the path and leaves
        // the data null. Readers of the plan must allow for that.
        if (!resource.sha256.empty()) {
            std::string error;
            if (!cache.load(resource, entry.data, error)) {
                plan.errors.push_back(who + resource.id + ": " + error);
                continue;
            }
        }
        plan.resources.push_back(std::move(entry));
    }
}

// The first package and feature are the claimant being turned away, the other pair is the holder
// that stays. The same message goes to both lists, so a collision also counts as an error. For
// example: "b/hud collides at disc_user:0x930-0x931 with a/main".
void report_collision(ModResolution& plan, const std::string& package, const std::string& feature,
                      const std::string& resource, const std::string& other_package,
                      const std::string& other_feature) {
    const std::string message = package + "/" + feature + " collides at " + resource + " with " +
                                other_package + "/" + other_feature;
    plan.diagnostics.push_back({message, resource, package, feature, other_package, other_feature});
    plan.errors.push_back(message);
}

// The first position of [start, end) where `a` and `b` (starting at a_start, b_start) differ.
bool first_difference(uint64_t start, uint64_t end, const std::vector<uint8_t>& a, uint64_t a_start,
                      const std::vector<uint8_t>& b, uint64_t b_start, uint64_t& at) {
    // Positions are absolute and each buffer is indexed from its own start: with a_start 0x10,
    // position 0x12 reads a[2]. The range must lie inside both buffers. An empty or inverted
    // range, as disjoint inputs give, finds nothing and leaves `at` unchanged.
    for (uint64_t x = start; x < end; ++x) {
        if (a[x - a_start] != b[x - b_start]) {
            at = x;
            return true;
        }
    }
    return false;
}

// The first byte an accepted write changes differently from the overlay.
bool overlay_meets_write(const ModResolution::Overlay& overlay, const ModResolution::Write& write,
                         uint64_t& at) {
    const uint64_t o_end = overlay.offset + overlay.payload.size();
    // Clips to the bytes both sides cover. An overlay of 10 bytes at 100 and a write of 10 bytes
    // at 105 give 105 to 110, so five bytes are compared.
    const auto check = [&](uint64_t start, const std::vector<uint8_t>& bytes) {
        const uint64_t lo = std::max(start, overlay.offset);
        const uint64_t hi = std::min(start + bytes.size(), o_end);
        return first_difference(lo, hi, bytes, start, overlay.payload, overlay.offset, at);
    };
    // A write without fields claims its whole replacement. One with fields claims those bytes
    // alone, so an overlay may freely change the guarded bytes between them.
    if (write.fields.empty()) return check(write.offset, write.replace);
    for (const auto& field : write.fields)
        if (check(write.offset + field.offset, field.bytes)) return true;
    return false;
}

} // namespace

void resolve_derived_discs(const ModPackage& package, const ModSelection& selection,
                           ModResolution& plan) {
    // The emptiness test must come first because the next one indexes the feature list. A package
    // whose first feature is not legacy, or whose selection is disabled, adds nothing and reports
    // nothing.
    if (package.features.empty() || !package.features[0].legacy || !selection.enabled) return;
    for (const ModDerivedDisc& disc : package.derived_discs) {
        if (!conditions_match(package, selection, "legacy", disc.conditions)) continue;
        plan.derived_discs.push_back({disc.kind, disc.patch, disc.patch_sha256,
                                      static_cast<uint64_t>(disc.output_size), disc.output_sha256,
                                      package.id});
    }
}

void resolve_content(const ModPackageManager& manager, const ModPackage& package,
                     const ModSelection& selection, const ModActiveSet& active,
                     const std::map<std::string, ModSelection>& selections,
                     bool defer_prepared_media, ModResolution& plan) {
    // The cache lives for this one package, so an overlay slice and a resource entry that name the
    // same media share one load.
    MediaCache cache(package, selection);
    resolve_overlays(package, selection, active, selections, defer_prepared_media, cache, plan);
    resolve_plugins(package, selection, plan);
    resolve_resources(manager, package, selection, defer_prepared_media, cache, plan);
}

// Reports one error that lists the providers in plan order, such as "a, b", and leaves the list
// itself untouched. A package with two discs is listed twice.
void check_derived_discs(ModResolution& plan) {
    if (plan.derived_discs.size() <= 1) return;
    std::string ids;
    for (const ModResolution::DerivedDisc& disc : plan.derived_discs)
        ids += (ids.empty() ? "" : ", ") + disc.package;
    plan.errors.push_back("more than one derived-disc provider is active: " + ids);
}

// A plugin id can have one owner, and the first claim in plan order wins. A repeat from the same
// package and feature is dropped silently; one from elsewhere is reported and dropped.
void merge_plugins(ModResolution& plan) {
    std::vector<ModResolution::Plugin> accepted;
    for (ModResolution::Plugin& plugin : plan.plugins) {
        const auto owner = std::find_if(accepted.begin(), accepted.end(),
                                        [&](const auto& b) { return b.id == plugin.id; });
        if (owner == accepted.end()) {
            accepted.push_back(std::move(plugin));
        } else if (owner->package != plugin.package || owner->feature != plugin.feature) {
            report_collision(plan, plugin.package, plugin.feature, "plugin:" + plugin.id,
                             owner->package, owner->feature);
        }
    }
    plan.plugins = std::move(accepted);
}

// Run this after merge_writes, since the overlays are tested against plan.writes as it stands and
// a write dropped later would still count. Reporting appends just to diagnostics and errors, so
// both lists being walked stay valid.
void merge_overlays(ModResolution& plan) {
    std::vector<ModResolution::Overlay> accepted;
    for (ModResolution::Overlay& overlay : plan.overlays) {
        bool keep = true;
        uint64_t at = 0;
        for (const ModResolution::Write& write : plan.writes) {
            // Overlap alone is no conflict: an overlay that puts the same bytes where a write does
            // is kept beside it.
            if (write.target != overlay.target || !overlay_meets_write(overlay, write, at))
                continue;
            report_collision(plan, overlay.package, overlay.feature,
                             byte_resource(overlay.target, at), write.package, write.feature);
            keep = false;
            break;
        }
        // An overlay already refused because of a write skips this loop, so it is reported once.
        for (size_t i = 0; keep && i < accepted.size(); ++i) {
            const ModResolution::Overlay& other = accepted[i];
            if (other.target != overlay.target) continue;
            // An exact repeat, including the expected hash, is dropped without a report, even when
            // it comes from another package.
            if (other.offset == overlay.offset && other.payload == overlay.payload &&
                other.expected_sha256 == overlay.expected_sha256) {
                keep = false;
                break;
            }
            // Partly overlapping overlays both stay when they agree on the shared bytes. The first
            // differing byte drops the later one.
            const uint64_t lo = std::max(other.offset, overlay.offset);
            const uint64_t hi = std::min(other.offset + other.payload.size(),
                                         overlay.offset + overlay.payload.size());
            if (first_difference(lo, hi, other.payload, other.offset, overlay.payload,
                                 overlay.offset, at)) {
                report_collision(plan, overlay.package, overlay.feature,
                                 byte_resource(overlay.target, at), other.package, other.feature);
                keep = false;
            }
        }
        if (keep) accepted.push_back(std::move(overlay));
    }
    plan.overlays = std::move(accepted);
}

} // namespace FenwarpV4

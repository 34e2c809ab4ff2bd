/*
 * Answers the launcher's mod provider calls from vectors in memory, so tests can set up features
 * and resources and then inspect what was asked for. table() fills a provider with plain functions
 * and passes the fake's own address as context; each function turns that context back into the
 * FakeMods it belongs to. Calls that change something are logged or counted, and the fields of the
 * fake decide which calls fail. Two helpers build the records that the tests put into the vectors.
 */
#include "fake_mods.h"

#include <cstdio>
#include <cstring>

namespace screens_test {

namespace {

FakeMods& self(void* context) {
    return *static_cast<FakeMods*>(context);
}

int feature_count(void* context) {
    return static_cast<int>(self(context).features.size());
}

int feature_get(void* context, int index, RecompLauncherCModFeature* out) {
    FakeMods& f = self(context);
    // The default fail_fetch_at of -1 never equals a valid index. Once set, it applies to features
    // and resources alike, and a refused fetch leaves *out untouched.
    if (index < 0 || index >= static_cast<int>(f.features.size()) || index == f.fail_fetch_at)
        return 0;
    *out = f.features[static_cast<size_t>(index)];
    return 1;
}

int feature_enable(void* context, const char* package_id, const char* feature_id, int enabled) {
    FakeMods& f = self(context);
    f.log.push_back(std::string("enable ") + package_id + "/" + feature_id + " " +
                    std::to_string(enabled));
    // Refused calls are logged and counted too. With fail_enable_call = 2, the first call
    // switches, the second returns 0 and changes nothing, and the third switches again but first
    // replaces the error text with error_after_failure. A value of 0 never matches, since the
    // count is at least 1 here.
    if (++f.enable_calls == f.fail_enable_call) return 0;
    if (f.fail_enable_call && f.enable_calls > f.fail_enable_call) f.error = f.error_after_failure;
    for (RecompLauncherCModFeature& x : f.features)
        if (std::strcmp(x.package_id, package_id) == 0 && std::strcmp(x.id, feature_id) == 0)
            x.enabled = enabled ? 1 : 0;
    return 1;
}

const char* error_text(void* context) {
    // The pointer refers to the fake's own string, so it holds only until error is next changed,
    // which feature_enable may do.
    return self(context).error.c_str();
}

int resource_count(void* context, const char*, const char*) {
    return static_cast<int>(self(context).resources.size());
}

int resource_get(void* context, const char*, const char*, int index,
                 RecompLauncherCModResource* out) {
    FakeMods& f = self(context);
    if (index < 0 || index >= static_cast<int>(f.resources.size()) || index == f.fail_fetch_at)
        return 0;
    *out = f.resources[static_cast<size_t>(index)];
    return 1;
}

int resource_set_path(void* context, const char*, const char*, const char* resource_id,
                      const char* path) {
    FakeMods& f = self(context);
    // Logging comes before the refusal, so a test can see attempts that were turned down. The log
    // keeps the full path, while the record's copy is cut to its array.
    f.log.push_back(std::string("path ") + resource_id + " " + path);
    if (f.refuse_paths) return 0;
    for (RecompLauncherCModResource& r : f.resources)
        if (std::strcmp(r.id, resource_id) == 0) std::snprintf(r.path, sizeof(r.path), "%s", path);
    return 1;
}

int import_resource(void* context, const char*, const char*, const char*, const char*, const char*,
                    void*, void*, char*, size_t) {
    // Only the call is counted: success is reported, but nothing is imported and the output buffer
    // is not written.
    ++self(context).imports;
    return 1;
}

// The cast drops the signature, so the compiler cannot check it. Each function must have exactly
// the type that the provider's user casts the slot back to.
template <typename Fn> LauncherModProviderSlot as_slot(Fn fn) {
    return reinterpret_cast<LauncherModProviderSlot>(fn);
}

} // namespace

RecompLauncherCModProvider FakeMods::table() {
    RecompLauncherCModProvider t{};
    // The table holds a bare pointer, so the fake must outlive it and stay at the same address.
    // Slots not set below remain null.
    t.context = this;
    t.feature_count = as_slot(feature_count);
    t.feature_get = as_slot(feature_get);
    t.feature_enable = as_slot(feature_enable);
    t.error = as_slot(error_text);
    t.feature_resource_count = as_slot(resource_count);
    t.feature_resource_get = as_slot(resource_get);
    t.feature_resource_set_path = as_slot(resource_set_path);
    t.import_resource = as_slot(import_resource);
    return t;
}

RecompLauncherCModFeature feature(const char* package_id, const char* id, bool enabled, bool hidden,
                                  const char* group, const char* name) {
    // Starting from a zeroed record gives the fields not set here a defined value; snprintf cuts
    // texts that are too long and still terminates them.
    RecompLauncherCModFeature f{};
    std::snprintf(f.package_id, sizeof(f.package_id), "%s", package_id);
    std::snprintf(f.id, sizeof(f.id), "%s", id);
    std::snprintf(f.group, sizeof(f.group), "%s", group);
    std::snprintf(f.name, sizeof(f.name), "%s", name);
    f.enabled = enabled ? 1 : 0;
    f.hidden = hidden ? 1 : 0;
    return f;
}

RecompLauncherCModResource resource(const char* id, const char* label, bool required,
                                    const char* path, const char* kind, const char* patterns,
                                    const char* description) {
    RecompLauncherCModResource r{};
    std::snprintf(r.id, sizeof(r.id), "%s", id);
    std::snprintf(r.label, sizeof(r.label), "%s", label);
    std::snprintf(r.path, sizeof(r.path), "%s", path);
    std::snprintf(r.format, sizeof(r.format), "%s", kind);
    std::snprintf(r.file_patterns, sizeof(r.file_patterns), "%s", patterns);
    std::snprintf(r.file_description, sizeof(r.file_description), "%s", description);
    r.required = required ? 1 : 0;
    return r;
}

} // namespace screens_test

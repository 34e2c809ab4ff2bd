/*
 * Filters the provider's mod features by their hidden flag and switches them through the
 * provider's slots. The listing rules read records by index and weigh their flags against
 * hide_hidden_features. Switching one feature asks the listing rule first, while the bulk
 * switch-off reads all records before it changes one, which lets it undo its own steps. Results
 * are left in the model, as text in mod_notice or through mod_note_error, and a completed switch
 * is followed by a BIOS status refresh.
 */
#include "screens/launcher_mod_list.h"

#include "launcher/launcher_bios.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_setup.h"
#include "launcher/launcher_text.h"
#include "screens/launcher_mod_errors.h"
#include "screens/launcher_mod_slots.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kAllDisabled = "All mod features disabled. Changes apply on PLAY.";

using rui::mod_provider_of;
using rui::mod_slot;

// Guards feature_count and fetch, which call their slots without a null check.
bool can_list(const RecompLauncherCModProvider* p) {
    return p && p->feature_count && p->feature_get;
}

// Fetches feature `index` into a zero-filled record.
bool fetch(const RecompLauncherCModProvider* p, int index, RecompLauncherCModFeature* out) {
    *out = RecompLauncherCModFeature{};
    return mod_slot<LauncherModFeatureGetFn>(p->feature_get)(p->context, index, out) != 0;
}

int feature_count(const RecompLauncherCModProvider* p) {
    return mod_slot<LauncherModFeatureCountFn>(p->feature_count)(p->context);
}

// The feature_enable slot must not be null here; both callers check it first.
bool switch_feature(const RecompLauncherCModProvider* p, const RecompLauncherCModFeature& f,
                    bool enable) {
    return mod_slot<LauncherModFeatureEnableFn>(p->feature_enable)(p->context, f.package_id, f.id,
                                                                   enable ? 1 : 0) != 0;
}

} // namespace

extern "C" {

int launcher_mod_feature_concealed(const RecompLauncherCModProvider* provider,
                                   const RecompLauncherCModFeature* feature) {
    return provider && feature && feature->hidden && provider->hide_hidden_features ? 1 : 0;
}

int launcher_mod_feature_listed(const RecompLauncherCModProvider* provider,
                                const RecompLauncherCModFeature* feature) {
    if (!feature) return 0;
    if (!feature->hidden) return 1;
    // A null provider suppresses nothing, so a hidden feature is then listed exactly when it is
    // enabled.
    if (provider && provider->hide_hidden_features) return 0;
    return feature->enabled ? 1 : 0;
}

int launcher_mod_package_listed(const RecompLauncherCModProvider* provider,
                                const char* package_id) {
    // Without suppression or a way to enumerate features, nothing can rule the package out, so it
    // counts as listed.
    if (!can_list(provider) || !package_id || !provider->hide_hidden_features) return 1;
    const int count = feature_count(provider);
    bool owns_any = false;
    for (int i = 0; i < count; ++i) {
        RecompLauncherCModFeature f;
        if (!fetch(provider, i, &f) || std::strcmp(f.package_id, package_id) != 0) continue;
        if (!f.hidden) return 1;
        owns_any = true;
    }
    // No visible feature was found: hidden ones alone give 0, and no readable feature of this
    // package gives 1.
    return owns_any ? 0 : 1;
}

int launcher_mod_listed_feature_count(const RecompLauncherCModProvider* provider) {
    if (!can_list(provider)) return 0;
    const int count = feature_count(provider);
    int listed = 0;
    for (int i = 0; i < count; ++i) {
        RecompLauncherCModFeature f;
        if (fetch(provider, i, &f) && launcher_mod_feature_listed(provider, &f)) ++listed;
    }
    return listed;
}

} // extern "C"

namespace rui {

void refresh_bios_if_used(LauncherModel* model) {
    if (model->bios_selectable && (model->bios_verify || model->bios_verify_with_image))
        launcher_model_refresh_bios_status(model);
}

bool mod_feature_less(const ModFeatureListItem& a, const ModFeatureListItem& b) {
    const RecompLauncherCModFeature& x = a.feature;
    const RecompLauncherCModFeature& y = b.feature;
    // The first key that differs decides. Group must stay the first key: the Mods page draws one
    // header per run of equal groups, so another order would split a group.
    for (const auto& [l, r] : {std::pair{x.group, y.group}, std::pair{x.name, y.name},
                               std::pair{x.package_id, y.package_id}, std::pair{x.id, y.id}}) {
        const int order = std::strcmp(l, r);
        if (order != 0) return order < 0;
    }
    return false;
}

void change_mod_feature(LauncherModel* model, const RecompLauncherCModFeature& feature,
                        bool enable) {
    const RecompLauncherCModProvider* p = mod_provider_of(model);
    // Evaluated left to right, so the provider is asked to switch only after every check has
    // passed. A failed check ends in mod_note_error just as a refusal does.
    const bool switched = p && p->feature_enable && launcher_model_can_open_mods(model) &&
                          launcher_mod_feature_listed(p, &feature) &&
                          switch_feature(p, feature, enable);
    if (!switched)
        mod_note_error(model);
    else if (enable)
        prompt_missing_mod_resources(model, feature.package_id, feature.id, 0);
    refresh_bios_if_used(model);
}

void disable_all_mod_features(LauncherModel* model) {
    const RecompLauncherCModProvider* p = mod_provider_of(model);
    if (!can_list(p) || !p->feature_enable) return;
    const int count = feature_count(p);
    // Complete before the first switch, so an unreadable record stops the operation with nothing
    // changed. It must not be resized later, because `switched` points into it.
    std::vector<RecompLauncherCModFeature> snapshot(count > 0 ? static_cast<size_t>(count) : 0);
    for (int i = 0; i < count; ++i) {
        if (!fetch(p, i, &snapshot[static_cast<size_t>(i)])) {
            mod_note_error(model);
            return;
        }
    }
    std::vector<const RecompLauncherCModFeature*> switched;
    for (const RecompLauncherCModFeature& f : snapshot) {
        if (launcher_mod_feature_concealed(p, &f) || !f.enabled) continue;
        if (switch_feature(p, f, false)) {
            switched.push_back(&f);
            continue;
        }
        // Keep the refusal's reason before the undo's calls replace it.
        const char* text = rui::mod_provider_error(p);
        const std::string reason = text ? text : "";
        // With A and B switched off and C refused, B is enabled again first, then A.
        for (auto it = switched.rbegin(); it != switched.rend(); ++it)
            switch_feature(p, **it, true);
        if (reason.empty())
            mod_note_error(model);
        else
            lm_copy_text(model->mod_notice, sizeof(model->mod_notice), reason.c_str());
        return;
    }
    refresh_bios_if_used(model);
    // Written even when no feature was enabled to begin with.
    lm_copy_text(model->mod_notice, sizeof(model->mod_notice), kAllDisabled);
}

} // namespace rui

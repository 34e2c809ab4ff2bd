// The Enhancements page's game table without a window: the known features with their place,
// texts and companions, the three profiles, and which profile the provider's state matches.
#pragma once

#include "launcher/launcher_mod_provider.h"

#include <cstdint>

namespace rui {

// Groups of the page, in drawing order.
enum MrGroup : int32_t {
    kMrPicture = 0,
    kMrMotion,
    kMrAudio,
    kMrFilters,
    kMrExtras,
    kMrAdvanced,
    kMrOther,
    kMrGroupCount
};

// One known card: its feature, group, texts, the options it shows and the features switched with
// it (which never get a card of their own).
struct MrRow {
    const char* package_id;
    const char* feature_id;
    int32_t group;
    const char* title_en;
    const char* title_pt;
    const char* description_en;
    const char* description_pt; // null: none
    int32_t all_options;
    const char* single_option; // null: none
    const char* companion1_package;
    const char* companion1_feature;
    const char* companion2_package;
    const char* companion2_feature;
};

// One entry of a profile: the wanted state (1 on, 0 off, negative left alone) and an option value.
struct MrProfileEntry {
    const char* package_id;
    const char* feature_id;
    int32_t state;
    const char* option_id; // null: none
    const char* value;
};

struct MrProfile {
    const char* name_en;
    const char* name_pt;
    const char* blurb_en;
    const char* blurb_pt;
    const MrProfileEntry* entries;
    int32_t entry_count;
};

inline constexpr int kMrRowCount = 16;
inline constexpr int kMrProfileCount = 3;
// The current profile when none matches.
inline constexpr int kMrCustom = -1;

extern const MrRow kMrRows[kMrRowCount];
extern const MrProfile kMrProfiles[kMrProfileCount];
// Group titles by group.
extern const char* const kMrGroupTitleEn[kMrGroupCount];
extern const char* const kMrGroupTitlePt[kMrGroupCount];

// The row of exactly this package and feature, or null.
const MrRow* mr_row_for(const char* package_id, const char* feature_id);
// True when the feature is a companion of some row.
bool mr_is_companion(const char* package_id, const char* feature_id);
// The Portuguese label and description (null: keep the provider's) of a table option, or false.
bool mr_option_text_pt(const char* feature_id, const char* option_id, const char** label,
                       const char** description);
// Finds the feature by its ids through the provider (failing gets skipped); false when absent.
bool mr_find_feature(const RecompLauncherCModProvider* p, const char* package_id,
                     const char* feature_id, RecompLauncherCModFeature* out);
// Finds an option of the feature by its id; false when the feature has none or not that one.
bool mr_find_option(const RecompLauncherCModProvider* p, const RecompLauncherCModFeature& feature,
                    const char* option_id, RecompLauncherCModOption* out);
// True when every entry of the profile passes against the provider's state.
bool mr_profile_matches(const RecompLauncherCModProvider* p, int profile);
// The first matching profile, or kMrCustom.
int mr_current_profile(const RecompLauncherCModProvider* p);

} // namespace rui

// The mod system's provider table as the launcher and the in-game menu read it: 36 pointer-sized
// slots, each operation called with `context` first, and the fixed-size records some slots fill.
// The launcher's netplay hand-off calls `commit_netplay`; the other callers type the slots they
// call (the record getters' types are given below).
#pragma once

#include <cstddef>
#include <cstdint>

using LauncherModProviderSlot = const void*;

struct RecompLauncherCModProvider {
    void* context;
    LauncherModProviderSlot package_count;
    LauncherModProviderSlot package_get;
    LauncherModProviderSlot option_get;
    LauncherModProviderSlot choice_get;
    LauncherModProviderSlot version_count;
    LauncherModProviderSlot version_get;
    LauncherModProviderSlot install;
    LauncherModProviderSlot remove;
    LauncherModProviderSlot enable;
    LauncherModProviderSlot select;
    LauncherModProviderSlot set_option;
    LauncherModProviderSlot commit;
    LauncherModProviderSlot error;
    LauncherModProviderSlot feature_count;
    LauncherModProviderSlot feature_get;
    LauncherModProviderSlot feature_option_get;
    LauncherModProviderSlot feature_choice_get;
    LauncherModProviderSlot feature_enable;
    LauncherModProviderSlot feature_set_option;
    LauncherModProviderSlot diagnostic_count;
    LauncherModProviderSlot diagnostic_get;
    LauncherModProviderSlot archive_extension;
    LauncherModProviderSlot archive_description;
    int32_t (*commit_netplay)(void* context, const char* image_path);
    LauncherModProviderSlot feature_resource_count;
    LauncherModProviderSlot feature_resource_get;
    LauncherModProviderSlot feature_resource_set_path;
    LauncherModProviderSlot ignored_count;
    LauncherModProviderSlot ignored_get;
    uint32_t hide_hidden_features;
    uint32_t background_preparation;
    LauncherModProviderSlot prepare;
    LauncherModProviderSlot preparation_token;
    LauncherModProviderSlot feature_set_quick;
    LauncherModProviderSlot commit_with_progress;
    LauncherModProviderSlot import_resource;
};

inline constexpr size_t kLauncherModProviderSlotCount = 36;
static_assert(sizeof(RecompLauncherCModProvider) == kLauncherModProviderSlotCount * sizeof(void*));
static_assert(offsetof(RecompLauncherCModProvider, commit_netplay) == 0xC0);
static_assert(offsetof(RecompLauncherCModProvider, hide_hidden_features) == 0xF0);

// One author link shown under a package or feature.
struct RecompLauncherCModAuthorLink {
    char name[64];
    char url[256];
};

// One user-selectable feature of a selected package.
struct RecompLauncherCModFeature {
    char id[96];
    char package_id[96];
    char package_version[32];
    char package_name[128];
    char name[128];
    char author[96];
    RecompLauncherCModAuthorLink links[8];
    int32_t link_count;
    char description[512];
    char source_name[128];
    char source_url[256];
    char group[96];
    char status[256];
    uint32_t enabled;
    int32_t option_count;
    uint32_t has_diagnostic;
    uint32_t reserved;
    uint32_t hidden;
    uint32_t channel; // 0 stable, 1 experimental, 2 developer
    uint32_t quick;
    uint32_t vsync_off; // while enabled, the feature forces VSync off
};
static_assert(sizeof(RecompLauncherCModFeature) == 4420);
static_assert(offsetof(RecompLauncherCModFeature, name) == 352);
static_assert(offsetof(RecompLauncherCModFeature, enabled) == 4388);
static_assert(offsetof(RecompLauncherCModFeature, vsync_off) == 4416);

// Option types.
inline constexpr uint32_t kLauncherModOptionBoolean = 0;
inline constexpr uint32_t kLauncherModOptionChoice = 1;
inline constexpr uint32_t kLauncherModOptionInteger = 2;

// One option of a package or of a feature.
struct RecompLauncherCModOption {
    char id[96];
    char label[128];
    char description[512];
    char group[96];
    char value[128];
    char default_value[128];
    uint32_t type; // 0 boolean, 1 choice, 2 integer, 3 decimal, 4 binding
    int64_t minimum;
    int64_t maximum;
    int64_t step;
    int32_t choice_count;
    uint32_t disabled;
    uint32_t slider;
    uint32_t allow_wheel;
    int64_t display_divisor;
};
static_assert(offsetof(RecompLauncherCModOption, type) == 1088);
static_assert(offsetof(RecompLauncherCModOption, minimum) == 1096);
static_assert(sizeof(RecompLauncherCModOption) == 1144);

// One choice of a choice option; an empty label shows the value.
struct RecompLauncherCModChoice {
    char value[128];
    char label[128];
};
static_assert(sizeof(RecompLauncherCModChoice) == 256);

// The types of the feature slots.
using LauncherModFeatureCountFn = int (*)(void* context);
using LauncherModFeatureGetFn = int (*)(void* context, int index, RecompLauncherCModFeature* out);
using LauncherModFeatureOptionGetFn = int (*)(void* context, const char* package_id,
                                              const char* feature_id, int index,
                                              RecompLauncherCModOption* out);
using LauncherModFeatureChoiceGetFn = int (*)(void* context, const char* package_id,
                                              const char* feature_id, const char* option_id,
                                              int index, RecompLauncherCModChoice* out);

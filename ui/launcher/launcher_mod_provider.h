// The mod system's provider table as the launcher and the in-game menu read it: 36 pointer-sized
// slots, each operation called with `context` first, and the fixed-size records some slots fill.
// The launcher's netplay hand-off calls `commit_netplay`; the other callers type the slots they
// call (the types of every slot are given below). A null slot is an operation not offered.
//
// The provider takes no lock: every slot must be called from one thread at a time. While the
// launcher's commit job runs `commit` on a worker thread, the screens must not call other slots.
// Records are copies, zeroed and filled by each getter; texts are NUL-terminated UTF-8 cut to
// their array size minus one byte.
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
static_assert(offsetof(RecompLauncherCModProvider, background_preparation) == 0xF4);

// One author link shown under a package or feature.
struct RecompLauncherCModAuthorLink {
    char name[64];
    char url[256];
};
static_assert(sizeof(RecompLauncherCModAuthorLink) == 320);

inline constexpr int kLauncherModAuthorLinks = 8;

// One package id of the catalog, described by its selected version.
struct RecompLauncherCModPackage {
    char id[96];
    char version[32];
    char name[128];
    char author[96];
    RecompLauncherCModAuthorLink links[kLauncherModAuthorLinks];
    int32_t link_count;
    char description[512];
    char license[64];
    char source_name[128];
    char source_url[256];
    char problem[256];
    uint32_t enabled;
    int32_t option_count;
    uint32_t removable;
    uint32_t has_problem;
};
static_assert(sizeof(RecompLauncherCModPackage) == 4148);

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
static_assert(offsetof(RecompLauncherCModFeature, status) == 4132);
static_assert(offsetof(RecompLauncherCModFeature, enabled) == 4388);
static_assert(offsetof(RecompLauncherCModFeature, vsync_off) == 4416);

// Option types.
inline constexpr uint32_t kLauncherModOptionBoolean = 0;
inline constexpr uint32_t kLauncherModOptionChoice = 1;
inline constexpr uint32_t kLauncherModOptionInteger = 2;
inline constexpr uint32_t kLauncherModOptionBinding = 4;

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
static_assert(offsetof(RecompLauncherCModOption, display_divisor) == 1136);
static_assert(sizeof(RecompLauncherCModOption) == 1144);

// One choice of a choice option; an empty label shows the value.
struct RecompLauncherCModChoice {
    char value[128];
    char label[128];
};
static_assert(sizeof(RecompLauncherCModChoice) == 256);

// One installed version of a package id.
struct RecompLauncherCModVersion {
    char version[32];
    uint32_t selected;
    uint32_t removable;
};
static_assert(sizeof(RecompLauncherCModVersion) == 40);

// One message of the launcher resolution about a package feature; `other_package` and
// `other_feature` name the side that was not asked about.
struct RecompLauncherCModDiagnostic {
    uint32_t severity; // 2 draws in the error colour, anything else in the warning colour
    char subject[192];
    char message[512];
    char other_package[96];
    char other_feature[96];
};
static_assert(sizeof(RecompLauncherCModDiagnostic) == 900);

// One file or folder a feature needs.
struct RecompLauncherCModResource {
    char id[96];
    char label[128];
    char description[512];
    char path[1024];
    char state[256];
    char file_patterns[128];
    char file_description[128];
    uint32_t required;
    uint32_t ok;
    char format[64]; // "folder" or "directory" name a folder, anything else a file
    uint32_t importable;
};
static_assert(sizeof(RecompLauncherCModResource) == 2348);

// The types of the slots.
using LauncherModPackageCountFn = int (*)(void* context);
using LauncherModPackageGetFn = int (*)(void* context, int index, RecompLauncherCModPackage* out);
using LauncherModOptionGetFn = int (*)(void* context, const char* package_id, int index,
                                       RecompLauncherCModOption* out);
using LauncherModChoiceGetFn = int (*)(void* context, const char* package_id, const char* option_id,
                                       int index, RecompLauncherCModChoice* out);
using LauncherModVersionCountFn = int (*)(void* context, const char* package_id);
using LauncherModVersionGetFn = int (*)(void* context, const char* package_id, int index,
                                        RecompLauncherCModVersion* out);
using LauncherModInstallFn = int (*)(void* context, const char* archive_path);
using LauncherModRemoveFn = int (*)(void* context, const char* package_id, const char* version);
using LauncherModEnableFn = int (*)(void* context, const char* package_id, int enabled);
using LauncherModSelectFn = int (*)(void* context, const char* package_id, const char* version);
using LauncherModSetOptionFn = int (*)(void* context, const char* package_id, const char* option_id,
                                       const char* value);
using LauncherModCommitFn = int (*)(void* context, const char* image_path);
using LauncherModErrorFn = const char* (*)(void* context);
using LauncherModFeatureEnableFn = int (*)(void* context, const char* package_id,
                                           const char* feature_id, int enabled);
using LauncherModFeatureSetOptionFn = int (*)(void* context, const char* package_id,
                                              const char* feature_id, const char* option_id,
                                              const char* value);
using LauncherModDiagnosticCountFn = int (*)(void* context, const char* package_id,
                                             const char* feature_id);
using LauncherModDiagnosticGetFn = int (*)(void* context, const char* package_id,
                                           const char* feature_id, int index,
                                           RecompLauncherCModDiagnostic* out);
using LauncherModResourceCountFn = int (*)(void* context, const char* package_id,
                                           const char* feature_id);
using LauncherModResourceGetFn = int (*)(void* context, const char* package_id,
                                         const char* feature_id, int index,
                                         RecompLauncherCModResource* out);
using LauncherModResourceSetPathFn = int (*)(void* context, const char* package_id,
                                             const char* feature_id, const char* resource_id,
                                             const char* path);
using LauncherModFeatureSetQuickFn = int (*)(void* context, const char* package_id,
                                             const char* feature_id, int visible);
using LauncherModFeatureCountFn = int (*)(void* context);
// The packages that could not be loaded: a message and a further text under it.
using LauncherModIgnoredCountFn = int (*)(void* context);
using LauncherModIgnoredGetFn = int (*)(void* context, int index,
                                        RecompLauncherCModDiagnostic* out);
using LauncherModFeatureGetFn = int (*)(void* context, int index, RecompLauncherCModFeature* out);
using LauncherModFeatureOptionGetFn = int (*)(void* context, const char* package_id,
                                              const char* feature_id, int index,
                                              RecompLauncherCModOption* out);
using LauncherModFeatureChoiceGetFn = int (*)(void* context, const char* package_id,
                                              const char* feature_id, const char* option_id,
                                              int index, RecompLauncherCModChoice* out);
// The background preparation's slots: whether the prepared plan for an image is current (0 no,
// 1 yes, other a failure), a value that changes whenever the selections change, and a commit that
// reports progress through `progress` (fraction 0..1 or -1) and stops when it answers 0.
using LauncherModPrepareFn = int (*)(void* context, const char* image_path);
using LauncherModPrepareTokenFn = void* (*)(void* context);
using LauncherModProgressFn = int (*)(void* ctx, float fraction, const char* text);
using LauncherModCommitWithProgressFn = int (*)(void* context, const char* image_path,
                                                LauncherModProgressFn progress, void* ctx);

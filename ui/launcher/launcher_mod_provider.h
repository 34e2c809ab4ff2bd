// The mod system's provider table as the launcher reads it: 36 pointer-sized slots, each
// operation called with `context` first. The launcher's netplay hand-off calls `commit_netplay`;
// the mod screens type the other slots where they call them.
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

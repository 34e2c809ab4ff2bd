// The settings file of another console: for "SUPER NINTENDO" the game's runtime keeps its
// settings in config.ini, which the launcher reads before its window opens and into which it
// writes back only what the player changed. Every other console (this one included) hands its
// settings over in the record itself, and these operations do nothing for it.
#pragma once

#include "config/config_launcher_records.h"

#include <cstddef>
#include <cstdint>

// One key of the file and the settings field it maps to.
enum class LauncherSettingKind { kInteger, kFlag, kText, kOutputMethod, kVsync, kAspect };
struct LauncherSettingKey {
    const char* section;
    const char* key;
    const char* field; // the field's name, players' fields as "input_source[0]"
    size_t offset;     // in RecompLauncherCSettings
    size_t text_bytes; // text fields only
    int32_t RecompLauncherCGameInfo::*offer; // null: always read and written
    LauncherSettingKind kind;
    int32_t min;
    int32_t max;
};

// The keys in file order, and their number.
const LauncherSettingKey* launcher_settings_keys(size_t* count);

bool launcher_settings_supported(const RecompLauncherCGameInfo* game);
void launcher_settings_load(RecompLauncherCSettings* settings, const RecompLauncherCGameInfo* game);
void launcher_settings_save(const RecompLauncherCSettings* current,
                            const RecompLauncherCSettings* before,
                            const RecompLauncherCGameInfo* game);

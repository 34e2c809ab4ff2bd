// launcher-probe's other-console media: `patch SOURCE PATCH [OUT]` applies a ROM patch as the
// launcher's patch rows do and prints the result's size and checksums; `settings-file
// [FIELD=VALUE...]` loads another console's settings file into the options' records, prints the
// file's fields, then saves a copy changed by the assignments against the loaded values; the
// options
// `--game rom_patch_io[N]=TEXT` (N 0..2) and `--pak-inspect NAME|OWNER|ID|KIND` (or `fail`), a fake
// cartridge inspector that reports its calls on standard error.
#pragma once

#include "config/config_launcher_records.h"

#include <string>
#include <vector>

bool media_probe_handles(const std::string& command);
int media_probe_run(const std::vector<std::string>& command);

// 1 when the option was taken, -1 when its value is bad, 0 when it is not a media option.
int media_probe_option(const std::string& arg, const std::string& value);
// Puts the media options into the game description.
void media_probe_apply(RecompLauncherCGameInfo& info);
// settings-file [FIELD=VALUE...] on the records the options built.
int media_probe_settings_file(RecompLauncherCSettings settings, const RecompLauncherCGameInfo& info,
                              const std::vector<std::string>& command);

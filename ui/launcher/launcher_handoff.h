// The netplay hand-off: an outside netplay front end has arranged a match and names its launch
// record in RECOMP_NETPLAY_LAUNCH; the launcher hands it to the game's netplay back end without a
// window and answers the front end through "<record>.status".
#pragma once

#include "config/config_launcher_records.h"

#include <cstddef>

// The variable that names the launch record.
inline constexpr const char* kLauncherNetplayLaunchEnv = "RECOMP_NETPLAY_LAUNCH";
// The largest launch record handed over.
inline constexpr long kLauncherLaunchRecordMaxBytes = 4 * 1024 * 1024;

// Takes the match over: 0 when the back end accepted the record and settled the match (the launch
// record then sits in `settings`, `out_path` receives `disc_path`), else 1. Every failure is
// printed as "netplay handoff: <reason>" and written to the status file. The variable is emptied.
int launcher_netplay_handoff(const char* record_path, RecompLauncherCSettings* settings,
                             const RecompLauncherCGameInfo* game_info, const char* disc_path,
                             char* out_path, size_t out_size);

// Writes "<record_path>.status": {"ok":true} or {"ok":false,"why":"<reason>"}, one line. Nothing
// when the path is empty, the name does not fit, or the file cannot be created.
void handoff_status(const char* record_path, int ok, const char* why);

#include "launcher/launcher_entry.h"

#include "launcher/launcher_handoff.h"
#include "launcher/launcher_pickers.h"
#include "launcher/launcher_session.h"

#include <cstdlib>

namespace {

// The result start-up continues on without a launcher.
constexpr int kNoLauncher = 2;

} // namespace

int recomp_launcher_run_window(const char* /*title*/, RecompLauncherCSettings* settings,
                               RecompLauncherCGameInfo* game_info, const char* /*extra_path*/,
                               const char* disc_path, char* out_path, size_t out_size) {
    launcher_relaunch_exe_clear();
    if (launcher_file_picker_selftest()) return kNoLauncher;
    const char* record = std::getenv(kLauncherNetplayLaunchEnv);
    if (record && record[0])
        return launcher_netplay_handoff(record, settings, game_info, disc_path, out_path, out_size);
    // The launcher's screens are not part of this program yet: start-up goes on without them.
    return kNoLauncher;
}

// The multi-disc tray: the host's one door to the drive's roster of disc images. Every requester
// (the in-game menu, the reinsert hotkey, the debug server, the automatic poll) changes or
// reinserts the disc through psx_disc_tray_cycle, which refuses what the session cannot do,
// tells the host hook about a new disc and logs the last 32 requests. Main thread only.
#pragma once

#include <cstdint>

enum PsxDiscTrayResult : int {
    kDiscTrayOk = 0,
    kDiscTrayNoRoster = 1,
    kDiscTrayOutOfRange = 2,
    kDiscTrayNetplay = 3,
    kDiscTrayOpenFailed = 4,
};

enum PsxDiscTrayOrigin : int {
    kDiscTrayMenu = 1,
    kDiscTrayHotkeyReinsert = 2,
    kDiscTrayDebugSelect = 3,
    kDiscTrayDebugReinsert = 4,
    kDiscTrayDebugMenu = 5,
    kDiscTrayAuto = 6,
};

struct PsxDiscTrayLogEntry {
    uint64_t seq;
    uint64_t cycles;
    int32_t origin;
    int32_t requested;
    int32_t before;
    int32_t after;
    int32_t result;
    int32_t rewind_discarded;
};
inline constexpr int kDiscTrayLogEntries = 32;

// The roster size when it holds 2 or more discs, else 0.
int psx_disc_tray_disc_count();
// The selected roster disc (1-based) with 2 or more discs, else 0.
int psx_disc_tray_mounted_disc();
// The image path of roster disc `disc` (1-based), or null with fewer than 2 discs.
const char* psx_disc_tray_disc_path(int disc);
// Changes to disc `disc` (1-based) or, with 0, reinserts the current disc; a result code.
int psx_disc_tray_cycle(int disc, int origin);
// The automatic change a mod asks for: at most once per requested disc; -1 when nothing was done.
int psx_disc_tray_auto_poll(int disc, int enabled);
using PsxDiscTrayHostHook = void (*)(void* context, int disc, const char* path);
// The context is dropped with a null hook.
void psx_disc_tray_set_host_hook(PsxDiscTrayHostHook hook, void* context);
// Forgets the automatic poll's last request (session start).
void psx_disc_tray_reset_session();
const char* psx_disc_tray_result_name(unsigned code);
const char* psx_disc_tray_origin_name(unsigned code);
// The ring of the last 32 requests (entry n in slot n mod 32); returns the running total.
uint64_t psx_disc_tray_log(const void** ring);

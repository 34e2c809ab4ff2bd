/*
 * Carries out disc changes and reinsertions against the drive's roster and remembers each request
 * with its outcome. Manual and automatic requests meet in psx_disc_tray_cycle, which checks them,
 * acts on the drive and then logs, so refusals are in the ring too. The ring, the host hook and
 * the automatic poll's memory share one static state.
 */
#include "host/host_disc_tray.h"

#include "psx/cdrom/cdrom.h"
#include "psx/ports/psx_netplay.h"
#include "psx_cycles.h"
#include "savestate/api/psx_rewind.h"
#include "savestate/api/savestate_menu.h"

namespace {

constexpr int kMinRoster = 2;

struct DiscTrayState {
    PsxDiscTrayLogEntry log[kDiscTrayLogEntries];
    uint64_t total;
    PsxDiscTrayHostHook hook;
    void* hook_context;
    int auto_last;
    bool auto_attempted;
};
DiscTrayState s_tray{};

// A single image counts as no roster, so the queries report 0 or null for it.
bool has_roster() {
    return cdrom_disc_roster_count() >= kMinRoster;
}

void log_request(const PsxDiscTrayLogEntry& entry) {
    s_tray.log[s_tray.total % kDiscTrayLogEntries] = entry;
    ++s_tray.total;
}

} // namespace

int psx_disc_tray_disc_count() {
    return has_roster() ? cdrom_disc_roster_count() : 0;
}

int psx_disc_tray_mounted_disc() {
    return has_roster() ? cdrom_disc_selected() : 0;
}

const char* psx_disc_tray_disc_path(int disc) {
    return has_roster() ? cdrom_disc_roster_path(disc) : nullptr;
}

int psx_disc_tray_cycle(int disc, int origin) {
    PsxDiscTrayLogEntry e{};
    e.seq = s_tray.total;
    e.cycles = psx_cycle_count;
    e.origin = origin;
    e.requested = disc;
    e.before = psx_disc_tray_mounted_disc();
    const int count = psx_disc_tray_disc_count();
    // Disc 0 passes even without a roster, because reinserting needs no second disc.
    if (count == 0 && disc != 0) {
        e.result = kDiscTrayNoRoster;
        e.after = 0;
    } else {
        e.after = e.before;
        if (disc < 0 || disc > count) {
            e.result = kDiscTrayOutOfRange;
        } else if (psx_netplay_active()) {
            e.result = kDiscTrayNetplay;
        } else if (disc == 0) {
            debug_force_cd_reinsert();
            e.result = kDiscTrayOk;
        } else {
            const bool selected = cdrom_disc_select(disc) != 0;
            // Read back from the drive, so the log shows what is really selected after a failed
            // change.
            e.after = cdrom_disc_selected();
            // Rewind history belongs to the disc it was recorded with. It is dropped on a change
            // and also on a failed selection; choosing the mounted disc again successfully keeps
            // it.
            if (disc != e.before || !selected) {
                psx_rewind_discard_history();
                e.rewind_discarded = 1;
            }
            if (!selected) {
                e.result = kDiscTrayOpenFailed;
            } else {
                psx_savestate_menu_note_slots_changed();
                // The hook hears of real changes only: with disc 1 mounted, a request for 2 calls
                // it and a request for 1 does not.
                if (disc != e.before && s_tray.hook != nullptr)
                    s_tray.hook(s_tray.hook_context, disc, cdrom_disc_roster_path(disc));
                e.result = kDiscTrayOk;
            }
        }
    }
    log_request(e);
    return e.result;
}

int psx_disc_tray_auto_poll(int disc, int enabled) {
    // A different request, including a drop to 0, re-arms the single attempt.
    if (disc != s_tray.auto_last) {
        s_tray.auto_last = disc;
        s_tray.auto_attempted = false;
    }
    if (disc <= 0 || !enabled || s_tray.auto_attempted || cdrom_disc_selected() == disc) return -1;
    // Set before the attempt, so a refused or failed change is not repeated on every poll.
    s_tray.auto_attempted = true;
    return psx_disc_tray_cycle(disc, kDiscTrayAuto);
}

void psx_disc_tray_set_host_hook(PsxDiscTrayHostHook hook, void* context) {
    s_tray.hook = hook;
    s_tray.hook_context = hook != nullptr ? context : nullptr;
}

void psx_disc_tray_reset_session() {
    s_tray.auto_last = 0;
    s_tray.auto_attempted = false;
}

const char* psx_disc_tray_result_name(unsigned code) {
    static const char* const kNames[] = {"ok", "no_roster", "out_of_range", "netplay",
                                         "open_failed"};
    return code < sizeof kNames / sizeof kNames[0] ? kNames[code] : "unknown";
}

const char* psx_disc_tray_origin_name(unsigned code) {
    static const char* const kNames[] = {"menu",           "hotkey_reinsert", "debug_select",
                                         "debug_reinsert", "debug_menu",      "auto"};
    // Origins start at 1, hence the offset into the table; 0 yields "unknown".
    return code >= kDiscTrayMenu && code <= kDiscTrayAuto ? kNames[code - kDiscTrayMenu]
                                                          : "unknown";
}

uint64_t psx_disc_tray_log(const void** ring) {
    if (ring != nullptr) *ring = s_tray.log;
    return s_tray.total;
}

/*
 * Turns the chosen BIOS, disc and rewind preferences into one configuration, giving the slot files
 * and rewind the same BIOS checksum and entry point.
 */
#include "savestate/api/savestate_session.h"

#include "psx/core/psx_memory.h"
#include "psx_bios_backend.h"
#include "savestate/api/psx_rewind.h"
#include "savestate/api/savestate_slots.h"

void savestate_session_setup(const char* root, uint32_t entry_pc, const PsxBiosBackend* backend,
                             int roster_disc, const SavestateRewindPrefs& rewind) {
    const bool bundled =
        backend != nullptr && backend->image != nullptr && backend->image->bundled != 0;
    const PsxBiosBackend* openbios = psx_bios_bundled();
    // Stays 0 without a bundled image; the legacy move then files no state under OpenBIOS.
    const uint32_t openbios_wordsum =
        openbios != nullptr && openbios->image != nullptr ? openbios->image->image_wordsum : 0;
    const uint32_t checksum = memory_get_bios_checksum();
    // Has to come before savestate_configure, which reads the disc token to decide whether to
    // count slot files named without one.
    savestate_set_disc_scope(roster_disc);
    savestate_configure(root, checksum, entry_pc,
                        bundled ? kSavestateOpenbiosToken : kSavestateOtherBiosToken,
                        openbios_wordsum);
    psx_rewind_set_enabled(rewind.enabled);
    psx_rewind_set_depth(rewind.depth);
    psx_rewind_set_interval(rewind.interval);
    psx_rewind_configure(checksum, entry_pc);
}

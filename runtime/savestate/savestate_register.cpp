/*
 * Connects the save-state service to the console on one side and to the host frame on the other.
 * savestate_register chooses the frontend table and then hands the service's entry points to the
 * console; the service reaches the host through savestate_frontend, which always has a table to
 * return.
 */
#include "savestate/savestate_register.h"

#include "psx/ports/savestate_hooks.h"
#include "savestate/api/boot_state.h"
#include "savestate/api/psx_rewind.h"
#include "savestate/api/psx_selfcheck.h"
#include "savestate/api/savestate_menu.h"
#include "savestate/api/savestate_requests.h"
#include "savestate/api/savestate_slots.h"

namespace {

const SavestateHooks kService{
    .poll = savestate_poll,
    .selfcheck_poll = psx_selfcheck_poll,
    .rewind_poll = psx_rewind_poll,
    .selfcheck_enabled = psx_selfcheck_enabled,
    .selfcheck_resim_active = psx_selfcheck_resim_active,
    .set_disc_scope = savestate_set_disc_scope,
    .boot_state_trigger_capture = boot_state_trigger_capture,
    .request_save = savestate_request_save,
    .request_load = savestate_request_load,
    .get_status = savestate_get_status,
    .status_json = savestate_status_json,
    .rewind_enabled = psx_rewind_enabled,
    .rewind_is_open = psx_rewind_is_open,
    .rewind_title_blocked = psx_rewind_title_blocked,
    .rewind_snap_count = psx_rewind_snap_count,
    .rewind_overlay_image = psx_rewind_overlay_image,
    .menu_get_state = psx_savestate_menu_get_state,
    .menu_overlay_image = psx_savestate_menu_overlay_image,
};

// Ends the string in the caller's buffer, because the panels test its first character to choose
// their fallback key name.
const char* no_label(int, char* buffer, int size) {
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    return buffer;
}

// Fills every callback, since the service calls them without a null check; a callback added to
// SavestateFrontend needs a stub here too.
const SavestateFrontend kNoFrontend{
    .osd_push = [](const char*, int) {},
    .keymap_label = no_label,
    .pad_apply_to_sio = [](int, const PsxNetPad*) {},
    .on_savestate_notify = [](int, unsigned, int) {},
    .on_savestate_refused = [](int, unsigned, const char*) {},
    .on_savestate_loaded = [] {},
    .on_rb_snap_loaded = [] {},
};

const SavestateFrontend* s_frontend = &kNoFrontend;

} // namespace

void savestate_register(const SavestateFrontend* frontend) {
    // Set before the hooks go in, so a call through them already finds the chosen frontend.
    s_frontend = frontend != nullptr ? frontend : &kNoFrontend;
    savestate_hooks_install(&kService);
}

const SavestateFrontend& savestate_frontend() {
    return *s_frontend;
}

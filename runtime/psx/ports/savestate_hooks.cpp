/*
 * Keeps one hook slot whose fallback table is made of lambdas and small functions that do nothing
 * or report zero, so console code can call an entry through savestate_hooks() without first asking
 * whether a service exists. Installing a table changes what that accessor returns from then on.
 * The formatter at the end turns a status into JSON members, and the fallback's idle answer goes
 * through it too, so both cases share one layout.
 */
#include "psx/ports/savestate_hooks.h"

#include "savestate/api/boot_state.h"
#include "savestate/api/savestate_requests.h"
#include "util/util_hook_slot.h"

#include <cstdio>
#include <string>

// The service's two flags the console reads on its own paths: the interrupt check's fast path
// and the cycle resync after a restore.
int32_t g_psx_savestate_pending = 0;
int32_t g_boot_state_cpu_timing_restored = 0;

namespace {

// An idle service: nothing requested yet, so no slot.
constexpr uint32_t kNoSlot = static_cast<uint32_t>(-1);
// The last field, kNoSlot, has all bits set; savestate_status_format casts it to int, so it prints
// as "last_slot":-1.
constexpr SavestateStatus kIdleStatus{0, 0, 0, 0, kNoSlot};
constexpr unsigned char kFirstPrintable = 0x20;

void idle_status(SavestateStatus* out) {
    if (out != nullptr) *out = kIdleStatus;
}

void idle_status_json(char* buffer, int size) {
    savestate_status_format(buffer, size, kIdleStatus, 0, "", "");
}

int no_image(uint32_t** pixels, int* width, int* height) {
    if (pixels != nullptr) *pixels = nullptr;
    if (width != nullptr) *width = 0;
    if (height != nullptr) *height = 0;
    return 0;
}

void menu_closed(int* open, int* slot, int* unavailable) {
    if (open != nullptr) *open = 0;
    if (slot != nullptr) *slot = 0;
    if (unavailable != nullptr) *unavailable = 0;
}

const SavestateHooks kWithoutSaveStates{
    .poll = [](CPUState*, uint32_t) {},
    .selfcheck_poll = [](CPUState*, uint32_t) {},
    .rewind_poll = [](CPUState*, int32_t) { return 0; },
    .selfcheck_enabled = [] { return 0; },
    .selfcheck_resim_active = [] { return 0; },
    .set_disc_scope = [](int) {},
    .boot_state_trigger_capture = [](CPUState*) {},
    .request_save = [](int) { return 0; },
    .request_load = [](int) { return 0; },
    .get_status = idle_status,
    .status_json = idle_status_json,
    .rewind_enabled = [] { return 0; },
    .rewind_is_open = [] { return 0; },
    .rewind_title_blocked = [] { return 0; },
    .rewind_snap_count = [] { return 0; },
    .rewind_overlay_image = no_image,
    .menu_get_state = menu_closed,
    .menu_overlay_image = no_image,
};

// constinit makes the compiler reject an initialiser that would have to run at start-up, so the
// fallback is in place before other static constructors can ask for it.
constinit HookSlot<SavestateHooks> s_savestate_hooks{kWithoutSaveStates};

} // namespace

void savestate_hooks_install(const SavestateHooks* hooks) {
    s_savestate_hooks.install(hooks);
}

const SavestateHooks& savestate_hooks() {
    return s_savestate_hooks.get();
}

void savestate_status_format(char* buffer, int size, const SavestateStatus& status, uint32_t polls,
                             const char* wait, const char* error) {
    if (buffer == nullptr || size <= 0) return;
    std::string escaped;
    for (const char* c = error; c != nullptr && *c != '\0'; ++c) {
        // Compared as unsigned: where char is signed, the bytes of a UTF-8 name from 0x80 up would
        // be negative and would be dropped as control characters.
        const auto byte = static_cast<unsigned char>(*c);
        if (byte < kFirstPrintable) continue; // a file name may hold control characters
        if (*c == '"' || *c == '\\') escaped += '\\';
        escaped += *c;
    }
    // snprintf cuts the text at `size` and still terminates it, so a small buffer can end in the
    // middle of a member.
    std::snprintf(buffer, static_cast<size_t>(size),
                  "\"generation\":%u,\"pending\":%d,\"last_ok\":%d,\"last_op\":\"%s\","
                  "\"last_slot\":%d,\"polls\":%u,\"wait\":\"%s\",\"error\":\"%s\"",
                  status.generation, static_cast<int>(status.pending),
                  static_cast<int>(status.last_ok), status.last_op_load != 0 ? "load" : "save",
                  static_cast<int>(status.last_slot), polls, wait, escaped.c_str());
}

/*
 * Parses the requested slot and stages it with the save-state service. Each outcome with the
 * switch set prints one message and records one result, with slot -1 when the text is not a slot
 * number; an unset switch does nothing.
 */
#include "startup/startup_load_slot.h"

#include "platform/platform_switch_read.h"
#include "psx/ports/psx_netplay.h"
#include "savestate/api/savestate_requests.h"
#include "vr/host_openxr.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kDecimalBase = 10;

} // namespace

std::optional<int> parse_load_slot(const char* text) {
    if (text == nullptr || *text == '\0') return std::nullopt;
    int value = 0;
    for (const char* p = text; *p; ++p) {
        // Testing the range before each multiplication keeps a long digit string from overflowing:
        // "999" stops at its third digit, with value 99. "12" passes the loop and fails the check
        // after it, while "007" gives 7.
        if (!std::isdigit(static_cast<unsigned char>(*p)) || value > kLoadSlotMax)
            return std::nullopt;
        value = value * kDecimalBase + (*p - '0');
    }
    if (value > kLoadSlotMax) return std::nullopt;
    return value;
}

void stage_env_load_slot() {
    const std::optional<std::string> env = fenwarp_switch::PSX_LOAD_SLOT();
    if (!env) return;
    const char* text = env->c_str();
    const std::optional<int> slot = parse_load_slot(text);
    if (!slot) {
        std::fprintf(stderr, "fenwarp: PSX_LOAD_SLOT=%s ignored (expected 0..%d)\n", text,
                     kLoadSlotMax);
        openxr_ready_record_load_request(-1, "state_load_request_invalid");
        return;
    }
    // An active match refuses the load before anything is staged.
    if (psx_netplay_active()) {
        std::fprintf(stderr,
                     "fenwarp: PSX_LOAD_SLOT=%d ignored (use the save-state menu after netplay "
                     "starts)\n",
                     *slot);
        openxr_ready_record_load_request(*slot, "state_load_unavailable_netplay");
        return;
    }
    if (savestate_request_load(*slot)) {
        std::printf("fenwarp: PSX_LOAD_SLOT=%d staged\n", *slot);
        openxr_ready_record_load_request(*slot, "");
    } else {
        std::fprintf(stderr, "fenwarp: PSX_LOAD_SLOT=%d could not be staged\n", *slot);
        openxr_ready_record_load_request(*slot, "state_load_request_refused");
    }
    std::fflush(stdout);
}

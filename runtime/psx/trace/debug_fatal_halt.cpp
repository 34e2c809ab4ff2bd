#include "psx/ports/debug_host_hooks.h"
#include "psx/ports/debug_server_hooks.h"
#include "psx/trace/debug_crash.h"

#include "platform/platform_clock.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kReasonBytes = 1024;
constexpr uint32_t kHaltPollMs = 1;

struct FatalHaltRecord {
    uint8_t s_halted;
    // The first fatal message, kept here: the caller's text may live on a stack that is unwound
    // later.
    char s_reason[kReasonBytes];
};

constinit FatalHaltRecord g_fatal_halt{};

} // namespace

void psx_fatal_halt(const char* message) {
    if (!g_fatal_halt.s_halted) {
        g_fatal_halt.s_halted = 1;
        std::strncpy(g_fatal_halt.s_reason, message ? message : "(fatal)",
                     sizeof g_fatal_halt.s_reason - 1);
        if (g_psx_fatal_reason == nullptr) g_psx_fatal_reason = g_fatal_halt.s_reason;
        psx_crash_trace_dump(g_fatal_halt.s_reason, nullptr);
        debug_host_hooks().freeze_fatal_dump(g_fatal_halt.s_reason);
    }
    // A halt inside a running command ends that request, so the loop below can serve the next.
    debug_server_hooks().abandon_running_request();
    int listening = 0;
    unsigned port = 0;
    debug_server_hooks().get_status(&listening, &port, nullptr);
    if (!listening) {
        std::fprintf(stderr, "FATAL: %s\n", g_fatal_halt.s_reason);
        std::fflush(stderr);
        std::exit(1);
    }
    std::fprintf(stderr,
                 "FATAL: %s \xE2\x80\x94 emulation halted; TCP debug server stays live on port %u "
                 "for post-mortem ring queries.\n",
                 g_fatal_halt.s_reason, port);
    std::fflush(stderr);
    for (;;) {
        debug_server_hooks().poll();
        platform_clock_sleep_ms(kHaltPollMs);
    }
}

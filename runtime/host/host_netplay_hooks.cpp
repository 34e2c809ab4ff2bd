#include "host/host_netplay_hooks.h"

#include "psx/ports/host_exit.h"
#include "util/util_hook_slot.h"

namespace {

constexpr HostNetplayHooks kWithoutGlue = {
    .barrier_admit = [](int) {},
    .soft_exit = host_exit_signal,
};

// Installed by the host at start-up, never reset with a session.
constinit HookSlot<HostNetplayHooks> s_netplay_hooks{kWithoutGlue};

} // namespace

void host_netplay_hooks_set(const HostNetplayHooks* hooks) {
    s_netplay_hooks.install(hooks);
}

const HostNetplayHooks& host_netplay_hooks() {
    return s_netplay_hooks.get();
}

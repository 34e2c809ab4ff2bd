/*
 * Applies a name or a nice value to the calling thread through Linux calls and reduces each call's
 * result to a bool. The two functions share no state and may be called in any order.
 */
#include "platform/platform_thread.h"

#include <cstring>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

int nice_value(PlatformThreadPriority priority) {
    switch (priority) {
    case PlatformThreadPriority::Lowest:
        return 19;
    case PlatformThreadPriority::BelowNormal:
        return 5;
    case PlatformThreadPriority::Normal:
        return 0;
    case PlatformThreadPriority::AboveNormal:
        return -5;
    case PlatformThreadPriority::Highest:
        return -10;
    }
    return 0;
}

} // namespace

bool platform_thread_set_name(const char* name) {
    char cut[16] = {};
    // Copying at most 15 bytes keeps the zeroed last byte as terminator; pthread_setname_np
    // refuses a longer name instead of cutting it.
    std::strncpy(cut, name != nullptr ? name : "", sizeof(cut) - 1);
    return pthread_setname_np(pthread_self(), cut) == 0;
}

bool platform_thread_set_priority(PlatformThreadPriority priority) {
    // On Linux the nice value belongs to each thread, addressed by its thread id.
    return setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice_value(priority)) == 0;
}

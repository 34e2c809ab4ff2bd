#include "platform/platform_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

std::string current_name() {
    char name[64] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

TEST(PlatformThread, NamesAreCutToFifteenBytes) {
    struct Case {
        const char* name;
        const char* shown;
    };
    const Case cases[] = {{"render", "render"},
                          {"exactly15_chars", "exactly15_chars"},
                          {"present-thread-slot-2", "present-thread-"},
                          {"", ""}};
    for (const Case& c : cases) {
        std::string seen;
        bool ok = false;
        std::thread([&] {
            ok = platform_thread_set_name(c.name);
            seen = current_name();
        }).join();
        EXPECT_TRUE(ok) << c.name;
        EXPECT_EQ(seen, c.shown);
    }
}

// Lowering a thread's priority is always allowed, so its effect can be read back; raising it may
// be refused, which must not be an error the caller sees as fatal.
TEST(PlatformThread, PriorityAppliesToTheCallingThreadOnly) {
    const int main_nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    int worker_nice = 0;
    std::thread([&] {
        EXPECT_TRUE(platform_thread_set_priority(PlatformThreadPriority::Lowest));
        worker_nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        platform_thread_set_priority(PlatformThreadPriority::Highest);
    }).join();
    EXPECT_EQ(worker_nice, 19);
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), main_nice);
}

} // namespace

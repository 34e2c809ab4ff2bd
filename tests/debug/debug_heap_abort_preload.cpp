// Loaded with LD_PRELOAD into a program under test. As soon as the program has installed its
// SIGABRT handler, a thread of this library frees one block twice: glibc's heap check finds the
// double free while it holds the heap's lock and aborts from there, so the program's crash handler
// runs with that lock held. Every thread shares that one heap, so any allocation in the handler
// would wait on the lock for ever; the program must end by the abort and leave its report. The
// abort comes at the earliest moment the handler can see: before the program has built anything
// on first use.
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <malloc.h>
#include <pthread.h>

namespace {

// Too big for the per-thread cache and the fast bins: such a block is freed under the heap's lock.
constexpr size_t kBlockBytes = 2000;
// How often the thread looks whether the handler is in place.
constexpr long kLookNs = 100000;

bool abort_handler_installed() {
    struct sigaction action {};
    sigaction(SIGABRT, nullptr, &action);
    return action.sa_handler != SIG_DFL;
}

void* free_twice(void*) {
    while (!abort_handler_installed()) {
        const timespec look{0, kLookNs};
        nanosleep(&look, nullptr);
    }
    // Through volatile pointers, so that the compiler keeps every call.
    void* volatile block = std::malloc(kBlockBytes);
    // Keeps the block from merging into the heap's free top, where the check would not look.
    void* volatile after = std::malloc(kBlockBytes);
    std::free(block);
    std::free(block);
    std::free(after);
    return nullptr;
}

[[gnu::constructor]] void start_the_abort() {
    // The programs the program under test starts run without the library.
    unsetenv("LD_PRELOAD");
    // One heap for all threads: the handler, on this thread, would allocate from the locked one.
    mallopt(M_ARENA_MAX, 1);
    // No signal meant for the program lands on this thread.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, free_twice, nullptr) == 0) pthread_detach(thread);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

} // namespace

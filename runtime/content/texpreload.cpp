/*
 * Hands out indices from one atomic counter to the calling thread and extra threads until they run
 * out, and counts the bodies that threw.
 */
#include "content/texpreload.h"

#include <algorithm>
#include <atomic>

namespace psx_texpreload {

Joiner::~Joiner() {
    for (std::thread& t : threads_)
        if (t.joinable()) t.join();
}

size_t run(size_t count, unsigned workers, const std::function<void(size_t)>& body) {
    const unsigned hardware = std::max(std::thread::hardware_concurrency(), 1u);
    const size_t threads = std::min(hardware, std::max(workers, 1u));
    std::atomic<size_t> next{0};
    std::atomic<size_t> errors{0};
    auto loop = [&] {
        for (size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
            try {
                body(i);
            } catch (...) {
                errors.fetch_add(1);
            }
        }
    };
    std::vector<std::thread> started;
    {
        // Declared after the vector and scoped, so the extra threads have finished before the
        // errors are read and the vector is destroyed.
        Joiner joiner(started);
        if (threads >= 2 && count >= 2) {
            // The caller is one of the threads: 8 allowed and 3 indices start 2 extra.
            const size_t extra = std::min(threads, count) - 1;
            for (size_t i = 0; i < extra; ++i) {
                try {
                    started.emplace_back(loop);
                } catch (...) {
                    break; // fewer threads, same work
                }
            }
        }
        loop();
    }
    return errors.load();
}

} // namespace psx_texpreload

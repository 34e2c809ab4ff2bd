// The preload runner shared by the texture packs: runs a body once for every index on the calling
// thread and a few more, counting the bodies that ended in an error.
#pragma once

#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace psx_texpreload {

// Joins every joinable thread of the list when it goes out of scope, also on an error.
class Joiner {
  public:
    explicit Joiner(std::vector<std::thread>& threads) : threads_(threads) {}
    ~Joiner();
    Joiner(const Joiner&) = delete;
    Joiner& operator=(const Joiner&) = delete;

  private:
    std::vector<std::thread>& threads_;
};

// Runs body(i) exactly once for every i below `count` on at most min(hardware threads, workers)
// threads (the caller's included); returns how many bodies raised an error. A thread that cannot
// be started only lowers the parallelism.
size_t run(size_t count, unsigned workers, const std::function<void(size_t)>& body);

} // namespace psx_texpreload

// A hang detector for a call that once blocked for ever: the test process ends with SIGALRM when
// the scope outlives a generous bound, so the case fails instead of stalling the suite.
#pragma once

#include <unistd.h>

namespace fenwarp_test {

inline constexpr unsigned kHangSeconds = 120;

class HangGuard {
  public:
    HangGuard() { ::alarm(kHangSeconds); }
    ~HangGuard() { ::alarm(0); }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;
};

} // namespace fenwarp_test

/*
 * Reads SDL's performance counter at both ends of a scope and adds the difference to the caller's
 * total, which must therefore outlive the scope.
 */
#include "host/host_perf_scope.h"

#include "host/host_runtime_perf.h"

#include "platform/platform_sdl3.h"

RuntimePerfSectionScope::RuntimePerfSectionScope(uint64_t* accumulator)
    : start_(SDL_GetPerformanceCounter()), accumulator_(accumulator) {}

RuntimePerfSectionScope::~RuntimePerfSectionScope() {
    const uint64_t now = SDL_GetPerformanceCounter();
    if (start_ != 0 && accumulator_ != nullptr && now >= start_) *accumulator_ += now - start_;
}

RuntimePerfFrameScope::~RuntimePerfFrameScope() {
    host_perf_frame_end();
}

// Scopes that time sections of the host frame for its performance diagnostic: all their work
// happens when they are destroyed, so an escape through the frame still closes them.
#pragma once

#include <cstdint>

// Adds the performance-counter ticks from construction to destruction to `*accumulator`, when it
// was started and the counter did not go backwards.
class RuntimePerfSectionScope {
  public:
    explicit RuntimePerfSectionScope(uint64_t* accumulator);
    ~RuntimePerfSectionScope();
    RuntimePerfSectionScope(const RuntimePerfSectionScope&) = delete;
    RuntimePerfSectionScope& operator=(const RuntimePerfSectionScope&) = delete;

  private:
    uint64_t start_;
    uint64_t* accumulator_;
};

// Stamps the frame's end into the host frame's performance record when it is destroyed.
class RuntimePerfFrameScope {
  public:
    RuntimePerfFrameScope() = default;
    ~RuntimePerfFrameScope();
    RuntimePerfFrameScope(const RuntimePerfFrameScope&) = delete;
    RuntimePerfFrameScope& operator=(const RuntimePerfFrameScope&) = delete;
};

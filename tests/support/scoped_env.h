// An environment variable set for one scope, for tests of switches read from the environment.
#pragma once

#include "platform/platform_env.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace fenwarp_test {

// Sets an environment variable (unsets it for null) for the object's life and makes every cached
// switch read again, on entry and on exit.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    ~ScopedEnv() { set(old_ ? old_->c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    void set(const char* value) {
        if (value)
            ::setenv(name_, value, 1);
        else
            ::unsetenv(name_);
        platform_env_forget_cached();
    }
    const char* name_;
    std::optional<std::string> old_;
};

} // namespace fenwarp_test

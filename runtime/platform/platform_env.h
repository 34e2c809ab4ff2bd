// Environment switches: the one reading of a variable that every subsystem shares. These
// functions read the environment on each call; callers keep the value in a function-local static
// so a switch is read once, lazily, and then cached.
#pragma once

#include "platform/platform_switch.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

// Named in the build error when a PSX_* or FENWARP_* name has no row in platform_switches.def;
// never defined, since a constant name is checked while compiling.
void platform_env_switch_has_no_row_in_platform_switches_def(const char* name);

// The name of an environment variable. A constant name that starts with PSX_ or FENWARP_ must have
// a row in the switch registry, or the program does not compile; other names (HOME, XDG_*) pass.
class PlatformEnvName {
  public:
    consteval PlatformEnvName(const char* name) : name_(name) {
        if (platform_switch_governed(name) && platform_switch_index(name) < 0)
            platform_env_switch_has_no_row_in_platform_switches_def(name);
    }
    // A name known only at run time (a configured variable name); never a fixed switch.
    static PlatformEnvName configured(const char* name) { return PlatformEnvName(name, 0); }

    const char* c_str() const { return name_; }

  private:
    PlatformEnvName(const char* name, int) : name_(name) {}
    const char* name_;
};

// The variable's text as the environment holds it, or null when unset: the program's one read of
// the environment for its switches.
const char* platform_env_raw(PlatformEnvName name);

// True when the variable is set, non-empty and not "0"; `fallback` when it is unset.
bool platform_env_flag(PlatformEnvName name, bool fallback);

// The variable as a signed number (decimal, "0x" hexadecimal or leading-"0" octal, optional sign),
// clamped to [min_value, max_value]; a number beyond the 64-bit range counts as that range's end.
// `fallback` (not clamped) when unset, empty or not a number.
int64_t platform_env_int(PlatformEnvName name, int64_t fallback, int64_t min_value,
                         int64_t max_value);

// The variable as a decimal or exponent-form real number clamped to [min_value, max_value];
// `fallback` when unset, empty or not a number.
double platform_env_double(PlatformEnvName name, double fallback, double min_value,
                           double max_value);

// The variable's text; `fallback` when unset.
std::string platform_env_string(PlatformEnvName name, const std::string& fallback);

// The variable's text, or nothing when unset.
std::optional<std::string> platform_env_get(PlatformEnvName name);

// The program reads each switch once and keeps it; tests that change the environment between cases
// call platform_env_forget_cached() so that every cached switch is read again on its next use.
void platform_env_forget_cached();

// The count behind platform_env_generation(); read inline because cached switches are asked on
// hot paths.
extern std::atomic<uint32_t> g_platform_env_generation;

// Starts at 1 and grows by one at every platform_env_forget_cached().
inline uint32_t platform_env_generation() {
    return g_platform_env_generation.load(std::memory_order_relaxed);
}

// One cached switch: `get` runs `read` on first use and again after each forget. Inline: the
// dispatch and the interpreter ask switches on every pass, where a call would cost more than the
// test.
template <typename T> struct PlatformEnvCached {
    T value{};
    uint32_t generation = 0; // 0: never read

    template <typename Read> [[gnu::always_inline]] T get(Read read) {
        const uint32_t now = platform_env_generation();
        if (generation != now) [[unlikely]] {
            value = read();
            generation = now;
        }
        return value;
    }
};

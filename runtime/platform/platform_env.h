// Environment switches: the one reading of a variable that every subsystem shares. These
// functions read the environment on each call; callers keep the value in a function-local static
// so a switch is read once, lazily, and then cached.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

// True when the variable is set, non-empty and not "0"; `fallback` when it is unset.
bool platform_env_flag(const char* name, bool fallback);

// The variable as a signed number (decimal, "0x" hexadecimal or leading-"0" octal, optional sign),
// clamped to [min_value, max_value]; a number beyond the 64-bit range counts as that range's end.
// `fallback` (not clamped) when unset, empty or not a number.
int64_t platform_env_int(const char* name, int64_t fallback, int64_t min_value, int64_t max_value);

// The variable as a decimal or exponent-form real number clamped to [min_value, max_value];
// `fallback` when unset, empty or not a number.
double platform_env_double(const char* name, double fallback, double min_value, double max_value);

// The variable's text; `fallback` when unset.
std::string platform_env_string(const char* name, const std::string& fallback);

// The variable's text, or nothing when unset.
std::optional<std::string> platform_env_get(const char* name);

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

// One cached switch: `get` runs `read` on first use and again after each forget.
template <typename T>
struct PlatformEnvCached {
    T value{};
    uint32_t generation = 0; // 0: never read

    template <typename Read>
    T get(Read read) {
        const uint32_t now = platform_env_generation();
        if (generation != now) {
            value = read();
            generation = now;
        }
        return value;
    }
};

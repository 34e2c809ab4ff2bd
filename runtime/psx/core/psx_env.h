// The five forms in which the guest core reads its PSX_* environment switches. Callers keep the
// result in a PlatformEnvCached, so the program reads each switch once and a test that changes the
// environment calls platform_env_forget_cached() to have it read again.
#pragma once

#include "platform/platform_env.h"

#include <cstdint>

// Unset: fallback. Set: on unless the value begins with "0" (an empty value is on).
int psx_env_on_unless_zero_prefix(PlatformEnvName name, int fallback);
// Unset or empty: fallback. Otherwise on unless the first character is "0".
int psx_env_on_unless_zero_prefix_nonempty(PlatformEnvName name, int fallback);
// On only when the value begins with "1".
int psx_env_on_if_one_prefix(PlatformEnvName name);
// On when set, not empty and not exactly "0" (so "00" and "0x1" are on).
int psx_env_flag(PlatformEnvName name);
// Decimal: leading blanks, an optional sign and leading digits; anything else (or unset) reads
// as 0.
int64_t psx_env_decimal(PlatformEnvName name);

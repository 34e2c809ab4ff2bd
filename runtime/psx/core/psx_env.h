// The four forms in which the guest core reads its PSX_* environment switches. Callers cache the
// result (-1 meaning not yet read), so each switch is read once per process.
#pragma once

#include <cstdint>

// Unset: fallback. Set: on unless the value begins with "0" (an empty value is on).
int psx_env_on_unless_zero_prefix(const char* name, int fallback);
// Unset or empty: fallback. Otherwise on unless the first character is "0".
int psx_env_on_unless_zero_prefix_nonempty(const char* name, int fallback);
// On only when the value begins with "1".
int psx_env_on_if_one_prefix(const char* name);
// Decimal: optional sign and leading digits; anything else (or unset) reads as 0.
int64_t psx_env_decimal(const char* name);

// The number rules of the mod option widgets, without a window: reading an option's value text,
// snapping an edited number onto the option's grid, and the display format of a decimal slider.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace rui {

// The text as a base-10 int64: optional leading white space and a sign, then digits, nothing
// after them; an empty text is 0. Empty when the text is unreadable or out of the int64 range.
std::optional<int64_t> mod_option_parse_int(const char* text);
// `value` clamped to [minimum, maximum] and snapped down onto the grid of `step` (1 below 2) that
// starts at `minimum`. Computed wide enough that bounds far apart cannot overflow.
int64_t mod_option_int_commit(int64_t value, int64_t minimum, int64_t maximum, int64_t step);
// The decimal slider's display format for `divisor`: "%.1f" up to 19, "%.2f" from 20, "%.3f" from
// 200 and so on, written into `out`.
void mod_option_slider_format(int64_t divisor, char* out, size_t out_size);

} // namespace rui

// The one judge of option values (text for every type) and the evaluation of ordered_integer
// constraints over option values.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "mods/mod_package.h"

namespace FenwarpV4 {

bool valid_option_value(const ModOption& option, const std::string& value);

// A canonical decimal integer: optional "-", digits, no leading zeros, no "+", no blanks.
bool parse_canonical_int64(const std::string& text, int64_t& out);

// Maps an option id to the option's current value as text.
using ModOptionValueSource = std::function<std::string(const std::string& option_id)>;

// Only ordered_integer constraints are evaluated; any other kind is false without a reason.
bool constraint_satisfied(const ModPackage& package, const ModConstraint& constraint,
                          const ModOptionValueSource& value_of, std::string* reason);

} // namespace FenwarpV4

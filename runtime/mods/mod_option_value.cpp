/*
 * Decides whether an option's text is valid for its type and whether a series of integer options
 * is in order. valid_option_value hands integers, decimals and bindings to a checker of their own
 * and compares the other types directly. Integer options and constraints share
 * parse_canonical_int64, so both accept the same spellings. Nothing here keeps state;
 * constraint_satisfied gets current values through the callback it is given.
 */
#include "mods/mod_option_value.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace FenwarpV4 {

namespace {

// Builds the value below zero, since the negative range reaches one further than the positive:
// "12" goes through -1 to -12. Empty text, a non-digit or an overflow gives false and leaves out
// unchanged.
bool parse_digits(const std::string& digits, int64_t& out) {
    if (digits.empty()) return false;
    int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        if (__builtin_mul_overflow(value, int64_t{10}, &value) ||
            __builtin_sub_overflow(value, int64_t{c - '0'}, &value))
            return false;
    }
    out = value; // negative magnitude: the most negative value still fits
    return true;
}

bool valid_integer(const ModOption& option, const std::string& text) {
    int64_t value = 0;
    if (!parse_canonical_int64(text, value)) return false;
    if (value < option.min || value > option.max) return false;
    if (option.step <= 0) return false;
    // The difference can exceed 64 bits when min is very low and value very high, hence the wider
    // type. Steps count from min, not from zero: with min 10 and step 5, 20 passes (10 % 5 = 0)
    // and 22 fails (12 % 5 = 2).
    const __int128 distance = static_cast<__int128>(value) - option.min;
    return distance % option.step == 0;
}

// "default" is valid only for an option whose own default is that word. Requiring a leading digit
// keeps out signs, ".5" and the blanks, "inf" and "nan" that strtod would accept.
bool valid_decimal(const ModOption& option, const std::string& text) {
    if (text == "default" && option.default_value == "default") return true;
    if (text.empty() || text.size() > 32 || text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot use, so "1.5x" is caught by comparing where it
    // ended.
    if (end != text.c_str() + text.size()) return false;
    // A number too large for a double, such as "1e999", comes back as infinity.
    if (!std::isfinite(value)) return false;
    return value >= static_cast<double>(option.min) && value <= static_cast<double>(option.max);
}

// The digit limit, 3 at most in the calls below, keeps the sum from overflowing. Leading zeros are
// refused, so each number has a single spelling.
bool valid_number_token(const std::string& digits, size_t max_digits, int64_t low, int64_t high) {
    if (digits.empty() || digits.size() > max_digits || digits[0] == '0') return false;
    int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value >= low && value <= high;
}

bool valid_binding_token(const std::string& token, bool allow_wheel) {
    if (token.empty() || token.size() > 23) return false;
    if (token == "none") return true;
    if (token.rfind("key:", 0) == 0) return valid_number_token(token.substr(4), 3, 1, 511);
    if (token.rfind("mouse:", 0) == 0) return valid_number_token(token.substr(6), 1, 1, 5);
    if (token == "wheel:up" || token == "wheel:down") return allow_wheel;
    return false;
}

// Accepts one to three comma-separated tokens. Empty text or a trailing comma yields an empty
// token, which valid_binding_token refuses.
bool valid_binding(const ModOption& option, const std::string& text) {
    std::vector<std::string> tokens;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        // For the last token comma is npos, and the resulting huge count makes substr take the
        // rest of the text.
        tokens.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (tokens.size() > 3) return false;
    for (const std::string& token : tokens)
        if (!valid_binding_token(token, option.allow_wheel)) return false;
    return true;
}

std::string label_or_id(const ModPackage& package, const std::string& feature,
                        const std::string& option_id) {
    const ModOption* option = find_option(package, feature, option_id);
    return option ? option->label : option_id;
}

} // namespace

// Refusing "-0" and leading zeros gives each integer exactly one text form. On failure out keeps
// its old value.
bool parse_canonical_int64(const std::string& text, int64_t& out) {
    const bool negative = !text.empty() && text[0] == '-';
    const std::string digits = negative ? text.substr(1) : text;
    if (digits.empty() || (digits.size() > 1 && digits[0] == '0')) return false;
    if (negative && digits == "0") return false;
    int64_t value = 0;
    if (!parse_digits(digits, value)) return false;
    if (!negative) {
        // Its positive counterpart does not fit in 64 bits, so negating it would overflow; with a
        // "-" in front the same digits are valid.
        if (value == INT64_MIN) return false;
        value = -value;
    }
    out = value;
    return true;
}

bool valid_option_value(const ModOption& option, const std::string& value) {
    switch (option.type) {
    case ModOptionType::boolean:
        return value == "true" || value == "false";
    case ModOptionType::choice:
        for (const ModChoice& choice : option.choices)
            if (choice.value == value) return true;
        return false;
    case ModOptionType::integer:
        return valid_integer(option, value);
    case ModOptionType::decimal:
        return valid_decimal(option, value);
    case ModOptionType::binding:
        return valid_binding(option, value);
    }
    // Reached only when type holds none of the enumerators handled above.
    return false;
}

// Compares neighbours only, which is enough to order the whole list: nondecreasing 10, 20, 20
// passes, while 10, 30, 20 fails at the second pair. A list with fewer than two options passes.
// The first failing pair ends the check and supplies the reason, if one was asked for.
bool constraint_satisfied(const ModPackage& package, const ModConstraint& constraint,
                          const ModOptionValueSource& value_of, std::string* reason) {
    if (constraint.kind != ModConstraintKind::ordered_integer) return false;
    for (size_t i = 0; i + 1 < constraint.options.size(); ++i) {
        const std::string& a = constraint.options[i];
        const std::string& b = constraint.options[i + 1];
        int64_t va = 0;
        int64_t vb = 0;
        if (!parse_canonical_int64(value_of(a), va) || !parse_canonical_int64(value_of(b), vb)) {
            if (reason) *reason = "constraint references a non-integer value";
            return false;
        }
        const bool up = constraint.direction == ModOrderDirection::nondecreasing;
        if (up ? va > vb : va < vb) {
            if (reason) {
                *reason = label_or_id(package, constraint.feature, a) +
                          (up ? " must be less than or equal to "
                              : " must be greater than or equal to ") +
                          label_or_id(package, constraint.feature, b);
            }
            return false;
        }
    }
    return true;
}

} // namespace FenwarpV4

// The program's switch registry: every PSX_* and FENWARP_* environment variable the program reads
// has one row in platform_switches.def. The environment readers (platform_env.h) accept such a name
// only when it has a row, checked while compiling. This header takes only the names from the rows,
// so a change to a row's other columns leaves the readers' preprocessed text as it was; the full
// rows are in platform_switch_rows.h, from which docs/environment.md is written (tool
// fenwarp_switch_doc).
#pragma once

#include <cstddef>

inline constexpr const char* kPlatformSwitchNames[] = {
#define FENWARP_SWITCH(name, ...) #name,
#include "platform/platform_switches.def"
#undef FENWARP_SWITCH
};

inline constexpr size_t kPlatformSwitchCount =
    sizeof(kPlatformSwitchNames) / sizeof(kPlatformSwitchNames[0]);

// Each row's name, for code that names a switch without reading it: a settings file keyed by
// switch names, a decision's reason, a variable a child process is given, the default of a
// variable name the configuration may change.
namespace fenwarp_switch_name {
#define FENWARP_SWITCH(name, ...) inline constexpr char name[] = #name;
#include "platform/platform_switches.def"
#undef FENWARP_SWITCH
} // namespace fenwarp_switch_name

// A name the registry governs: PSX_* and FENWARP_*.
constexpr bool platform_switch_governed(const char* name) {
    const auto starts = [name](const char* prefix) {
        size_t i = 0;
        for (; prefix[i] != '\0'; ++i)
            if (name[i] != prefix[i]) return false;
        return true;
    };
    return starts("PSX_") || starts("FENWARP_");
}

// Whether `text` is exactly `word`.
constexpr bool platform_switch_text_is(const char* text, const char* word) {
    size_t i = 0;
    for (; word[i] != '\0'; ++i)
        if (text[i] != word[i]) return false;
    return text[i] == '\0';
}

// The row of `name`, or -1.
constexpr int platform_switch_index(const char* name) {
    for (size_t row = 0; row < kPlatformSwitchCount; ++row)
        if (platform_switch_text_is(name, kPlatformSwitchNames[row])) return static_cast<int>(row);
    return -1;
}

// The switch registry's full rows (platform_switches.def): how each switch is parsed, what it
// means unset, who wins over it, when it is read, what the tests' reset does to it, its owner and
// what it does. Read by the tool that writes docs/environment.md and by the registry's tests.
#pragma once

#include "platform/platform_switch.h"

#include <cstdint>

// How a switch's text is read. The reading itself stays with the code that uses the switch; the
// rule names it for the reader of the table.
enum class PlatformSwitchRule : uint8_t {
    kFlag,                       // set, not empty and not exactly "0" ("00" and "0x1" are on)
    kOnUnlessZeroPrefix,         // set: on unless it begins with "0" (empty is on)
    kOnUnlessZeroPrefixNonEmpty, // set and not empty: on unless it begins with "0"
    kOnUnlessEmptyOrZeroPrefix,  // set: on unless empty or it begins with "0" (empty is off)
    kOnIfOnePrefix,              // on only when it begins with "1"
    kOnIfExactlyOne,             // on only when it is exactly "1"
    kOnUnlessExactlyZero,        // set: on unless it is exactly "0" (empty is on)
    kPresence,                   // on when set at all, whatever the text
    kYesNoPrefix,                // the first letter: "1"/"y" on, "0"/"n" off, either case
    kDecimal,                    // leading blanks, sign and digits, like atoi
    kDecimalNonEmpty,            // set and not empty: as kDecimal
    kInteger,                    // a whole number, "0x" hexadecimal and leading-"0" octal too
    kDigits,                     // set and not empty: decimal digits only; saturates
    kWholeDecimal,               // a whole decimal number: blanks and a sign before, nothing after
    kWholeDecimalElseZero,       // set and not empty: as kWholeDecimal, any other text reads 0
    kIntegerPrefix,              // set and not empty: the leading whole number (as kInteger's
                                 // forms), the rest ignored; saturates at the 64-bit ends
    kUnsignedPrefix,             // set and not empty: as kIntegerPrefix, but read unsigned, so
                                 // "-1" is all ones; its bits in an int64_t
    kReal,                       // a decimal or exponent-form real number
    kRealPrefix,                 // set: the leading real number, like atof (empty or junk is 0)
    kText,                       // free text
    kPath,                       // a file or folder path
    kChoice,                     // one of the listed words
    kList,                       // a list of numbers, ranges or names
};

// Which setting wins where the game configuration or the command line sets the same thing.
enum class PlatformSwitchPrecedence : uint8_t {
    kEnvironment,                // only the environment sets it
    kEnvironmentOverConfig,      // the environment, when set, over the game configuration
    kConfigOverEnvironment,      // the game configuration, when it sets one, over the environment
    kCommandLineOverEnvironment, // the command line over the environment
    kEnvironmentOrCommandLine,   // either one turns it on
    kLauncherOverEnvironmentOverConfig, // the launcher's choice, when it runs, then the environment
};

// When the program reads it.
enum class PlatformSwitchRead : uint8_t {
    kStartUp,  // once, while the program starts or a session is set up
    kFirstUse, // on first use, then kept
    kEachUse,  // every time it is asked
    kArm,      // each time the component that uses it is armed or set up
};

// What platform_env_forget_cached() (the reset tests use) does to the kept value.
enum class PlatformSwitchReset : uint8_t {
    kForget, // read again on the next use
    kKept,   // kept for the life of the process
    kNone,   // nothing is kept
};

struct PlatformSwitch {
    const char* name;
    PlatformSwitchRule rule;
    const char* fallback; // what it reads as when unset
    PlatformSwitchPrecedence precedence;
    PlatformSwitchRead read;
    PlatformSwitchReset reset;
    const char* owner;
    const char* description;
};

inline constexpr PlatformSwitch kPlatformSwitches[] = {
#define FENWARP_SWITCH(name, rule, fallback, precedence, read, reset, owner, description)          \
    {#name,                                                                                        \
     PlatformSwitchRule::rule,                                                                     \
     fallback,                                                                                     \
     PlatformSwitchPrecedence::precedence,                                                         \
     PlatformSwitchRead::read,                                                                     \
     PlatformSwitchReset::reset,                                                                   \
     owner,                                                                                        \
     description},
#include "platform/platform_switches.def"
#undef FENWARP_SWITCH
};

static_assert(sizeof(kPlatformSwitches) / sizeof(kPlatformSwitches[0]) == kPlatformSwitchCount);

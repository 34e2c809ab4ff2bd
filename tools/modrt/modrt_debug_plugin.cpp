// The test plugin "test.debug" of the test drivers (modrt and psxcore_boot, never the program or
// modctl): its activation registers three mod commands for the debug client and counts 5 on
// "test.count".
#include "mods/mod_plugin_registry.h"
#include "psx_mod_plugin.h"

#include <cstdio>
#include <string>

namespace {

constexpr uint32_t kCountAmount = 5;
constexpr int kSayResult = 3;
constexpr int kLongResult = 9;
// The longest name the command registry takes: "test." and 58 "x".
const std::string kLongName = "test." + std::string(58, 'x');
// a, a quote, b, a backslash, a line feed, the byte 01 and c.
constexpr char kLines[] = "a\"b\\\n\x01"
                          "c";

int say(const char* args, char* reply, int size) {
    std::snprintf(reply, static_cast<size_t>(size), "%s", args);
    return kSayResult;
}

int lines(const char*, char* reply, int size) {
    std::snprintf(reply, static_cast<size_t>(size), "%s", kLines);
    return 0;
}

int long_name(const char*, char* reply, int size) {
    if (size > 0) reply[0] = '\0';
    return kLongResult;
}

void activate() {
    psx_mod_register_command("test.say", say);
    psx_mod_register_command("test.lines", lines);
    psx_mod_register_command(kLongName.c_str(), long_name);
    psx_mod_counter_add("test.count", kCountAmount);
}

const bool kRegistered = psx_mod_register_activation_plugin("test.debug", activate) != 0;

} // namespace

// The inert launcher mods page and the recorded in-game menu feature changes.
#include "stubs/stub_mods.h"

#include <cstdio>

namespace FenwarpV4 {
void mod_runtime_set_hide_hidden_features(bool) {}
const void* mod_runtime_launcher_provider() {
    return nullptr;
}
} // namespace FenwarpV4

namespace {
constexpr int kKeptOptionCalls = 16;
StubModOptionCall s_option_calls[kKeptOptionCalls];
int s_option_call_count = 0;

int record_option_call(char kind, const char* mod, const char* feature, const char* option,
                       const char* value, int on) {
    // A full log drops the new call but still answers 1, so the caller sees the same success for
    // the 17th call as for the first.
    if (s_option_call_count >= kKeptOptionCalls) return 1;
    StubModOptionCall& c = s_option_calls[s_option_call_count++];
    // Slots are reused after a clear, so the old record is wiped before the new one is written.
    c = StubModOptionCall{};
    c.kind = kind;
    // Names longer than 63 characters are cut to fit with their terminator; null is kept as an
    // empty string.
    std::snprintf(c.mod, sizeof c.mod, "%s", mod ? mod : "");
    std::snprintf(c.feature, sizeof c.feature, "%s", feature ? feature : "");
    std::snprintf(c.option, sizeof c.option, "%s", option ? option : "");
    std::snprintf(c.value, sizeof c.value, "%s", value ? value : "");
    c.on = on;
    return 1;
}
} // namespace

int stub_mod_option_calls(const StubModOptionCall** calls) {
    // Hands out the live array, not a copy: calls recorded after a clear overwrite what the
    // pointer shows.
    if (calls != nullptr) *calls = s_option_calls;
    return s_option_call_count;
}
void stub_mod_option_calls_clear() {
    s_option_call_count = 0;
}
int psx_mod_feature_set_option(const char* mod, const char* feature, const char* option,
                               const char* value) {
    return record_option_call('o', mod, feature, option, value, 0);
}
int psx_mod_feature_enable(const char* mod, const char* feature, int on) {
    return record_option_call('e', mod, feature, nullptr, nullptr, on);
}

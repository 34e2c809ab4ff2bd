// The [timing], [launcher], [audio] and [controller] tables of game.toml.
#include <stdexcept>

#include <fmt/format.h>

#include "config/config_pad_mode.h"
#include "config/config_runtime_readers.h"
#include "config/config_toml_read.h"

namespace FenwarpV4 {

namespace {

[[noreturn]] void fail(const std::string& message) {
    throw std::runtime_error(message);
}

// Read as 64 bits so that 0xFFFFFFFF fits and a negative number is seen before the cast. A missing
// key throws from toml::find, which makes addr and value mandatory; size and mask are looked up
// after a contains test.
uint32_t read_gate_word(const toml::value& p, const char* key) {
    const int64_t n = toml::find<toml::integer>(p, key);
    if (n < 0 || n > 0xFFFFFFFFLL)
        fail(fmt::format("[timing] guest_cycle_scale_gate: {} must be 0..0xFFFFFFFF", key));
    return static_cast<uint32_t>(n);
}

// Takes one predicate table or an array of them, wrapping the single table so that one loop serves
// both. The count is checked before the first append, and an empty array adds nothing.
void read_gate(const toml::value& gate, RuntimeConfig& rc) {
    std::vector<toml::value> preds;
    if (gate.is_array())
        preds = gate.as_array();
    else
        preds.push_back(gate);
    if (preds.size() > 8) fail("[timing] guest_cycle_scale_gate: at most 8 predicates");
    for (const toml::value& p : preds) {
        RuntimeConfig::GuestCycleScaleGatePred pred;
        pred.addr = read_gate_word(p, "addr");
        pred.value = read_gate_word(p, "value");
        if (p.contains("size")) pred.size = read_gate_word(p, "size");
        if (p.contains("mask")) pred.mask = read_gate_word(p, "mask");
        const bool size_ok = pred.size == 1 || pred.size == 2 || pred.size == 4;
        // size - 1 gives the alignment bits and 0x1F800000 the address bits above 8 MB, which
        // leaves the three segment bits free. With size 4, 0x80012344 passes, 0x80012346 leaves 2
        // and fails, and 0x1F800000 fails.
        if (!size_ok || (pred.addr & ((pred.size - 1) | 0x1F800000u)) != 0)
            fail("[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and "
                 "size 1, 2 or 4");
        rc.guest_cycle_scale_gate.push_back(pred);
    }
}

// Serves both deadzone keys. out and has are written together after the range check, so an absent
// key changes neither.
void read_deadzone(const toml::value& t, const char* key, const char* message, bool& has,
                   int32_t& out) {
    toml::integer n = 0;
    if (!read_key(t, key, n)) return;
    if (n < 0 || n > 32767) fail(fmt::format(fmt::runtime(message), n));
    out = static_cast<int32_t>(n);
    has = true;
}

void read_controller(const toml::value& t, RuntimeConfig& rc) {
    // true becomes mode 1 and false mode 2. b is the second port for the default_ keys and null
    // for the single-port keys.
    auto analog_key = [&](const char* key, int32_t* a, int32_t* b) {
        bool analog = false;
        if (!read_key(t, key, analog)) return;
        *a = analog ? 1 : 2;
        if (b) *b = *a;
        rc.has_pad_modes = true;
    };
    // An unknown word counts as 1, analog, and still sets has_pad_modes; "hybrid" ends the load
    // with an exception.
    auto mode_key = [&](const char* key, int32_t* a, int32_t* b) {
        std::string word;
        if (!read_key(t, key, word)) return;
        *a = pad_mode_from_string(word, 1);
        if (b) *b = *a;
        rc.has_pad_modes = true;
    };
    // The order decides which key wins: a default_ key writes both ports, the port keys then
    // override one, and the mode words come after the analog booleans. p1_analog = false gives 2,
    // but default_mode = "analog" then sets both ports to 1.
    analog_key("default_analog", &rc.p1_pad_mode, &rc.p2_pad_mode);
    analog_key("p1_analog", &rc.p1_pad_mode, nullptr);
    analog_key("p2_analog", &rc.p2_pad_mode, nullptr);
    mode_key("default_mode", &rc.p1_pad_mode, &rc.p2_pad_mode);
    mode_key("p1_mode", &rc.p1_pad_mode, nullptr);
    mode_key("p2_mode", &rc.p2_pad_mode, nullptr);
    // An empty device name counts as not set.
    if (read_key(t, "p1_device", rc.p1_device)) rc.has_p1_device = !rc.p1_device.empty();
    if (read_key(t, "p2_device", rc.p2_device)) rc.has_p2_device = !rc.p2_device.empty();
    read_key(t, "lock_mode", rc.lock_mode);
    read_key(t, "lock_device", rc.lock_device);
    read_deadzone(t, "deadzone", "[controller] deadzone out of range (0..32767): {}",
                  rc.has_deadzone, rc.deadzone);
    toml::integer port = 0;
    if (read_key(t, "multitap_port", port)) {
        if (port != 1 && port != 2)
            fail(fmt::format("[controller] multitap_port must be 1 or 2, got {}", port));
        rc.multitap_port = static_cast<int32_t>(port);
        rc.has_multitap_port = true;
    }
    rc.has_multitap = read_key(t, "multitap", rc.multitap);
    rc.has_multitap_analog = read_key(t, "multitap_analog", rc.multitap_analog);
    read_key(t, "legacy_pad_config", rc.legacy_pad_config);
    // The word must match exactly, case included, and needs direct_shortcut_button beside it. A
    // button given without direct_shortcut is not read.
    if (read_key(t, "direct_shortcut", rc.direct_shortcut)) {
        const std::string& s = rc.direct_shortcut;
        if (s != "rewind" && s != "fast_forward" && s != "save_state_menu" &&
            s != "fast_forward_toggle")
            fail(fmt::format("[controller] direct_shortcut must be rewind, save_state_menu, "
                             "fast_forward or fast_forward_toggle, got '{}'",
                             s));
        if (!read_key(t, "direct_shortcut_button", rc.direct_shortcut_button))
            fail("[controller] direct_shortcut needs direct_shortcut_button");
    }
    read_key(t, "select_shortcuts", rc.select_shortcuts);
    read_key(t, "experimental_jogcon_force_feedback", rc.experimental_jogcon_force_feedback);
    read_key(t, "experimental_jogcon_force_feedback_invert",
             rc.experimental_jogcon_force_feedback_invert);
    read_deadzone(t, "anti_deadzone", "[controller] anti_deadzone out of range (0..32767): {}",
                  rc.has_anti_deadzone, rc.anti_deadzone);
}

} // namespace

// Without a [timing] table rc stays as it is. The scale is checked as a 64-bit value, so a huge
// number fails instead of wrapping into 1..64 in the cast.
void read_timing_table(const toml::value& root, RuntimeConfig& rc) {
    if (!root.contains("timing")) return;
    const toml::value& t = toml::find(root, "timing");
    toml::integer scale = 0;
    if (read_key(t, "guest_cycle_scale", scale)) {
        if (scale < 1 || scale > 64) fail("[timing] guest_cycle_scale must be 1..64");
        rc.guest_cycle_scale = static_cast<int32_t>(scale);
    }
    read_key(t, "guest_cycle_scale_gated", rc.guest_cycle_scale_gated);
    read_key(t, "guest_cycle_scale_batch", rc.guest_cycle_scale_batch);
    if (t.contains("guest_cycle_scale_gate")) read_gate(t.at("guest_cycle_scale_gate"), rc);
}

// The three tables are optional and write separate members, so a missing one is skipped and the
// order decides just which error is thrown first.
void read_launcher_audio_controller_tables(const toml::value& root, RuntimeConfig& rc) {
    if (root.contains("launcher"))
        read_key(toml::find(root, "launcher"), "quick_controls", rc.quick_controls);
    if (root.contains("audio")) {
        const toml::value& t = toml::find(root, "audio");
        toml::integer ms = 0;
        if (read_key(t, "buffer_ms", ms)) {
            if (ms < 30 || ms > 500)
                fail(fmt::format("[audio] buffer_ms out of range (30..500): {}", ms));
            rc.buffer_ms = static_cast<int32_t>(ms);
        }
        read_key(t, "spu_hq", rc.spu_hq);
    }
    if (root.contains("controller")) read_controller(toml::find(root, "controller"), rc);
}

} // namespace FenwarpV4

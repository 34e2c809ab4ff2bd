// The window-less commands of launcher-probe over the settings pages' rules, one line per value:
//   buffer-text MS...                 the audio-buffer slider's text of each value
//   int-commit VALUE MIN MAX STEP     the text an integer option commits for the typed VALUE
//   slider-format DIVISOR             the decimal slider's display format
//   pad-label CODE...                 the text of each gamepad binding code
//   shader-scan ROOT                  one "LABEL|PATH" line per shader preset below ROOT
#include "launcher_probe_settings.h"

#include "screens/launcher_audio_panel.h"
#include "screens/launcher_mod_option_rules.h"
#include "screens/launcher_pad_label.h"
#include "screens/launcher_shader_presets.h"

#include <cinttypes>
#include <cstdio>
#include <optional>

namespace {

constexpr int kUsage = 2;
constexpr size_t kTextBytes = 96;
constexpr size_t kIntCommitWords = 5;

using Words = std::vector<std::string>;

int usage(const std::string& why) {
    std::fprintf(stderr, "launcher-probe: %s\n", why.c_str());
    return kUsage;
}

std::optional<int64_t> number(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return rui::mod_option_parse_int(text.c_str());
}

int buffer_text(const Words& words) {
    if (words.size() < 2) return usage("buffer-text needs at least one value");
    for (size_t i = 1; i < words.size(); ++i) {
        const std::optional<int64_t> ms = number(words[i]);
        if (!ms || *ms < INT32_MIN || *ms > INT32_MAX)
            return usage("buffer-text: not a number: " + words[i]);
        char text[kTextBytes];
        rui::audio_buffer_text(static_cast<int>(*ms), text, sizeof(text));
        std::printf("%s\n", text);
    }
    return 0;
}

// The typed text reads as the minimum when it is not a number, as the option's value does.
int int_commit(const Words& words) {
    if (words.size() != kIntCommitWords) return usage("int-commit needs VALUE MIN MAX STEP");
    const std::optional<int64_t> lo = number(words[2]);
    const std::optional<int64_t> hi = number(words[3]);
    const std::optional<int64_t> step = number(words[4]);
    if (!lo || !hi || !step) return usage("int-commit: bounds and step must be numbers");
    const int64_t typed = rui::mod_option_parse_int(words[1].c_str()).value_or(*lo);
    std::printf("%" PRId64 "\n", rui::mod_option_int_commit(typed, *lo, *hi, *step));
    return 0;
}

int slider_format(const Words& words) {
    const std::optional<int64_t> divisor = words.size() == 2 ? number(words[1]) : std::nullopt;
    if (!divisor) return usage("slider-format needs one DIVISOR");
    char format[kTextBytes];
    rui::mod_option_slider_format(*divisor, format, sizeof(format));
    std::printf("%s\n", format);
    return 0;
}

int pad_label(const Words& words) {
    if (words.size() < 2) return usage("pad-label needs at least one code");
    for (size_t i = 1; i < words.size(); ++i) {
        const std::optional<int64_t> code = number(words[i]);
        if (!code || *code < INT32_MIN || *code > INT32_MAX)
            return usage("pad-label: not a code: " + words[i]);
        char text[kTextBytes];
        rui::settings_pad_label(static_cast<int>(*code), text, sizeof(text));
        std::printf("%s\n", text);
    }
    return 0;
}

int shader_scan(const Words& words) {
    if (words.size() != 2) return usage("shader-scan needs one ROOT");
    for (const rui::ShaderPresetEntry& e : rui::shader_scan(words[1]))
        std::printf("%s|%s\n", e.label.c_str(), e.path.c_str());
    return 0;
}

} // namespace

bool settings_probe_handles(const std::string& name) {
    return name == "buffer-text" || name == "int-commit" || name == "slider-format" ||
           name == "pad-label" || name == "shader-scan";
}

int settings_probe_run(const Words& words) {
    const std::string& name = words[0];
    if (name == "buffer-text") return buffer_text(words);
    if (name == "int-commit") return int_commit(words);
    if (name == "pad-label") return pad_label(words);
    if (name == "shader-scan") return shader_scan(words);
    return slider_format(words);
}

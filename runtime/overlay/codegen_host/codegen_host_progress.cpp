/*
 * Interprets the generator's output one line at a time, without a full JSON parser: keys are found
 * by text search. Each line is used twice by the caller, once for live progress and once to keep
 * the notes that a failure message is built from. A result event also changes shared state,
 * because it stores the reported toolchain folder for later steps.
 */
#include "overlay/codegen_host/codegen_host_progress.h"

#include "overlay/codegen_host/codegen_host_env.h"
#include "overlay/codegen_host/codegen_host_paths.h"
#include "overlay/codegen_host/codegen_host_state.h"

#include <cstdlib>

namespace {

constexpr size_t kEventChars = 63;
constexpr size_t kMessageChars = 239;
constexpr size_t kPhaseChars = 63;
constexpr size_t kToolchainBinChars = 1399;
constexpr size_t kNoteChars = 479;
constexpr float kNoFraction = -1.0f;

// The words are matched with case, and some lack their first letter so that one entry covers two
// spellings: "rror" finds both "Error" and "error".
bool looks_like_error(const std::string& text) {
    for (const char* word : {"rror", "ailed", "FAILED", "Traceback", "fatal", "Fatal"})
        if (text.find(word) != std::string::npos) return true;
    return false;
}

// The number after "key": (blanks allowed); false when absent or not a number.
bool number_value(const std::string& line, const char* key, float& out) {
    const std::string needle = std::string("\"") + key + "\":";
    const size_t at = line.find(needle);
    if (at == std::string::npos) return false;
    const char* start = line.c_str() + at + needle.size();
    while (*start == ' ' || *start == '\t')
        ++start;
    char* end = nullptr;
    const float value = std::strtof(start, &end);
    // strtof leaves end at start when it reads no digits, as for null. The caller's value is then
    // untouched, so a phase without a usable "pct" reports -1.
    if (end == start) return false;
    out = value;
    return true;
}

} // namespace

bool codegen_json_string_value(const std::string& line, const char* key, size_t limit,
                               std::string& out) {
    const std::string needle = std::string("\"") + key + "\":\"";
    const size_t at = line.find(needle);
    if (at == std::string::npos) return false;
    out.clear();
    for (size_t i = at + needle.size(); i < line.size() && line[i] != '"'; ++i) {
        // The backslash is skipped and the next character kept, so an escaped quote does not end
        // the value. Escapes are not translated: \n yields the letter n.
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        if (out.size() < limit) out += line[i];
    }
    return true;
}

void codegen_handle_progress_line(const std::string& line, PrepProgressFn progress, void* user) {
    // Plain text is no progress event, but codegen_tail_note still sees it.
    if (line.empty() || line[0] != '{') return;
    std::string event;
    if (!codegen_json_string_value(line, "event", kEventChars, event)) return;
    std::string message;
    codegen_json_string_value(line, "message", kMessageChars, message);
    if (event == "phase") {
        std::string phase;
        codegen_json_string_value(line, "phase", kPhaseChars, phase);
        float pct = kNoFraction;
        number_value(line, "pct", pct);
        // The message is preferred, then the phase name; with neither, the callback receives a
        // null text.
        const std::string& text = message.empty() ? phase : message;
        if (progress != nullptr) progress(user, pct, text.empty() ? nullptr : text.c_str());
    } else if (event == "log" || event == "error") {
        if (!message.empty() && progress != nullptr) progress(user, kNoFraction, message.c_str());
    } else if (event == "result") {
        std::string bin;
        if (codegen_json_string_value(line, "toolchain_bin", kToolchainBinChars, bin) &&
            codegen_is_dir(bin)) {
            codegen_host_state().cli_toolchain_bin = bin;
            // The setting names the folder above the bin folder: "/opt/tc/bin" is stored as
            // "/opt/tc".
            codegen_env_set(fenwarp_switch_name::FENWARP_TOOLCHAIN_DIR, codegen_parent_folder(bin));
        }
    }
}

void codegen_tail_note(CodegenNotes& notes, const std::string& line) {
    if (line.empty()) return;
    std::string text = line;
    if (line[0] == '{') {
        // A JSON line without a message leaves both notes alone, so closing events do not push out
        // a useful text.
        if (!codegen_json_string_value(line, "message", kNoteChars, text) || text.empty()) return;
        notes.last = text;
        if (line.find("\"event\":\"error\"") != std::string::npos) notes.error = text;
    } else {
        notes.last = text;
    }
    // The word test also covers log events and plain lines, so a log message with "failed" in it
    // becomes the error note.
    if (looks_like_error(text)) notes.error = text;
}

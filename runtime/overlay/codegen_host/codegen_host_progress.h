// The generator's progress protocol ("--json-progress": one JSON object a line) and the notes
// kept from its output for the failure message.
#pragma once

#include "config/config_launcher_records.h"

#include <string>

// A string value of `line`: "key": directly followed by a quoted string, a backslash taking the
// next character literally; at most `limit` characters. False when absent.
bool codegen_json_string_value(const std::string& line, const char* key, size_t limit,
                               std::string& out);
// Reports a progress line; a "result" event's existing "toolchain_bin" folder is remembered.
void codegen_handle_progress_line(const std::string& line, PrepProgressFn progress, void* user);

// The last output note and the last one that looks like an error.
struct CodegenNotes {
    std::string last;
    std::string error;
};
void codegen_tail_note(CodegenNotes& notes, const std::string& line);

// Diagnostic dump files requested through the local debug server. The client picks only a bare
// file name; every dump lands in one diagnostics folder (the working folder unless set), so a
// request can never write elsewhere on the host.
#pragma once

#include <cstdio>

// True for one plain file name: not empty, not "." or "..", no folder separator, at most 255
// bytes.
bool diag_file_name_ok(const char* name);

// Creates (or truncates) `name` in the diagnostics folder for writing; null when the name is
// refused or the file cannot be created.
std::FILE* diag_file_create(const char* name);

// Publishes `name` in the diagnostics folder whole or not at all: `write` fills an exclusively
// created sibling temporary file, which is flushed to disk and renamed over the name only when
// every step succeeded (a symbolic link under the name is replaced, not followed). On failure an
// older file of that name is untouched and no temporary file remains. The result names the step
// that failed.
enum class DiagPublish { ok, refused, cannot_create, write_failed };
DiagPublish diag_file_publish(const char* name, bool (*write)(std::FILE* file, const void* context),
                              const void* context);

// The same in `folder`, a bare-named folder of the diagnostics folder that must exist as a folder
// itself (a symbolic link in its place is refused: cannot_create).
DiagPublish diag_file_publish_in(const char* folder, const char* name,
                                 bool (*write)(std::FILE* file, const void* context),
                                 const void* context);

// Sets the diagnostics folder; null or empty means the working folder again. Tests point it at
// their own temporary folder.
void diag_file_set_folder(const char* folder);

// The folder dumps land in ("" for the working folder).
const char* diag_file_folder();

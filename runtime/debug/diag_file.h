// Diagnostic dump files requested through the local debug server. The client picks only a bare
// file name; every dump lands in one diagnostics folder (the working folder), so a request can
// never write elsewhere on the host.
#pragma once

#include <cstdio>

// True for one plain file name: not empty, not "." or "..", no folder separator, at most 255
// bytes.
bool diag_file_name_ok(const char* name);

// Creates (or truncates) `name` in the diagnostics folder for writing; null when the name is
// refused or the file cannot be created.
std::FILE* diag_file_create(const char* name);

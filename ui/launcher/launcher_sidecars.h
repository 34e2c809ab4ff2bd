// The launcher's one-line sidecar files (the remembered game image) and the plain text compare
// its lookups use.
#pragma once

#include <cstddef>

// The size of a remembered path's buffer.
inline constexpr size_t kLauncherSidecarPathBytes = 1024;

// Both non-null and equal with ASCII letters folded to lower case.
bool lps_streq_ci(const char* a, const char* b);
// `name` as it stands when it holds a "/" or "\", looks like a drive path ("C:..."), or `dir` is
// empty; else `dir` + "/" + `name`. False for no name or when the path does not fit `cap`.
bool lm_cache_candidate_path(const char* dir, const char* name, char* out, size_t cap);
// The path remembered in the sidecar `name` (as given, then in the executable's folder): its first
// line, when it names a file that opens. `out` holds kLauncherSidecarPathBytes.
bool lm_try_cached_rom_name(const char* name, char* out);
// Replaces the sidecar `dir`/`name` with `value` and a line feed (crash-safe); an empty value
// deletes it. Silent on failure, which leaves the old file whole.
void lm_write_sidecar_in_dir(const char* dir, const char* name, const char* value);

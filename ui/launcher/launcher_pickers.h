// The launcher's file pickers: the desktop's dialogs behind plain functions with caller-owned
// buffers. `buf` is emptied first and receives the chosen path cut to `size` (NUL-terminated). The
// try variants answer -1 for a null buffer or zero size, 0 when cancelled, 1 when chosen.
#pragma once

#include <cstddef>

// 1 when an executable zenity is on PATH (looked up once, again after
// platform_env_forget_cached()), else 0: the launcher's own browser serves instead.
int launcher_native_file_picker_available();
// "Select game file", no filter: 1 when a file was chosen.
int launcher_pick_rom(char* buf, size_t size);
int launcher_try_pick_folder(const char* title, char* buf, size_t size);
int launcher_try_pick_folder_in(const char* title, const char* start_folder, char* buf,
                                size_t size);
int launcher_pick_folder(const char* title, char* buf, size_t size);
// A chosen file whose type the patterns do not allow is refused with a warning (0).
int launcher_try_pick_file(const char* title, const char* const* patterns, int count,
                           const char* description, char* buf, size_t size);
int launcher_pick_file(const char* title, const char* const* patterns, int count,
                       const char* description, char* buf, size_t size);
int launcher_try_pick_save_file(const char* title, const char* const* patterns, int count,
                                const char* description, char* buf, size_t size);
int launcher_pick_save_file(const char* title, const char* const* patterns, int count,
                            const char* description, char* buf, size_t size);
// Whether the file name of `path` (after the last "/" or "\") matches one of the patterns.
bool launcher_picker_type_allowed(const char* path, const char* const* patterns, int count);
// With RECOMP_UI_PICKER_SELFTEST set (not "", "0" or "false"): opens "Select game file", reports
// on standard output and answers 1; else 0.
int launcher_file_picker_selftest();

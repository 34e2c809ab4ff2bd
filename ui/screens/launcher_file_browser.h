// The launcher's own file browser, for when the desktop's dialogs cannot run: its one state, the
// opening and finishing of a request, the filter test, the sorted listing and the checks behind
// its buttons. The drawing lives with the other screens; this part draws nothing.
#pragma once

#include "screens/launcher_pick.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct LauncherModel;

inline constexpr size_t kPickerTitleBytes = 96;
inline constexpr size_t kPickerPathBytes = 1024;
inline constexpr size_t kPickerMessageBytes = 256;

// The built-in browser's whole state; a fresh one is closed.
struct BuiltinPickerState {
    bool open = false;
    bool embedded = false;
    bool focus_name = false;
    int32_t kind = kPickOpenFile;
    char title[kPickerTitleBytes] = "Select file";
    char folder[kPickerPathBytes] = {};
    char name[kPickerPathBytes] = {};
    char message[kPickerMessageBytes] = {};
    bool overwrite_armed = false;
    std::vector<std::string> filters;
    std::string filter_desc;
    PickCompletion on_pick;
};

// One listed entry.
struct PickerEntry {
    std::filesystem::path path;
    bool is_folder = false;
};

extern BuiltinPickerState g_picker;

// Serves the request from the next frame on; an earlier request is dropped without its completion.
void open_builtin_picker(LauncherModel* model, PickRequest request);
// Closes the browser, then calls the completion with `path` (null: cancelled).
void builtin_picker_finish(const char* path);
// Whether the file name of `file` passes the current filters (case-blind, ASCII).
bool builtin_picker_matches(const std::filesystem::path& file);
// The shown folder's entries: folders first, then files by lower-cased name; a folder request
// lists folders only. Sets the message when the folder cannot be listed.
std::vector<PickerEntry> builtin_picker_list();
// Enter in the folder field: clears the message, or says the folder does not exist.
void builtin_picker_folder_entered();
// "Up": the parent folder (the root stays); "Home": HOME when it is set.
void builtin_picker_up();
void builtin_picker_home();
// A click on a listed row.
void builtin_picker_choose(const PickerEntry& entry);
// The confirm button's check for the request's kind: true with the path to finish with, else the
// message says what is missing (a save over an existing file first arms the overwrite).
bool builtin_picker_confirm(std::string& out);
// The confirm button's label for the current kind.
const char* builtin_picker_confirm_label();

// Tests: a fresh, closed browser.
void builtin_picker_reset_for_tests();

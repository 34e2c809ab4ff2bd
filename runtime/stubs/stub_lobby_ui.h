// Stand-ins for the lobby screens and the memory-card manager until they land: names are shown as
// they are, the lobby draws nothing and the card manager stays closed and empty.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

struct LauncherModel;
struct LauncherTheme;

// Copies `text` into `out`, cut to `size` bytes.
void emoji_display(const char* text, char* out, size_t size);
void draw_lobby(LauncherModel* model, const LauncherTheme* theme);

namespace card_manager_ui {

inline bool open = false;
inline bool details = false;
inline bool exit_ready = false;
inline std::string notice;
inline const void* api = nullptr;
inline void* service = nullptr;

// Closes the manager and forgets its state.
void shutdown();
// No draft is ever edited.
bool has_unsaved_draft();
// Asks for the unsaved-changes guard before the launcher closes (nothing to guard).
void guard_launcher_close();
// No file dialog is ever requested.
bool file_request_pending();
void run_file_request();
// The manager's window: draws nothing.
void draw_window(LauncherModel* model, const LauncherTheme* theme);
// No card service: false, with the notice "No card service".
bool load(int pane, const std::filesystem::path& card_file);
// Opens the manager over the model's card service and both card files; false when it could not.
bool open_manager(LauncherModel* model);

} // namespace card_manager_ui

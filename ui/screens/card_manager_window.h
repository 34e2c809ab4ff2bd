// The memory-card manager: a modal window with one pane per card slot (file, status, notes, the
// block map and the saves with their icons), saves moved between the panes by drag and drop or the
// copy actions, and the message line of the last result.
#pragma once

#include "imgui.h"

#include <cstddef>
#include <string>

struct LauncherModel;
struct LauncherTheme;

namespace card_manager_ui {

// Opens the manager over the model's card service (the save panel's "Open Memory Card Manager").
// False when it is not offered, the game is running or the service cannot be created.
bool open_manager(LauncherModel* model);
// Closes the manager and its service and forgets every state of it.
void shutdown();
// The manager's window, each frame while it is open.
void draw_window(LauncherModel* model, const LauncherTheme* theme);
void pane(LauncherModel* model, int slot, const ImVec2& size);
// The icon frame shown `seconds` into the run: two frames alternate every 0.32 s, three every
// 0.22 s; 0 without frames.
size_t icon_frame(size_t frame_count, double seconds);
// The text shortened with "..." to fit `width` pixels of the current font.
std::string fit(const std::string& text, float width);

} // namespace card_manager_ui

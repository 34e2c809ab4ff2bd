// What the card manager does when the user asks for something: every change goes to the card
// service and ends in the notice line. A dirty draft is never replaced or closed without asking,
// saves and deletes are confirmed and refused when the draft changed after the question, and every
// file is chosen through the one pending file request.
#pragma once

#include "screens/card_views.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace card_manager_ui {

// What to do once no unsaved draft stands in the way.
enum Next : int32_t {
    kNextNothing = 0,
    kNextOpen = 1,
    kNextReread = 2,
    kNextCloseManager = 3,
    kNextCloseLauncher = 4,
};

struct Guard {
    Next next = kNextNothing;
    int32_t slot = 0;
    std::filesystem::path path;
    std::function<void()> then;
    bool dialog_opened = false;
};

struct SavePrompt {
    bool active = false;
    bool dialog_opened = false;
    int32_t slot = 0;
    uint64_t revision = 0;
    std::filesystem::path path; // the Save As target; empty for a plain save
};

struct DeletePrompt {
    bool active = false;
    bool dialog_opened = false;
    int32_t slot = 0;
    uint64_t index = 0;
    uint64_t revision = 0;
    std::string file_name;
    std::string title;
};

extern Guard guard;
extern SavePrompt save_prompt;
extern DeletePrompt delete_prompt;
extern bool exit_ready;
extern bool open;
extern bool details;
extern int32_t details_slot;

void request_open(int slot, std::function<void()> then);
void request_replace(int slot, Next next, const std::filesystem::path& path,
                     std::function<void()> then);
void request_refresh(int slot);
void continue_guard();
bool save_now(int slot, const std::filesystem::path& path);
void request_save(int slot, bool save_as);
void request_delete(int slot);
void copy_entry(const cardview::Drag& drag, int target);
void copy_selected(int slot);
void request_export(int slot);
void request_import(int slot);
// The backup folder choice (index 0 primary, 1 secondary) through the launcher's folder picker.
void choose_backup_folder(int index);
void set_backup_folder(int index, const std::filesystem::path& folder);
// The manager window's close button.
void close_manager();
// The launcher asked to close while a draft is dirty.
void guard_launcher_close();
bool has_unsaved_draft();
void details_show(int slot);

// The dialogs' buttons.
void save_confirm();
void save_cancel();
void delete_confirm();
void delete_cancel();
void keep_editing();
void discard_changes();
void save_and_continue();
void save_as_and_continue();
// Whether "Save and Continue" may be offered for the guard's slot.
bool save_and_continue_enabled();

// Forgets the pending guard, the prompts and the flags.
void clear_operations();

} // namespace card_manager_ui

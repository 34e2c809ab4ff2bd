// The in-game settings menu: a renderer-independent model of a flat item table grouped into
// sections and folders by slash-separated page paths, with a cursor, a status line, a toast and a
// text-entry buffer. Values are read and written only through the owner's callbacks. Every
// function accepts a null menu and then does nothing. Not thread-safe: owners serialise calls.
#pragma once

#include <cstddef>
#include <cstdint>

enum RecompRuntimeUiKind : uint32_t {
    kRecompRuntimeUiToggle = 0,
    kRecompRuntimeUiRange = 1,
    kRecompRuntimeUiChoice = 2,
    kRecompRuntimeUiAction = 3,
    kRecompRuntimeUiText = 4,
};

enum RecompRuntimeUiInput : uint32_t {
    kRecompRuntimeUiInputMenu = 0,
    kRecompRuntimeUiInputBack = 1,
    kRecompRuntimeUiInputUp = 2,
    kRecompRuntimeUiInputDown = 3,
    kRecompRuntimeUiInputLeft = 4,
    kRecompRuntimeUiInputRight = 5,
    kRecompRuntimeUiInputAccept = 6,
};

// Descriptor flag: cursor movement and section entry skip disabled rows.
inline constexpr uint32_t kRecompRuntimeUiSkipDisabled = 1u;

struct RecompRuntimeUiItem {
    const char* key;
    const char* path;
    const char* label;
    const char* help;
    uint32_t kind;
    int32_t min;
    int32_t max;
    int32_t step;
    const char* const* choices;
    size_t choice_count;
    const int32_t* values;
};

struct RecompRuntimeUiDesc {
    const char* title;
    const char* subtitle;
    const RecompRuntimeUiItem* items;
    size_t item_count;
    void* user;
    int (*get)(void* user, const RecompRuntimeUiItem* item, int32_t* out);
    int (*set)(void* user, const RecompRuntimeUiItem* item, int32_t value);
    int (*action)(void* user, const RecompRuntimeUiItem* item);
    int (*enabled)(void* user, const RecompRuntimeUiItem* item);
    void (*changed)(void* user);
    void (*visibility)(void* user, int open);
    int (*get_text)(void* user, const RecompRuntimeUiItem* item, char* buffer, size_t capacity);
    int (*set_text)(void* user, const RecompRuntimeUiItem* item, const char* text);
    const char* theme;
    const char* accept_hint;
    const char* back_hint;
    uint32_t layout;
    uint32_t flags;
};

inline constexpr size_t kRecompRuntimeUiFolderBytes = 192;
inline constexpr size_t kRecompRuntimeUiMaxDepth = 8;
inline constexpr size_t kRecompRuntimeUiStatusBytes = 48;
inline constexpr size_t kRecompRuntimeUiTextBytes = 128;
inline constexpr size_t kRecompRuntimeUiToastTitleBytes = 96;
inline constexpr size_t kRecompRuntimeUiToastBodyBytes = 320;
inline constexpr size_t kRecompRuntimeUiRowBytes = 96;

struct RecompRuntimeUi {
    RecompRuntimeUiDesc desc;
    char** sections;
    size_t section_count;
    size_t section;
    size_t row;
    int32_t open;
    int32_t in_section;
    char folder[kRecompRuntimeUiFolderBytes];
    size_t depth;
    size_t folder_rows[kRecompRuntimeUiMaxDepth];
    int32_t status_frames;
    float status_age;
    char status[kRecompRuntimeUiStatusBytes];
    RecompRuntimeUiItem* standard_items;
    const char** view_mode_labels;
    int32_t* view_mode_values;
    const char** confirm_texts;
    const RecompRuntimeUiItem* pending_confirm;
    int32_t text_entry;
    char text[kRecompRuntimeUiTextBytes];
    float dim;
    float opacity;
    char toast_title[kRecompRuntimeUiToastTitleBytes];
    char toast_body[kRecompRuntimeUiToastBodyBytes];
};

struct RecompRuntimeUiRow {
    const RecompRuntimeUiItem* item;
    char label[kRecompRuntimeUiRowBytes];
    char value[kRecompRuntimeUiRowBytes];
    int32_t enabled;
};

// Lifecycle.
RecompRuntimeUi* recomp_runtime_ui_create(const RecompRuntimeUiDesc* desc);
void recomp_runtime_ui_destroy(RecompRuntimeUi* ui);
int recomp_runtime_ui_is_open(const RecompRuntimeUi* ui);
void recomp_runtime_ui_open(RecompRuntimeUi* ui);
void recomp_runtime_ui_close(RecompRuntimeUi* ui);

// Navigation.
int recomp_runtime_ui_handle_input(RecompRuntimeUi* ui, uint32_t code, int pressed, int repeat);
void recomp_runtime_ui_enter_section(RecompRuntimeUi* ui, size_t index);
int recomp_runtime_ui_open_section(RecompRuntimeUi* ui, const char* name);
void recomp_runtime_ui_leave_section(RecompRuntimeUi* ui);
int recomp_runtime_ui_enter_folder(RecompRuntimeUi* ui, size_t row);
int recomp_runtime_ui_leave_folder(RecompRuntimeUi* ui);

// Values.
int recomp_runtime_ui_item_enabled(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item);
int recomp_runtime_ui_current_value(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item,
                                    int32_t* out);
void recomp_runtime_ui_adjust_current(RecompRuntimeUi* ui, int direction, int accept, int repeat);
int recomp_runtime_ui_confirm(RecompRuntimeUi* ui, const RecompRuntimeUiItem* item,
                              const char* prompt);
void recomp_runtime_ui_current_text(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item,
                                    char* buffer, size_t capacity);
int recomp_runtime_ui_commit_text(RecompRuntimeUi* ui, const RecompRuntimeUiItem* item,
                                  const char* text);
int recomp_runtime_ui_wants_text_input(const RecompRuntimeUi* ui);

// Status, toast and backdrop.
void recomp_runtime_ui_set_status(RecompRuntimeUi* ui, const char* text);
void recomp_runtime_ui_set_toast(RecompRuntimeUi* ui, const char* title, const char* body);
int recomp_runtime_ui_toast_visible(const RecompRuntimeUi* ui);
void recomp_runtime_ui_set_backdrop(RecompRuntimeUi* ui, float dim, float opacity);

// Views for renderers.
size_t recomp_runtime_ui_page_entry_count(const RecompRuntimeUi* ui);
const RecompRuntimeUiItem* recomp_runtime_ui_page_entry(const RecompRuntimeUi* ui, size_t index,
                                                        char* name, size_t capacity);
void recomp_runtime_ui_page_title(const RecompRuntimeUi* ui, char* buffer, size_t capacity);
size_t recomp_runtime_ui_section_item_count(const RecompRuntimeUi* ui, size_t section);
const RecompRuntimeUiItem* recomp_runtime_ui_section_item(const RecompRuntimeUi* ui, size_t section,
                                                          size_t n);
size_t recomp_runtime_ui_view_row_count(const RecompRuntimeUi* ui);
size_t recomp_runtime_ui_view_selected_row(const RecompRuntimeUi* ui);
int recomp_runtime_ui_view_row(const RecompRuntimeUi* ui, size_t index, RecompRuntimeUiRow* out);
// The value text of an item row: ">" for actions, "?" when unreadable, else the formatted value.
// The option label a choice item shows for `value` (the first option whose value matches; without
// a value table option i stands for min + i); null without labels or when no option matches.
const char* recomp_runtime_ui_choice_label(const RecompRuntimeUiItem* item, int32_t value);
void recomp_runtime_ui_item_value(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item,
                                  char* buffer, size_t capacity);

// The standard item catalogue.
struct RecompRuntimeUiStandardDesc {
    RecompRuntimeUiDesc base;
    uint64_t items_mask;
    uint32_t view_mode_options;
    const char* view_mode_labels[3];
    int32_t window_scale_max;
    int32_t resolution_scale_max;
    const RecompRuntimeUiItem* extra_items;
    size_t extra_count;
    int32_t state_slot_count;
};
RecompRuntimeUi* recomp_runtime_ui_create_standard(const RecompRuntimeUiStandardDesc* desc);

// The software renderer: draws an open menu and the toast into 32-bit ARGB pixels.
void recomp_runtime_ui_render_argb8888(RecompRuntimeUi* ui, uint32_t* pixels, int width, int height,
                                       int stride);

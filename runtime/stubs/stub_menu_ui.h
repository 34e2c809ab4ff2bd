// Stand-in declarations of the runtime menu UI (the small menu the host draws when no full
// in-game menu is attached) until it lands: no UI is ever created.
#pragma once

#include <cstdint>

struct RecompRuntimeUi;

// One menu row: a number from `min` to `max` in steps of `step`, or an action.
enum RecompRuntimeUiItemKind : int32_t {
    kRecompUiItemNumber = 0,
    kRecompUiItemAction = 1,
};
struct RecompRuntimeUiItem {
    const char* id;
    const char* section;
    const char* label;
    const char* help;
    int32_t kind;
    int32_t min;
    int32_t max;
    int32_t step;
};

struct RecompRuntimeUiDesc {
    const char* title;
    const char* status; // the caller's status text buffer, read at every render
    const char* application;
    const char* accept_hint;
    const char* back_hint;
    const RecompRuntimeUiItem* items;
    int32_t item_count;
    void* user;
    int32_t (*get_value)(void* user, const char* id);
    void (*set_value)(void* user, const char* id, int32_t value);
    void (*action)(void* user, const char* id);
    int32_t (*enabled)(void* user, const char* id);
};

// Null: no UI here.
RecompRuntimeUi* recomp_runtime_ui_create(const RecompRuntimeUiDesc* desc);
void recomp_runtime_ui_open(RecompRuntimeUi* ui);
void recomp_runtime_ui_close(RecompRuntimeUi* ui);
int recomp_runtime_ui_is_open(RecompRuntimeUi* ui);
void recomp_runtime_ui_set_status(RecompRuntimeUi* ui, const char* text);
void recomp_runtime_ui_handle_input(RecompRuntimeUi* ui, unsigned code, int pressed, int repeat);
void recomp_runtime_ui_render_argb8888(RecompRuntimeUi* ui, uint32_t* pixels, int width, int height,
                                       int pitch);
void recomp_runtime_ui_destroy(RecompRuntimeUi* ui);

// The built-in in-game menu provider: none here, so nothing attaches (null).
struct PsxMenuProvider;
const PsxMenuProvider* recomp_ui_psx_menu_provider();

// The launcher screens' Dear ImGui helpers. Every text and item label a page draws goes through
// these wrappers, which hand the visible text, the window and the item's rectangle to one text
// recorder; the recorder does nothing unless a test or the probe switched it on. Pages never call
// ImGui's text and item functions directly.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct LauncherColor;

namespace rui {

// A theme colour with its alpha scaled, as ImGui's colour.
ImVec4 theme_color(const LauncherColor& c, float alpha_scale = 1.0f);
// The same packed for a draw list.
ImU32 theme_u32(const LauncherColor& c, float alpha_scale = 1.0f);

// The delay before a hover text shows, in seconds.
inline constexpr float kHoverDelay = 0.40f;

// One text the recorder saw in a frame: an item (with its rectangle) or a plain text.
struct RecordedText {
    std::string window; // the window's short name
    std::string text;
    ImGuiID window_id = 0; // tells apart windows of the same short name
    bool item = false;
    ImVec2 min{};
    ImVec2 max{};
};

// One window drawn in a frame, in the order ImGui keeps them.
struct RecordedWindow {
    std::string name;
    ImVec2 pos{};
    ImVec2 size{};
    ImGuiID id = 0;
};

// Switches the recorder on or off (off: the wrappers record nothing) and empties it.
void text_recorder_enable(bool on);
bool text_recorder_enabled();
// Records a text drawn without a wrapper (an item: with the last item's rectangle).
void text_recorder_note(const char* text, bool item);
// Forgets the texts of the previous frame; called before a frame is built.
void text_recorder_begin_frame();
const std::vector<RecordedText>& text_recorder_texts();
// The windows of the frame just rendered (call after ImGui::Render).
std::vector<RecordedWindow> text_recorder_windows();
// A window's name as the recorder lists it: a child by its own name without the parent path and
// the "_XXXXXXXX" suffix, every other window by its full name.
std::string recorded_window_name(const char* imgui_name);
// The visible part of a label: the text before "##", or the "##" id when nothing is visible.
std::string visible_label(const char* label);
// Writes "win NAME X,Y WxH" lines, each followed by its "item X,Y WxH LABEL" lines, to `path`
// through a temporary name; false when it cannot be written.
bool text_recorder_write_windows(const char* path);
// Writes every recorded text, one line per text line, to `path` through a temporary name.
bool text_recorder_write_texts(const char* path);

void ui_text(const char* text);
void ui_text_colored(const ImVec4& color, const char* text);
void ui_text_disabled(const char* text);
// Wrapped at the window's edge, or at `wrap_width` pixels from the cursor when positive.
void ui_text_wrapped(const char* text, float wrap_width = 0.0f);
bool ui_button(const char* label, const ImVec2& size = ImVec2(0, 0));
// The width of a button that holds label whole: its text and the frame padding on either side,
// and at least `least`.
float ui_button_width(const char* label, float least);
bool ui_invisible_button(const char* id, const ImVec2& size);
bool ui_arrow_button(const char* id, ImGuiDir dir);
bool ui_checkbox(const char* label, bool* value);
bool ui_selectable(const char* label, bool selected, ImGuiSelectableFlags flags = 0,
                   const ImVec2& size = ImVec2(0, 0));
bool ui_combo_begin(const char* label, const char* preview, ImGuiComboFlags flags = 0);
bool ui_collapsing_header(const char* label, ImGuiTreeNodeFlags flags = 0);
bool ui_menu_item(const char* label, bool enabled = true);
bool ui_radio_button(const char* label, bool active);
// Buttons drawn in `accent` (also hovered and held) with `on_accent` text, as a pending capture
// shows them, until the matching pop.
void accent_buttons_push();
void accent_buttons_pop();
// A one-line tooltip over the last item.
void ui_tooltip(const char* text);
// A tooltip of lines wrapped at `wrap_width` pixels.
void ui_tooltip_wrapped(const char* const* lines, int count, float wrap_width);
// The glowing call-to-action button at the cursor; a play triangle precedes the label when
// `play_icon` is set. True when clicked while enabled.
bool neon_cta(const char* id, const char* label, const ImVec2& size, bool enabled, bool play_icon);

// A child window whose height follows its content of the previous frame.
bool fit_child_begin(const char* id, float width, ImGuiWindowFlags flags = 0, bool border = false);
void fit_child_end();
// A progress bar; a negative fraction draws a segment that moves with ImGui's time.
void progress_bar(float fraction, const ImVec2& size);
// Leaves `pixels` of vertical space (plus the item spacing).
void gap(float pixels);

// True when the last item is hovered (with `flags`) and has been for the normal hover delay.
bool hovered_after_delay(ImGuiHoveredFlags flags = 0);
// A selectable whose text is outside data (a device or file name): a fixed hidden label under the
// caller's id, the text drawn over it as it is.
bool ui_data_selectable(const char* text, bool selected, ImGuiSelectableFlags flags = 0);
// A button whose text is outside data (a key or gamepad label from a file): a fixed hidden label
// under the caller's id, the text drawn centred over it as it is.
bool ui_data_button(const char* text, const ImVec2& size);
// An underlined text link; a click opens `url` in the system's browser (nothing for an empty one).
// True when clicked.
bool ui_link(const char* label, const char* url);
// What opens a link's address (the tests put their own in place; null: the system's browser).
using UrlOpener = void (*)(const char* url);
void ui_url_opener_set(UrlOpener opener);
// A decimal slider with the program's own `format` (never outside text).
bool ui_slider_float(const char* label, float* value, float minimum, float maximum,
                     const char* format, ImGuiSliderFlags flags = 0);
// An integer slider showing `display` (drawn as data, never as a format) over its value.
bool ui_slider_int(const char* label, int* value, int minimum, int maximum, const char* display,
                   ImGuiSliderFlags flags = 0);

// The netplay screens' fields and tables, recorded like the items above.
// A one-line text field on a `size`-byte buffer, showing `hint` while empty (none when null); true
// when edited (or, with EnterReturnsTrue, on Enter).
bool ui_input_text(const char* label, char* buffer, size_t size, ImGuiInputTextFlags flags = 0,
                   ImGuiInputTextCallback callback = nullptr, const char* hint = nullptr);
// A text field that takes only the digits 0-9.
bool ui_input_digits(const char* label, char* buffer, size_t size);
// A number field with its two step buttons, one group under `id`; `*commit` is set when the typed
// text was left or a step button pressed. Typed text is read in base 10 (an unreadable text reads
// as `fallback`). ImGui 1.86's own number field reads it with sscanf, whose overflow is undefined,
// and with its step buttons it trips an assertion of its edit bookkeeping as soon as a typed digit
// changes the value.
bool ui_number_field(const char* id, int64_t* value, int64_t fallback, int64_t step, bool* commit);
// An int field over the number field above, kept within the int range.
bool ui_input_int(const char* label, int* value, int step = 1);
// The header row of the current table, one recorded item per column name.
void ui_table_headers();
// A modal popup sized to its content: 520 wide while it appears when `first_width` is set, its
// width following the content afterwards. Opened while `requested` holds and closed once it is
// gone; true while its contents are to be drawn (then call ImGui::EndPopup). It has no close
// button. While another popup is open the request waits.
bool ui_modal_begin(const char* name, bool requested, float first_width = 0.0f);

} // namespace rui

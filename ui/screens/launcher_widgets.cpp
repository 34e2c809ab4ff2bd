/*
 * Wraps ImGui widgets for the launcher and, while recording is on, keeps a list of the texts and
 * items drawn, with their window and rectangle. A wrapper submits its ImGui widget first and
 * records afterwards, because the recorder reads the rectangle from ImGui's last item. The list is
 * emptied at a frame's start, filled as widgets are drawn, and then read or written to a text file
 * beside ImGui's window rectangles. Accent colours come from the shared theme pointer g_th, which
 * must be set before those widgets are drawn. The recorder, the hover timer and the link opener
 * are unlocked statics, so everything belongs on the thread that runs ImGui.
 */
#include "launcher_widgets.h"

#include "launcher_mod_option_rules.h"
#include "launcher_statics.h"
#include "menu/launcher_theme.h"
#include "platform/platform_sdl3.h"

#include <imgui_internal.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace rui {
namespace {

bool s_recording = false;
std::vector<RecordedText> s_texts;
UrlOpener s_open_url = nullptr;

// The glow rings of the call-to-action button, outermost first.
constexpr int kGlowRings = 6;
// Must equal the number of colours accent_buttons_push pushes, or ImGui's colour stack ends up
// unbalanced.
constexpr int kAccentButtonColors = 4; // button, hovered, held and text
// Each ring reaches this many pixels further out than the next inner one: with six rings the
// margins run 12, 10, 8, 6, 4, 2.
constexpr float kGlowStep = 2.0f;
constexpr float kGlowHovered = 0.16f;
constexpr float kGlowIdle = 0.10f;
constexpr float kBorderHovered = 0.9f;
constexpr float kBorderIdle = 0.5f;
constexpr float kFocusRingGap = 2.0f;
constexpr float kPlayWidth = 11.0f;
constexpr float kPlayHeight = 12.1f;
constexpr float kPlayGap = 10.0f;
// The moving segment of an indeterminate bar: its share of the width and its speed per second.
constexpr float kSegmentShare = 0.3f;
// At 0.8 passes per second, one sweep of the bar takes 1.25 seconds.
constexpr float kSegmentSpeed = 0.8f;
// The "_XXXXXXXX" suffix ImGui gives child windows.
constexpr size_t kChildSuffix = 9;

// With the style's alpha, so that a disabled button is drawn dimmed.
ImU32 color(const LauncherColor& c, float alpha_scale = 1.0f) {
    return ImGui::GetColorU32(theme_color(c, alpha_scale));
}

// An item's rectangle is taken from ImGui's last item, so the call has to follow the widget before
// anything else is submitted. Plain texts keep the default rectangle and are left out of the item
// lines of the windows file.
void record(const char* text, bool item) {
    if (!s_recording) return;
    ImGuiContext& g = *GImGui;
    RecordedText r;
    // The short name is for reading; the id is what ties a text to its window, since two child
    // windows may share a short name.
    r.window = g.CurrentWindow ? recorded_window_name(g.CurrentWindow->Name) : std::string();
    r.window_id = g.CurrentWindow ? g.CurrentWindow->ID : 0;
    r.text = text ? text : "";
    r.item = item;
    if (item) {
        r.min = g.LastItemData.Rect.Min;
        r.max = g.LastItemData.Rect.Max;
    }
    s_texts.push_back(std::move(r));
}

void record_label(const char* label) {
    // Checked here as well as in record, so that no label string is built while recording is off.
    if (s_recording) record(visible_label(label).c_str(), true);
}

long rounded(float v) {
    return std::lround(v);
}

// Writes through a temporary name, so that a reader never sees half a file.
template <typename Fill> bool write_replacing(const char* path, Fill fill) {
    // Returns false for a null or empty path, before any file is touched. When opening or filling
    // the temporary file fails, the function returns before the rename, so the file at path keeps
    // its old content.
    if (!path || !path[0]) return false;
    const std::string tmp = std::string(path) + ".tmp";
    {
        // The inner block closes the stream, which flushes the remaining data, before the file is
        // renamed.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        fill(out);
        if (!out) return false;
    }
    return std::rename(tmp.c_str(), path) == 0;
}

} // namespace

ImVec4 theme_color(const LauncherColor& c, float alpha_scale) {
    return ImVec4(c.r, c.g, c.b, c.a * alpha_scale);
}

// Leaves out the style's alpha, unlike color above, so a colour made here is not dimmed inside a
// disabled block.
ImU32 theme_u32(const LauncherColor& c, float alpha_scale) {
    return ImGui::ColorConvertFloat4ToU32(theme_color(c, alpha_scale));
}

// Clears the list both when switching on and when switching off, so texts of an earlier recording
// never mix with a new one.
void text_recorder_enable(bool on) {
    s_recording = on;
    s_texts.clear();
}

bool text_recorder_enabled() {
    return s_recording;
}

void text_recorder_note(const char* text, bool item) {
    record(text, item);
}

// Call once per frame before drawing; without it the list keeps growing and the files would mix
// texts of several frames.
void text_recorder_begin_frame() {
    s_texts.clear();
}

const std::vector<RecordedText>& text_recorder_texts() {
    return s_texts;
}

// Reads ImGui's live window list, so it reflects the moment of the call. Without an ImGui context
// the result is empty.
std::vector<RecordedWindow> text_recorder_windows() {
    std::vector<RecordedWindow> out;
    if (!GImGui) return out;
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->Active && !w->Hidden)
            out.push_back({recorded_window_name(w->Name), w->Pos, w->Size, w->ID});
    return out;
}

// ImGui names a child after its parent, its own id and a hash: "Main/disp_1A2B3C4D" becomes
// "disp". Names without a slash are returned whole, and null gives an empty string.
std::string recorded_window_name(const char* imgui_name) {
    std::string name = imgui_name ? imgui_name : "";
    const size_t slash = name.rfind('/');
    if (slash == std::string::npos) return name;
    name = name.substr(slash + 1);
    // Requires more than nine characters, so cutting the suffix cannot leave an empty name.
    if (name.size() > kChildSuffix && name[name.size() - kChildSuffix] == '_')
        name.resize(name.size() - kChildSuffix);
    return name;
}

// Cuts the part ImGui uses only as an id: "Save##2" gives "Save". A label that starts with the
// hashes, such as "##data", is kept whole so that the recorded item still has a name.
std::string visible_label(const char* label) {
    if (!label) return std::string();
    const char* hashes = std::strstr(label, "##");
    if (!hashes) return label;
    if (hashes == label) return label;
    return std::string(label, static_cast<size_t>(hashes - label));
}

bool text_recorder_write_windows(const char* path) {
    // The windows are gathered now but the items come from the recorded list, so call this after
    // the frame's widgets are drawn and before the next frame clears the list.
    const std::vector<RecordedWindow> windows = text_recorder_windows();
    return write_replacing(path, [&](std::ofstream& out) {
        for (const RecordedWindow& w : windows) {
            out << "win " << w.name << ' ' << rounded(w.pos.x) << ',' << rounded(w.pos.y) << ' '
                << rounded(w.size.x) << 'x' << rounded(w.size.y) << '\n';
            for (const RecordedText& t : s_texts) {
                // Matches by id, not by name, so that each item is listed under the very window it
                // was drawn in.
                if (!t.item || t.window_id != w.id) continue;
                out << "item " << rounded(t.min.x) << ',' << rounded(t.min.y) << ' '
                    << rounded(t.max.x - t.min.x) << 'x' << rounded(t.max.y - t.min.y) << ' '
                    << t.text << '\n';
            }
        }
    });
}

bool text_recorder_write_texts(const char* path) {
    return write_replacing(path, [&](std::ofstream& out) {
        for (const RecordedText& t : s_texts)
            out << t.text << '\n';
    });
}

void ui_text(const char* text) {
    ImGui::TextUnformatted(text);
    record(text, false);
}

void ui_text_colored(const ImVec4& c, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, c);
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
    record(text, false);
}

void ui_text_disabled(const char* text) {
    ui_text_colored(ImGui::GetStyle().Colors[ImGuiCol_TextDisabled], text);
}

void ui_text_wrapped(const char* text, float wrap_width) {
    // ImGui takes the wrap position in window coordinates, so the cursor is added to turn a width
    // into a position. A width of zero or less passes 0, which wraps at the window's edge.
    ImGui::PushTextWrapPos(wrap_width > 0.0f ? ImGui::GetCursorPosX() + wrap_width : 0.0f);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    record(text, false);
}

bool ui_button(const char* label, const ImVec2& size) {
    const bool pressed = ImGui::Button(label, size);
    record_label(label);
    return pressed;
}

float ui_button_width(const char* label, float least) {
    // Measures without the "##" part and adds the padding on both sides: a 60 pixel text with 8
    // pixels of padding needs 76, and a least of 100 raises that to 100.
    const float natural =
        ImGui::CalcTextSize(label, nullptr, true).x + 2.0f * ImGui::GetStyle().FramePadding.x;
    return natural > least ? natural : least;
}

bool ui_invisible_button(const char* id, const ImVec2& size) {
    const bool pressed = ImGui::InvisibleButton(id, size);
    record_label(id);
    return pressed;
}

bool ui_arrow_button(const char* id, ImGuiDir dir) {
    const bool pressed = ImGui::ArrowButton(id, dir);
    record_label(id);
    return pressed;
}

bool ui_checkbox(const char* label, bool* value) {
    const bool changed = ImGui::Checkbox(label, value);
    record_label(label);
    return changed;
}

bool ui_selectable(const char* label, bool selected, ImGuiSelectableFlags flags,
                   const ImVec2& size) {
    const bool pressed = ImGui::Selectable(label, selected, flags, size);
    record_label(label);
    return pressed;
}

// As with ImGui's own call, the caller ends the combo only when this returns true.
bool ui_combo_begin(const char* label, const char* preview, ImGuiComboFlags flags) {
    const bool open = ImGui::BeginCombo(label, preview, flags);
    record_label(label);
    if (preview) record(preview, false);
    return open;
}

bool ui_collapsing_header(const char* label, ImGuiTreeNodeFlags flags) {
    const bool open = ImGui::CollapsingHeader(label, flags);
    record_label(label);
    return open;
}

bool ui_menu_item(const char* label, bool enabled) {
    const bool pressed = ImGui::MenuItem(label, nullptr, false, enabled);
    record_label(label);
    return pressed;
}

bool ui_radio_button(const char* label, bool active) {
    const bool pressed = ImGui::RadioButton(label, active);
    record_label(label);
    return pressed;
}

// Hovered and held get the same accent as the resting state, so the fill does not change under the
// mouse. Every call needs a matching accent_buttons_pop.
void accent_buttons_push() {
    ImGui::PushStyleColor(ImGuiCol_Button, theme_color(g_th->accent));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, theme_color(g_th->accent));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, theme_color(g_th->accent));
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(g_th->on_accent));
}

void accent_buttons_pop() {
    ImGui::PopStyleColor(kAccentButtonColors);
}

void ui_tooltip(const char* text) {
    ImGui::BeginTooltip();
    ui_text(text);
    ImGui::EndTooltip();
}

// Each entry starts on a new line and wraps by itself. The wrap position is measured from the
// tooltip window's left edge, not from the cursor.
void ui_tooltip_wrapped(const char* const* lines, int count, float wrap_width) {
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(wrap_width);
    for (int i = 0; i < count; ++i) {
        ImGui::TextUnformatted(lines[i]);
        record(lines[i], false);
    }
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

// An invisible button supplies the layout, input and focus, and the look is painted over its
// rectangle. The size must be given in real pixels, since the centring below uses size.x as
// passed. The glow lies outside the rectangle and takes no layout space, so the caller has to
// leave about 12 pixels around the button.
bool neon_cta(const char* id, const char* label, const ImVec2& size, bool enabled, bool play_icon) {
    const LauncherTheme& th = *g_th;
    // Stays open until the painting is done, because color reads the style's alpha, which this
    // block lowers for a disabled button.
    ImGui::BeginDisabled(!enabled);
    const bool pressed = ImGui::InvisibleButton(id, size);
    const bool hovered = enabled && ImGui::IsItemHovered();
    const bool focused = ImGui::IsItemFocused();
    const ImVec2 a = ImGui::GetItemRectMin();
    const ImVec2 b = ImGui::GetItemRectMax();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float glow = hovered ? kGlowHovered : kGlowIdle;
    // Rings are filled from the largest to the smallest and overlap, so the tint builds up towards
    // the button. When hovered, the outermost ring has a sixth of 0.16, about 0.027, and the
    // innermost the full 0.16.
    for (int k = 1; k <= kGlowRings; ++k) {
        const float margin = kGlowStep * static_cast<float>(kGlowRings + 1 - k);
        dl->AddRectFilled(ImVec2(a.x - margin, a.y - margin), ImVec2(b.x + margin, b.y + margin),
                          color(th.accent, static_cast<float>(k) * glow / kGlowRings),
                          th.radius_frame + margin);
    }
    dl->AddRectFilled(a, b, color(th.accent_deep), th.radius_frame);
    dl->PushClipRect(a, b, true);
    // The corners are given clockwise from the top left, so the accent is at the top and the deep
    // accent at the bottom.
    dl->AddRectFilledMultiColor(a, b, color(th.accent), color(th.accent), color(th.accent_deep),
                                color(th.accent_deep));
    dl->PopClipRect();
    dl->AddRect(a, b, color(th.accent, hovered ? kBorderHovered : kBorderIdle), th.radius_frame);
    if (focused)
        dl->AddRect(ImVec2(a.x - kFocusRingGap, a.y - kFocusRingGap),
                    ImVec2(b.x + kFocusRingGap, b.y + kFocusRingGap), color(th.focus),
                    th.radius_frame + kFocusRingGap, 0, th.focus_ring_width);
    const char* text_end = ImGui::FindRenderedTextEnd(label);
    const ImVec2 text = ImGui::CalcTextSize(label, text_end);
    const float icon = play_icon ? kPlayWidth + kPlayGap : 0.0f;
    // Centres icon and text as one block: with a width of 200, a text of 80 and an icon part of
    // 21, x starts 49.5 pixels in.
    float x = a.x + (size.x - text.x - icon) * 0.5f;
    const float mid = (a.y + b.y) * 0.5f;
    if (play_icon) {
        dl->AddTriangleFilled(ImVec2(x, mid - kPlayHeight * 0.5f),
                              ImVec2(x, mid + kPlayHeight * 0.5f), ImVec2(x + kPlayWidth, mid),
                              color(th.on_accent));
        x += icon;
    }
    dl->AddText(ImVec2(x, mid - text.y * 0.5f), color(th.on_accent), label, text_end);
    ImGui::EndDisabled();
    // Painting through the draw list submits no item, so the last item is still the button and its
    // rectangle is the one recorded.
    record(label, true);
    return pressed && enabled;
}

// Opens a child as tall as its content was measured earlier by fit_child_end; the very first frame
// uses one pixel. fit_child_end must follow whatever this returns, as ImGui requires for child
// windows. The id must not contain a slash, because the short name recovered at the end would then
// differ from it.
bool fit_child_begin(const char* id, float width, ImGuiWindowFlags flags, bool border) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const float height = storage->GetFloat(ImGui::GetID(id), 1.0f);
    // Never passes a height of 0, which ImGui would read as "fill the remaining space".
    return ImGui::BeginChild(id, ImVec2(width, std::max(height, 1.0f)), border, flags);
}

void fit_child_end() {
    ImGuiWindow* child = ImGui::GetCurrentWindow();
    // ImGui measures the content size when the child begins, from its previous frame, so a change
    // in content takes two frames to reach the drawn height. Content of 120 with 8 pixels of
    // padding gives 136.
    const float height = child->ContentSize.y + child->WindowPadding.y * 2.0f;
    const char* name = child->Name;
    // Has to come before the store below: only then do the state storage and the id stack belong
    // to the parent again, where fit_child_begin looks the height up. The name stays valid because
    // the window object outlives the call.
    ImGui::EndChild();
    // The child's id in its parent is the hash of its own short name.
    const std::string own = recorded_window_name(name);
    ImGui::GetStateStorage()->SetFloat(ImGui::GetID(own.c_str()), height);
}

// A negative fraction means the progress is unknown and draws a moving segment instead. The empty
// overlay string suppresses the percentage ImGui would otherwise print.
void progress_bar(float fraction, const ImVec2& size) {
    if (fraction >= 0.0f) {
        ImGui::ProgressBar(fraction, size, "");
        return;
    }
    ImGui::ProgressBar(0.0f, size, "");
    const ImVec2 a = ImGui::GetItemRectMin();
    const ImVec2 b = ImGui::GetItemRectMax();
    const float w = b.x - a.x;
    const float phase = std::fmod(static_cast<float>(ImGui::GetTime()) * kSegmentSpeed, 1.0f);
    // The segment starts fully hidden on the left at phase 0 and has just left on the right at
    // phase 1. Halfway along a 200 pixel bar, x0 is 70 and the segment covers 70 to 130; the
    // clamping below cuts it at both ends.
    const float x0 = a.x + (phase * (1.0f + kSegmentShare) - kSegmentShare) * w;
    ImGui::GetWindowDrawList()->AddRectFilled(
        ImVec2(std::max(x0, a.x), a.y), ImVec2(std::min(x0 + kSegmentShare * w, b.x), b.y),
        ImGui::GetColorU32(ImGuiCol_PlotHistogram), ImGui::GetStyle().FrameRounding);
}

void gap(float pixels) {
    ImGui::Dummy(ImVec2(0.0f, pixels));
}

// Call right after the item, every frame, since a skipped frame restarts the delay. One set of
// statics serves all callers, so the item needs an id of its own to be told apart from its
// neighbours.
bool hovered_after_delay(ImGuiHoveredFlags flags) {
    static ImGuiID s_hover_id = 0;
    static double s_hover_since = 0.0;
    static int s_hover_frame = -1;
    if (!ImGui::IsItemHovered(flags)) return false;
    const ImGuiID id = GImGui->LastItemData.ID;
    const int frame = ImGui::GetFrameCount();
    // A new item, or the same one after a frame in which nothing reported it hovered.
    if (id != s_hover_id || (s_hover_frame != frame && s_hover_frame != frame - 1)) {
        s_hover_id = id;
        s_hover_since = ImGui::GetTime();
    }
    // Stored after the comparison above, which needs the previous value. Hover reported in frames
    // 100 and 101 counts as one stay, while a next report in frame 103 starts anew.
    s_hover_frame = frame;
    return ImGui::GetTime() - s_hover_since >= kHoverDelay;
}

// For text that comes from data: it is painted by hand, so a "##" inside it is shown and an empty
// text still makes a valid row. The ImGui id is the same for each call, so the caller must push a
// distinct id per row.
bool ui_data_selectable(const char* text, bool selected, ImGuiSelectableFlags flags) {
    if (!text) text = "";
    const ImVec2 size(ImGui::CalcTextSize(text).x, ImGui::GetTextLineHeight());
    const bool pressed = ImGui::Selectable("##data", selected, flags, ImVec2(0.0f, size.y));
    const bool disabled = (flags & ImGuiSelectableFlags_Disabled) != 0;
    ImGui::GetWindowDrawList()->AddText(
        ImGui::GetItemRectMin(),
        ImGui::GetColorU32(disabled ? ImGuiCol_TextDisabled : ImGuiCol_Text), text);
    record(text, true);
    return pressed;
}

// Paints its text by hand like ui_data_selectable and needs a pushed id in the same way. The
// hidden label has no visible width, so the caller has to pass a width that suits the text.
bool ui_data_button(const char* text, const ImVec2& size) {
    if (!text) text = "";
    const bool pressed = ImGui::Button("##data", size);
    const ImVec2 a = ImGui::GetItemRectMin();
    const ImVec2 b = ImGui::GetItemRectMax();
    const ImVec2 t = ImGui::CalcTextSize(text);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(a, b, true);
    // Text of 60 in a button of 100 starts 20 pixels in; text of 140 starts at the left edge and
    // is clipped on the right, so that its beginning stays readable.
    dl->AddText(ImVec2(a.x + std::max(0.0f, (b.x - a.x - t.x) * 0.5f), (a.y + b.y - t.y) * 0.5f),
                ImGui::GetColorU32(ImGuiCol_Text), text);
    dl->PopClipRect();
    record(text, true);
    return pressed;
}

bool ui_link(const char* label, const char* url) {
    const ImVec4 color = theme_color(g_th->link);
    ImGui::PushStyleColor(ImGuiCol_Text, color);
    ImGui::TextUnformatted(label);
    ImGui::PopStyleColor();
    record(label, true); // a link is clicked like an item
    const ImVec2 a = ImGui::GetItemRectMin();
    const ImVec2 b = ImGui::GetItemRectMax();
    ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, b.y), b, ImGui::GetColorU32(color));
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const bool clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
    // A null or empty address opens nothing, yet the click is still returned, so a caller can
    // handle it on its own.
    if (clicked && url && url[0]) {
        if (s_open_url)
            s_open_url(url);
        else if (SDL_OpenURL(url) != 0)
            std::fprintf(stderr, "[rui] cannot open %s: %s\n", url, SDL_GetError());
    }
    return clicked;
}

// The function set here receives the addresses of clicked links; null sends them to SDL_OpenURL.
void ui_url_opener_set(UrlOpener opener) {
    s_open_url = opener;
}

bool ui_slider_int(const char* label, int* value, int minimum, int maximum, const char* display,
                   ImGuiSliderFlags flags) {
    // ImGui reads the display as a format: every '%' is doubled so that it shows as written.
    std::string format;
    // "50%" becomes "50%%", which ImGui prints as "50%". A null display shows no value text and
    // records only the label.
    for (const char* p = display ? display : ""; *p; ++p) {
        format += *p;
        if (*p == '%') format += '%';
    }
    const bool changed = ImGui::SliderInt(label, value, minimum, maximum, format.c_str(), flags);
    record_label(label);
    if (display) record(display, false);
    return changed;
}

// Unlike in ui_slider_int, the format is a real printf format and goes to ImGui unchanged; the
// formatted value is not recorded.
bool ui_slider_float(const char* label, float* value, float minimum, float maximum,
                     const char* format, ImGuiSliderFlags flags) {
    const bool changed = ImGui::SliderFloat(label, value, minimum, maximum, format, flags);
    record_label(label);
    return changed;
}

namespace {

// The measuring frame and the first shown frame of a popup that starts at a fixed width.
constexpr int kFirstWidthFrames = 2;

// Room for a signed 64-bit number typed into a number field.
constexpr size_t kNumberBytes = 32;

// Adds with saturation: stepping up from INT64_MAX stays there, and stepping down from INT64_MIN
// likewise.
int64_t stepped(int64_t value, int64_t step) {
    int64_t out = 0;
    if (!__builtin_add_overflow(value, step, &out)) return out;
    return step > 0 ? INT64_MAX : INT64_MIN;
}

// ImGui keeps a character when the filter returns 0 and drops it on any other value, so signs and
// separators cannot be entered.
int digits_filter(ImGuiInputTextCallbackData* data) {
    return data->EventChar >= '0' && data->EventChar <= '9' ? 0 : 1;
}

} // namespace

bool ui_input_text(const char* label, char* buffer, size_t size, ImGuiInputTextFlags flags,
                   ImGuiInputTextCallback callback, const char* hint) {
    const bool changed = hint ? ImGui::InputTextWithHint(label, hint, buffer, size, flags, callback)
                              : ImGui::InputText(label, buffer, size, flags, callback);
    record_label(label);
    // The hint is visible only while the buffer is empty, so it is recorded only then.
    if (!buffer[0] && hint) record(hint, false);
    return changed;
}

bool ui_input_digits(const char* label, char* buffer, size_t size) {
    return ui_input_text(label, buffer, size, ImGuiInputTextFlags_CallbackCharFilter,
                         digits_filter);
}

// Returns true whenever the value changed, which includes every edit of the text, while commit
// tells that an edit is finished. A caller that saves should wait for commit, or it would store
// half-typed numbers. Text that does not parse yields the fallback.
bool ui_number_field(const char* id, int64_t* value, int64_t fallback, int64_t step, bool* commit) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float button = ImGui::GetFrameHeight();
    ImGui::BeginGroup();
    // The input below has an empty label, so this id gives it its identity and keeps its buttons
    // apart from those of other fields.
    ImGui::PushID(id);
    // Leaves room for the two square buttons: a width of 200 with 20 pixel buttons and 4 pixels of
    // spacing leaves 152 for the text.
    ImGui::SetNextItemWidth(
        std::max(1.0f, ImGui::CalcItemWidth() - (button + style.ItemInnerSpacing.x) * 2.0f));
    // The longest value, INT64_MIN, takes 20 characters and a terminator. The text is rebuilt each
    // frame, but ImGui edits its own copy while the field is active, so typing is not disturbed.
    char text[kNumberBytes];
    std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(*value));
    bool changed = false;
    if (ImGui::InputText("", text, sizeof(text), ImGuiInputTextFlags_CharsDecimal)) {
        *value = mod_option_parse_int(text).value_or(fallback);
        changed = true;
    }
    *commit = ImGui::IsItemDeactivatedAfterEdit();
    const ImVec2 square(button, button);
    // The buttons come after the commit test because that test looks at the last item, which must
    // still be the text input. Holding a button repeats the step, and each step counts as a
    // finished edit.
    for (const int64_t direction : {-1, 1}) {
        ImGui::SameLine(0.0f, style.ItemInnerSpacing.x);
        if (ImGui::ButtonEx(direction < 0 ? "-" : "+", square, ImGuiButtonFlags_Repeat)) {
            *value = stepped(*value, direction * step);
            changed = true;
            *commit = true;
        }
    }
    ImGui::PopID();
    ImGui::EndGroup();
    return changed;
}

bool ui_input_int(const char* label, int* value, int step) {
    // Edits in 64 bits so that an oversized entry can be clamped instead of wrapping: 3000000000
    // becomes 2147483647. The current value is the fallback, so unparsable text leaves it as it
    // was.
    int64_t wide = *value;
    bool commit = false;
    const bool changed = ui_number_field(label, &wide, *value, step, &commit);
    *value = static_cast<int>(std::clamp<int64_t>(wide, INT_MIN, INT_MAX));
    // The last item is now the whole group, so the recorded rectangle covers the text and both
    // buttons. The label is recorded but not drawn.
    record_label(label);
    return changed;
}

void ui_table_headers() {
    ImGui::TableNextRow(ImGuiTableRowFlags_Headers);
    const int columns = ImGui::TableGetColumnCount();
    for (int i = 0; i < columns; ++i) {
        // False for a column that is hidden or scrolled out of view, which then gets neither a
        // header nor a record.
        if (!ImGui::TableSetColumnIndex(i)) continue;
        const char* name = ImGui::TableGetColumnName(i);
        // Keeps the header ids distinct when two columns share a name or have none.
        ImGui::PushID(i);
        ImGui::TableHeader(name ? name : "");
        ImGui::PopID();
        record_label(name ? name : "");
    }
}

// Call every frame with the wanted state: true opens the modal and keeps it open, false closes it.
// A modal closed in another way opens again while the request stands. The caller draws the content
// and calls EndPopup only when this returns true.
bool ui_modal_begin(const char* name, bool requested, float first_width) {
    // One modal at a time: a second request waits until the open one has closed, since opening it
    // at the same level would close the first.
    const bool appearing = requested && !ImGui::IsPopupOpen(name) &&
                           !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
    if (appearing) ImGui::OpenPopup(name);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // A self-sizing popup spends its first frame measuring, hidden; the width holds through the
    // frame it is first shown in.
    int* fixed_frames = ImGui::GetStateStorage()->GetIntRef(ImGui::GetID(name), 0);
    if (appearing) *fixed_frames = kFirstWidthFrames;
    if (*fixed_frames > 0 && first_width > 0.0f) {
        // Equal minimum and maximum pin the width and leave the height free. The counter goes from
        // 2 to 0 over the first two frames, after which the popup sizes itself to its content. It
        // is stored under the popup's id, so each modal has its own.
        --*fixed_frames;
        ImGui::SetNextWindowSizeConstraints(ImVec2(first_width, 0.0f),
                                            ImVec2(first_width, FLT_MAX));
    }
    if (!ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return false;
    // The request was withdrawn while the popup was open. It can only be closed from inside,
    // between begin and end, so it is begun once more, without content.
    if (!requested) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return false;
    }
    return true;
}

} // namespace rui

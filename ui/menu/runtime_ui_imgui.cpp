// The menu drawn with Dear ImGui: a centred window of the theme's colours and metrics over a
// dimmed screen, one or two columns depending on its width, and a toast window at the top. The
// model stays the menu core's: clicks and hovers call its operations, navigation keys never
// reach this renderer.
#include "menu/runtime_ui_imgui.h"

#include "menu/launcher_theme.h"

#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The full 8-bit channel value: render scales `dim` by it and also clamps the result to it.
constexpr int kFull = 255;
constexpr float kHalf = 0.5f;
constexpr float kFramesPerSecond = 60.0f;
constexpr float kWindowBgAlpha = 0.98f;
constexpr float kChildBgAlpha = 0.96f;
constexpr float kToastBgAlpha = 0.92f;
constexpr float kToastBorderAlpha = 0.85f;
constexpr float kDisabledLabelAlpha = 0.65f;
// Pixels between the label's line and the help text below it.
constexpr float kHelpGap = 2.0f;
constexpr float kBodyGap = 2.0f;
// The least width help text is wrapped to. In a very narrow list, the content width less two
// insets could reach zero or below, and ImGui treats such a wrap width as no wrapping.
constexpr float kMinHelpWrap = 80.0f;

// Compact layout.
constexpr float kCompactMargin = 48.0f;
constexpr float kCompactMaxW = 780.0f;
constexpr float kCompactMaxH = 680.0f;
constexpr float kCompactTwoColumns = 640.0f;
constexpr float kCompactSectionsW = 190.0f;
constexpr float kCompactStepperW = 38.0f;
constexpr float kCompactStepperGap = 6.0f;
constexpr float kCompactTextBoxW = 200.0f;

// Large layout, as fractions of the display's smaller side m.
constexpr float kLargeRowPerM = 0.085f;
// The large row height is 0.085 m held between these bounds: a smaller side of 1080 gives 91.8,
// raised to 92, while 1440 gives 122.4, which is kept.
constexpr float kLargeRowMin = 92.0f;
constexpr float kLargeRowMax = 124.0f;
constexpr float kLargeMarginPerM = 0.025f;
constexpr float kLargeMarginMin = 20.0f;
constexpr float kLargeTwoColumns = 900.0f;
constexpr float kLargeSectionsPerW = 0.2f;
constexpr float kLargeSectionsMin = 280.0f;
constexpr float kLargeSectionsMax = 520.0f;
constexpr float kLargeFontPerM = 0.036f;
constexpr float kLargeFontMin = 34.0f;
constexpr float kLargeFontMax = 48.0f;
// Upper bound of the window font scale. The lower bound in draw_menu is 1, so the large layout can
// enlarge the font but not shrink it.
constexpr float kLargeFontScaleMax = 4.0f;
constexpr float kLargeResumeMinW = 320.0f;
constexpr float kLargeResumeHPerRow = 0.82f;
constexpr float kLargeScrollPerPad = 1.5f;
constexpr float kLargeScrollMin = 30.0f;
constexpr float kLargeStepperPerRow = 0.9f;
constexpr float kLargeStepperMinW = 76.0f;
constexpr float kLargeStepperGap = 12.0f;
constexpr float kLargeBoxHPerRow = 0.72f;
constexpr float kLargeTextBoxPerRow = 0.42f;
constexpr float kLargeTextBoxMin = 240.0f;
constexpr float kLargeTextBoxMax = 520.0f;

// The Resume button takes at most this share of the footer's width, so the hint beside it keeps
// room to wrap.
constexpr float kResumeWidthShare = 0.4f;
constexpr uint32_t kLargeLayoutFlag = 1u;
// These four counts must equal the number of style pushes in draw_menu and draw_toast. ImGui keeps
// the pushes on a stack, so a push added without raising its count would leak into whatever is
// drawn afterwards.
constexpr int kStyleVars = 7;
constexpr int kStyleColors = 11;
constexpr int kToastStyleVars = 3;
constexpr int kToastStyleColors = 3;

constexpr const char* kDefaultTitle = "Settings";
constexpr const char* kResume = "Resume";
constexpr const char* kBack = "< Back";
constexpr const char* kEllipsis = "...";
constexpr const char* kGyroKey = "input.gyro_sensitivity";
// The stored gyro value is an integer in hundredths, so 150 is shown as "1.50x".
constexpr float kGyroDivisor = 100.0f;

constexpr size_t kHintBytes = 384;
constexpr size_t kTitleBytes = 256;
constexpr size_t kValueBytes = 128;
constexpr size_t kFolderNameBytes = 96;
// Holds a folder name of up to 95 characters, the three characters of "  >" and the terminator, 99
// bytes in all, so the marker is not cut off.
constexpr size_t kFolderLabelBytes = 112;

// The auto-scroll memory: the row and section last scrolled into view.
int64_t g_scrolled_row = -1;
// Both are signed 64-bit so that -1 can mean "none" without matching a row or section index. They
// are compared and set in draw_setting, and draw_items resets the row when the focus leaves the
// rows.
int64_t g_scrolled_section = -1;

// The theme's metrics by their place in the record, and the layout chosen from the display.
struct Layout {
    bool large;
    float sm;      // metric 1: item spacing, insets from the row's top
    float md;      // metric 2: label and value insets
    float lg;      // metric 3: window padding
    float frame_r; // metric 4
    float window_r;
    float row_h; // metric 6
    // The total taken off the display in each direction, both sides together: 48 leaves 24 on
    // either side of the centred window.
    float margin;
    ImVec2 max_size;
    // The smallest window width, not display width, that gets two columns.
    float two_columns;
    // Stays 0 in the large layout until draw_menu derives it from the final window width.
    float sections_w;
    float scrollbar;
    float grab_min;
};

ImVec4 color(const LauncherColor& c, float alpha_scale = 1.0f) {
    return ImVec4(c.r, c.g, c.b, c.a * alpha_scale);
}

// The result goes straight into draw-list calls. The conversion does not apply ImGui's style
// alpha, so text drawn with it is not dimmed by BeginDisabled and the caller has to pass its own
// alpha scale.
ImU32 color_u32(const LauncherColor& c, float alpha_scale = 1.0f) {
    return ImGui::ColorConvertFloat4ToU32(color(c, alpha_scale));
}

Layout choose_layout(const RecompRuntimeUi* ui, const LauncherTheme& theme, ImVec2 display) {
    const float m = std::min(display.x, display.y);
    const ImGuiStyle& style = ImGui::GetStyle();
    Layout l{};
    l.large = (ui->desc.layout & kLargeLayoutFlag) != 0;
    // One factor scales all six metrics, chosen so that the scaled row height comes out at exactly
    // the clamped value. The theme's row height is the divisor and must not be zero. With a theme
    // row of 46 and m = 1080, the factor is 92 / 46 = 2 and all paddings and radii double.
    const float scale =
        l.large ? std::clamp(kLargeRowPerM * m, kLargeRowMin, kLargeRowMax) / theme.row_height
                : 1.0f;
    l.sm = theme.space_sm * scale;
    l.md = theme.space_md * scale;
    l.lg = theme.space_lg * scale;
    l.frame_r = theme.radius_frame * scale;
    l.window_r = theme.radius_window * scale;
    l.row_h = theme.row_height * scale;
    if (l.large) {
        // The per-side margin is doubled because draw_menu subtracts the field once per axis: m =
        // 1080 gives 27 a side, so 54.
        l.margin = 2.0f * std::max(kLargeMarginPerM * m, kLargeMarginMin);
        // The display itself is no limit here, so the large window fills the screen less its
        // margin.
        l.max_size = display;
        l.two_columns = kLargeTwoColumns;
        l.scrollbar = std::max(kLargeScrollPerPad * l.lg, kLargeScrollMin);
        l.grab_min = l.scrollbar;
    } else {
        l.margin = kCompactMargin;
        l.max_size = ImVec2(kCompactMaxW, kCompactMaxH);
        l.two_columns = kCompactTwoColumns;
        l.sections_w = kCompactSectionsW;
        // The compact layout pushes ImGui's current sizes back unchanged, which lets draw_menu
        // push the same seven variables in both layouts.
        l.scrollbar = style.ScrollbarSize;
        l.grab_min = style.GrabMinSize;
    }
    return l;
}

// The theme as the menu draws with it: the large layout scales metrics 1 to 6.
void scale_theme(LauncherTheme* theme, const Layout& l) {
    theme->space_sm = l.sm;
    theme->space_md = l.md;
    theme->space_lg = l.lg;
    theme->radius_frame = l.frame_r;
    theme->radius_window = l.window_r;
    theme->row_height = l.row_h;
}

// Enters section i without moving the focus: hovering previews a section.
void preview_section(RecompRuntimeUi* ui, size_t i) {
    // Entering a section may change `in_section`, so it is saved and put back. In one column this
    // is what keeps the section list on screen while the pointer moves across it.
    const int32_t focus = ui->in_section;
    recomp_runtime_ui_enter_section(ui, i);
    ui->in_section = focus;
}

// In two columns `enter_on_click` is false and a click does the same as a hover, since the items
// are already visible alongside. In one column a click has to enter the section to replace the
// list with its items.
void draw_sections(RecompRuntimeUi* ui, const Layout& l, bool enter_on_click) {
    for (size_t i = 0; i < ui->section_count; ++i) {
        // The index keeps two sections with the same label from sharing an ImGui id.
        ImGui::PushID(static_cast<int>(i));
        const bool current = i == ui->section;
        const bool clicked = ImGui::Selectable(ui->sections[i], current, 0, ImVec2(0.0f, l.row_h));
        const bool hovered = ImGui::IsItemHovered();
        if (enter_on_click && clicked)
            recomp_runtime_ui_enter_section(ui, i);
        else if (!current && (clicked || hovered))
            preview_section(ui, i);
        ImGui::PopID();
    }
}

// The value text of a setting row.
void value_text(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item, char* out,
                size_t size) {
    // Text and action items are answered before the integer value is read, because their value
    // column does not come from it.
    if (item->kind == kRecompRuntimeUiText) {
        recomp_runtime_ui_current_text(ui, item, out, size);
        if (out[0] == '\0') std::snprintf(out, size, "%s", "(not set)");
        return;
    }
    if (item->kind == kRecompRuntimeUiAction) {
        std::snprintf(out, size, "%s", "OPEN");
        return;
    }
    int32_t v = 0;
    if (recomp_runtime_ui_current_value(ui, item, &v) == 0) {
        std::snprintf(out, size, "%s", "Unavailable");
        return;
    }
    if (item->kind == kRecompRuntimeUiToggle) {
        std::snprintf(out, size, "%s", v != 0 ? "On" : "Off");
    } else if (item->kind == kRecompRuntimeUiChoice && item->choices != nullptr) {
        const char* label = recomp_runtime_ui_choice_label(item, v);
        // A value that has no label in the table is shown as unavailable rather than as a raw
        // number.
        std::snprintf(out, size, "%s", label != nullptr ? label : "Unavailable");
    } else if (item->key != nullptr && std::strcmp(item->key, kGyroKey) == 0) {
        std::snprintf(out, size, "%.2fx",
                      static_cast<double>(static_cast<float>(v) / kGyroDivisor));
    } else {
        std::snprintf(out, size, "%d", static_cast<int>(v));
    }
}

// The help text cut to whole UTF-8 characters so that it and "..." fit in `width`.
std::string shortened(const char* help, float width) {
    std::string text = help;
    while (!text.empty() && ImGui::CalcTextSize((text + kEllipsis).c_str()).x > width) {
        size_t n = text.size() - 1;
        // UTF-8 continuation bytes have the form 10xxxxxx. Stepping back over them finds the lead
        // byte, and the cut is made there: for a final "é" (C3 A9) the loop passes A9, stops at C3
        // and both bytes go.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0u) == 0x80u)
            --n;
        text.resize(n);
    }
    return text + kEllipsis;
}

// Selects row i and puts the focus into the rows.
void select_row(RecompRuntimeUi* ui, size_t i) {
    ui->row = i;
    ui->in_section = 1;
}

// The text box of the edited text item; ends the edit on Enter (commit), Escape or when another
// widget becomes active.
void draw_text_box(RecompRuntimeUi* ui, const RecompRuntimeUiItem* item, const Layout& l, ImVec2 p,
                   float right, float h) {
    // In the large layout a row 1000 wide gives a box of 420, and one 1400 wide gives 588, cut to
    // 520.
    const float width = l.large ? std::clamp(kLargeTextBoxPerRow * (right - p.x), kLargeTextBoxMin,
                                             kLargeTextBoxMax)
                                : kCompactTextBoxW;
    const float box_h =
        l.large ? std::max(kLargeBoxHPerRow * h, ImGui::GetFrameHeight()) : ImGui::GetFrameHeight();
    ImGui::SetCursorScreenPos(ImVec2(right - l.md - width, p.y + (h - box_h) * kHalf));
    // Gives the box the keyboard on its first frame, so typing works without a click. Once the box
    // is active the condition is false, and it does not take the focus back from another widget.
    if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(width);
    const bool entered =
        ImGui::InputText("##text", ui->text, sizeof(ui->text),
                         ImGuiInputTextFlags_AutoSelectAll | ImGuiInputTextFlags_EnterReturnsTrue);
    if (entered) {
        recomp_runtime_ui_commit_text(ui, item, ui->text);
        ui->text_entry = 0;
    } else if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true)) {
        // The edit ends without a commit, so what was typed is not passed on to the item.
        ui->text_entry = 0;
    } else if (!ImGui::IsItemActive() && ImGui::IsAnyItemActive()) {
        ui->text_entry = 0;
    }
}

void draw_stepper(RecompRuntimeUi* ui, size_t i, const Layout& l, ImVec2 p, float right, float h,
                  float b, float g) {
    const float bh =
        l.large ? std::max(kLargeBoxHPerRow * h, ImGui::GetFrameHeight()) : ImGui::GetFrameHeight();
    // Leaves the inset, two buttons and the gap to the right of this point. That is the same sum
    // as `reserve` in draw_setting, which keeps the value text clear of the buttons.
    ImGui::SetCursorScreenPos(ImVec2(right - l.sm - 2.0f * b - g, p.y + (h - bh) * kHalf));
    int direction = 0;
    if (ImGui::Button("-", ImVec2(b, bh))) direction = -1;
    ImGui::SameLine(0.0f, g);
    if (ImGui::Button("+", ImVec2(b, bh))) direction = 1;
    if (direction != 0) {
        // The buttons lie on a row that need not be the selected one, so the row is selected first
        // and the adjustment then applies to it.
        select_row(ui, i);
        recomp_runtime_ui_adjust_current(ui, direction, 1, 0);
    }
}

// Lays an invisible selectable over the whole row for the mouse, then paints label, value and help
// onto it through the draw list, and last puts the real widgets on top. `selected` was worked out
// before this call, so a row picked by the mouse here is drawn as selected from the next frame.
void draw_setting(RecompRuntimeUi* ui, const LauncherTheme& theme, const Layout& l, size_t i,
                  const RecompRuntimeUiItem* item, bool selected) {
    const bool enabled = recomp_runtime_ui_item_enabled(ui, item) != 0;
    char value[kValueBytes];
    value_text(ui, item, value, sizeof(value));
    // While disabled, the selectable reports neither clicks nor hovers, so the mouse cannot select
    // the row. EndDisabled at the end has to match this call.
    if (!enabled) ImGui::BeginDisabled();

    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float wrap = std::max(ImGui::GetContentRegionAvail().x - 2.0f * l.md, kMinHelpWrap);
    const bool has_help = item->help != nullptr && item->help[0] != '\0';
    const float line_h = ImGui::GetTextLineHeight();
    float h = l.row_h;
    if (has_help) h += l.sm;
    if (selected && has_help)
        h += std::max(ImGui::CalcTextSize(item->help, nullptr, false, wrap).y - line_h, 0.0f);
    const float b =
        l.large ? std::max(kLargeStepperPerRow * h, kLargeStepperMinW) : kCompactStepperW;
    const float g = l.large ? kLargeStepperGap : kCompactStepperGap;
    const bool range = item->kind == kRecompRuntimeUiRange;
    // Width kept free at the right for the stepper. In the compact layout that is l.sm + 6 + 2 *
    // 38, so l.sm + 82.
    const float reserve = range ? l.sm + g + 2.0f * b : 0.0f;
    // Rows that get a widget on top must allow overlap, otherwise the selectable would take the
    // clicks meant for the buttons or the text box.
    const bool overlap = range || item->kind == kRecompRuntimeUiText;

    if (ImGui::Selectable("##setting", selected,
                          overlap ? ImGuiSelectableFlags_AllowItemOverlap : 0, ImVec2(0.0f, h))) {
        select_row(ui, i);
        // A click on a range row only selects it; its value changes through the stepper.
        if (!range) recomp_runtime_ui_adjust_current(ui, 1, 1, 0);
    } else if (ImGui::IsItemHovered()) {
        select_row(ui, i);
    }
    const bool hovered = ImGui::IsItemHovered();
    // Scrolls only when the selected row or section differs from the last one handled. Scrolling
    // on each frame would pin the list and defeat the mouse wheel.
    if (selected && ui->in_section &&
        (static_cast<int64_t>(i) != g_scrolled_row ||
         static_cast<int64_t>(ui->section) != g_scrolled_section)) {
        // A hovered row is already in view, and centring it would move the list under the pointer
        // and select another row. It is still remembered below, so it does not jump once the
        // pointer leaves.
        if (!hovered) ImGui::SetScrollHereY(kHalf);
        g_scrolled_row = static_cast<int64_t>(i);
        g_scrolled_section = static_cast<int64_t>(ui->section);
    }
    // Read now, because both calls refer to the last item and cursor, which the text box and
    // stepper change. `row_end` is restored after them so that the next row starts below this one.
    const float right = ImGui::GetItemRectMax().x;
    const ImVec2 row_end = ImGui::GetCursorScreenPos();

    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 label_at(p.x + l.md, p.y + l.sm);
    draw->AddText(label_at,
                  enabled ? color_u32(theme.text)
                          : color_u32(theme.text_muted, kDisabledLabelAlpha),
                  item->label != nullptr ? item->label : "");
    const bool editing = selected && ui->text_entry && item->kind == kRecompRuntimeUiText;
    // The text box takes the place of the value while the item is edited.
    if (!editing) {
        const float w = ImGui::CalcTextSize(value).x;
        draw->AddText(ImVec2(right - l.md - reserve - w, label_at.y),
                      selected && enabled ? color_u32(theme.link) : color_u32(theme.text_muted),
                      value);
    }
    if (has_help) {
        const ImVec2 help_at(label_at.x, label_at.y + line_h + kHelpGap);
        const ImU32 muted = color_u32(theme.text_muted);
        if (selected) {
            draw->AddText(ImGui::GetFont(), ImGui::GetFontSize(), help_at, muted, item->help,
                          nullptr, wrap);
        } else if (ImGui::CalcTextSize(item->help).x <= wrap) {
            draw->AddText(help_at, muted, item->help);
        } else {
            // An unselected row has room for a single help line, so longer help is shortened here
            // and shown in full once the row is selected.
            draw->AddText(help_at, muted, shortened(item->help, wrap).c_str());
        }
    }
    if (editing && enabled) {
        draw_text_box(ui, item, l, p, right, h);
        ImGui::SetCursorScreenPos(row_end);
    }
    if (range && enabled) {
        draw_stepper(ui, i, l, p, right, h, b, g);
        ImGui::SetCursorScreenPos(row_end);
    }
    if (!enabled) ImGui::EndDisabled();
}

void draw_items(RecompRuntimeUi* ui, const LauncherTheme& theme, const Layout& l) {
    // Forgetting the row makes the selected one scroll into view again when the focus returns,
    // even if its index is the same.
    if (!ui->in_section) g_scrolled_row = -1;
    const size_t n = recomp_runtime_ui_page_entry_count(ui);
    for (size_t i = 0; i < n; ++i) {
        char name[kFolderNameBytes];
        const RecompRuntimeUiItem* item = recomp_runtime_ui_page_entry(ui, i, name, sizeof(name));
        // An entry with neither an item nor a folder name has nothing to draw. A null item with a
        // name is a folder.
        if (item == nullptr && name[0] == '\0') continue;
        const bool selected = ui->in_section && i == ui->row;
        // All setting rows use the label "##setting", so the pushed index is what tells them
        // apart.
        ImGui::PushID(static_cast<int>(i));
        if (item == nullptr) {
            char label[kFolderLabelBytes];
            std::snprintf(label, sizeof(label), "%s  >", name);
            if (ImGui::Selectable(label, selected, 0, ImVec2(0.0f, l.row_h))) {
                select_row(ui, i);
                if (recomp_runtime_ui_enter_folder(ui, i)) {
                    ImGui::PopID();
                    // Entering a folder replaces the page, so `n` and the remaining indices no
                    // longer describe it. The id is popped first to keep the stack balanced.
                    return;
                }
            } else if (ImGui::IsItemHovered()) {
                select_row(ui, i);
            }
        } else {
            draw_setting(ui, theme, l, i, item, selected);
        }
        ImGui::PopID();
    }
}

void draw_toast(const RecompRuntimeUi* ui, const LauncherTheme& theme) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // Checked here as well, because the toast of a closed menu is drawn before render looks at the
    // display size.
    if (display.x <= 0.0f || display.y <= 0.0f) return;
    // The pivot (0.5, 0) puts the middle of the window's top edge at this point, so the toast
    // stays centred whatever width its text gives it.
    ImGui::SetNextWindowPos(ImVec2(display.x * kHalf, theme.space_lg), ImGuiCond_Always,
                            ImVec2(kHalf, 0.0f));
    ImGui::SetNextWindowBgAlpha(ui->opacity * kToastBgAlpha);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, theme.radius_window);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(theme.space_lg, theme.space_md));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, color(theme.panel));
    ImGui::PushStyleColor(ImGuiCol_Border, color(theme.link, kToastBorderAlpha));
    ImGui::PushStyleColor(ImGuiCol_Text, color(theme.text));
    constexpr ImGuiWindowFlags kFlags =
        ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
        ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
        ImGuiWindowFlags_NoMouseInputs | ImGuiWindowFlags_NoFocusOnAppearing |
        ImGuiWindowFlags_NoNav;
    if (ImGui::Begin("##recomp-runtime-ui-toast", nullptr, kFlags)) {
        const bool title = ui->toast_title[0] != '\0';
        if (title) ImGui::TextColored(color(theme.link), "%s", ui->toast_title);
        if (ui->toast_body[0] != '\0') {
            // The line appears only between a title and a body, not under a title alone.
            if (title) ImGui::Separator();
            ImGui::TextUnformatted(ui->toast_body);
        }
    }
    ImGui::End();
    ImGui::PopStyleColor(kToastStyleColors);
    ImGui::PopStyleVar(kToastStyleVars);
}

// Counts the status line down in 60 Hz frames of real time.
void count_status(RecompRuntimeUi* ui) {
    const float dt = ImGui::GetIO().DeltaTime;
    if (ui->status_frames == 0 || dt <= 0.0f) return;
    // `status_age` carries the fraction of a frame between calls. At 144 Hz each call adds about
    // 0.417: the third reaches 1.25, which takes one from `status_frames` and keeps 0.25. At 30 Hz
    // each call takes two.
    const float sum = ui->status_age + dt * kFramesPerSecond;
    if (sum >= static_cast<float>(ui->status_frames)) {
        ui->status_frames = 0;
        ui->status_age = 0.0f;
        return;
    }
    const auto whole = static_cast<int32_t>(sum);
    ui->status_frames -= whole;
    ui->status_age = sum - static_cast<float>(whole);
}

// The Resume button's size and the footer hint of the layout.
struct Footer {
    ImVec2 resume;
    char hint[kHintBytes];
};

// Measures text with the current font, so it has to be called inside the menu window after the
// font scale is set.
Footer footer_of(const RecompRuntimeUi* ui, const Layout& l) {
    Footer f{};
    const float text_w = 2.0f * l.lg + ImGui::CalcTextSize(kResume).x;
    if (l.large) {
        f.resume = ImVec2(std::max(text_w, kLargeResumeMinW),
                          std::max(kLargeResumeHPerRow * l.row_h, ImGui::GetFrameHeight()));
        std::snprintf(f.hint, sizeof(f.hint), "%s", "Tap a section or setting");
    } else {
        // A height of 0 leaves the button at ImGui's default height.
        f.resume = ImVec2(text_w, 0.0f);
        std::snprintf(f.hint, sizeof(f.hint), "%s  Select    %s  Back    D-pad / Arrows  Navigate",
                      ui->desc.accept_hint != nullptr ? ui->desc.accept_hint : "Select",
                      ui->desc.back_hint != nullptr ? ui->desc.back_hint : "Back");
    }
    return f;
}

void draw_header(const RecompRuntimeUi* ui, const LauncherTheme& theme) {
    ImGui::TextColored(color(theme.link), "%s",
                       ui->desc.title != nullptr ? ui->desc.title : kDefaultTitle);
    const char* subtitle = ui->desc.subtitle;
    if (subtitle != nullptr && subtitle[0] != '\0') {
        ImGui::SameLine();
        // Right-aligns the subtitle: its start is the window's width less the padding and the
        // text's own width.
        ImGui::SetCursorPosX(ImGui::GetWindowWidth() - ImGui::GetStyle().WindowPadding.x -
                             ImGui::CalcTextSize(subtitle).x);
        ImGui::TextDisabled("%s", subtitle);
    }
    ImGui::Separator();
}

void draw_body(RecompRuntimeUi* ui, const LauncherTheme& theme, const Layout& l, bool two_columns,
               float body_h) {
    char title[kTitleBytes];
    recomp_runtime_ui_page_title(ui, title, sizeof(title));
    if (two_columns) {
        ImGui::BeginChild("##sections", ImVec2(l.sections_w, body_h), true);
        draw_sections(ui, l, false);
        ImGui::EndChild();
        ImGui::SameLine();
        ImGui::BeginChild("##items", ImVec2(0.0f, body_h), true);
        // With two columns the section list stays visible, so the back button is needed only
        // inside a folder.
        if (ui->folder[0] != '\0') {
            if (ImGui::SmallButton(kBack)) recomp_runtime_ui_leave_folder(ui);
            ImGui::SameLine();
        }
        ImGui::TextColored(color(theme.link), "%s", title);
        ImGui::Separator();
        draw_items(ui, theme, l);
        // EndChild is called whatever BeginChild returned, as ImGui requires.
        ImGui::EndChild();
        return;
    }
    ImGui::BeginChild("##content", ImVec2(0.0f, body_h), true);
    if (ui->in_section) {
        // Back goes up one level at a time: it leaves the folder if there is one, and only when
        // that call returns 0 does it leave the section.
        if (ImGui::SmallButton(kBack) && recomp_runtime_ui_leave_folder(ui) == 0)
            recomp_runtime_ui_leave_section(ui);
        ImGui::SameLine();
        ImGui::TextUnformatted(title);
        ImGui::Separator();
        draw_items(ui, theme, l);
    } else {
        draw_sections(ui, l, true);
    }
    ImGui::EndChild();
}

void draw_menu(RecompRuntimeUi* ui, const LauncherTheme& theme, const Layout& l, ImVec2 display) {
    const ImVec2 size(std::min(display.x - l.margin, l.max_size.x),
                      std::min(display.y - l.margin, l.max_size.y));
    const bool two_columns = size.x >= l.two_columns;
    // A copy, because the large sections width depends on the window size worked out above: a
    // window 1866 wide gives 373.2, within the bounds 280 and 520.
    Layout layout = l;
    if (l.large)
        layout.sections_w =
            std::clamp(kLargeSectionsPerW * size.x, kLargeSectionsMin, kLargeSectionsMax);
    ImGui::SetNextWindowPos(ImVec2(display.x * kHalf, display.y * kHalf), ImGuiCond_Always,
                            ImVec2(kHalf, kHalf));
    ImGui::SetNextWindowSize(size, ImGuiCond_Always);

    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, l.window_r);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, l.frame_r);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, l.frame_r);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(l.lg, l.lg));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(l.sm, l.sm));
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, l.scrollbar);
    ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, l.grab_min);
    // Opacity scales the two backgrounds only; text, borders and controls keep the theme's alpha.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, color(theme.bg, kWindowBgAlpha * ui->opacity));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, color(theme.panel, kChildBgAlpha * ui->opacity));
    ImGui::PushStyleColor(ImGuiCol_Border, color(theme.border));
    ImGui::PushStyleColor(ImGuiCol_Text, color(theme.text));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, color(theme.text_muted));
    ImGui::PushStyleColor(ImGuiCol_Header, color(theme.control_hover));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, color(theme.panel_raised));
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, color(theme.accent_deep));
    ImGui::PushStyleColor(ImGuiCol_Button, color(theme.control));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, color(theme.control_hover));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, color(theme.accent_deep));

    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                             ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                             ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
    // ImGui's own navigation is turned off except during text entry, so that keys do not move a
    // second focus beside the model's.
    if (!ui->text_entry) flags |= ImGuiWindowFlags_NoNavInputs;
    if (ImGui::Begin("##recomp-runtime-ui", nullptr, flags)) {
        if (l.large) {
            const ImGuiIO& io = ImGui::GetIO();
            const float target = std::clamp(kLargeFontPerM * std::min(display.x, display.y),
                                            kLargeFontMin, kLargeFontMax);
            const ImFont* font = ImGui::GetFont();
            // Set before anything is measured, since the header, footer and rows all size
            // themselves from the current font. For m = 1080 the target is 38.88, so a 13-pixel
            // font with other scales of 1 gets about 2.99.
            ImGui::SetWindowFontScale(
                std::clamp(target / (font->FontSize * font->Scale * io.FontGlobalScale), 1.0f,
                           kLargeFontScaleMax));
        }
        draw_header(ui, theme);
        const ImGuiStyle& style = ImGui::GetStyle();
        const Footer footer = footer_of(ui, l);
        const float avail = ImGui::GetContentRegionAvail().x;
        const float resume_w = std::min(kResumeWidthShare * avail, footer.resume.x);
        // At least 1, because ImGui reads a child size of 0 as "use the remaining space" and a
        // negative one as an offset from the edge. The body height below has the same floor for
        // the same reason.
        const float footer_w = std::max(avail - resume_w - style.ItemSpacing.x, 1.0f);
        // The footer is measured before the body is drawn, since the body takes the height that is
        // left. The width must be the footer child's own, or the wrapped lines counted here would
        // differ from those drawn.
        float text_h = ImGui::CalcTextSize(footer.hint, nullptr, false, footer_w).y;
        if (ui->status_frames != 0)
            text_h +=
                style.ItemSpacing.y + ImGui::CalcTextSize(ui->status, nullptr, false, footer_w).y;
        const float footer_h =
            std::max(l.large ? footer.resume.y : ImGui::GetFrameHeight(), text_h);
        const float body_h =
            std::max(ImGui::GetContentRegionAvail().y - (l.lg + footer_h + kBodyGap), 1.0f);

        draw_body(ui, theme, layout, two_columns, body_h);
        ImGui::Separator();
        ImGui::BeginChild("##footer", ImVec2(footer_w, footer_h), false,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
        // 0 wraps at the right edge of the footer child.
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextDisabled("%s", footer.hint);
        if (ui->status_frames != 0) ImGui::TextColored(color(theme.link), "%s", ui->status);
        ImGui::PopTextWrapPos();
        ImGui::EndChild();
        // Runs after the status line is drawn, so a status set for a single frame is still shown
        // once.
        count_status(ui);
        ImGui::SameLine();
        if (ImGui::Button(kResume, ImVec2(resume_w, footer.resume.y))) recomp_runtime_ui_close(ui);
    }
    // End and both pops stand outside the condition: ImGui needs End even when Begin returns
    // false, and the styles were pushed in either case.
    ImGui::End();
    ImGui::PopStyleColor(kStyleColors);
    ImGui::PopStyleVar(kStyleVars);
}

} // namespace

void recomp_runtime_ui_render_imgui(RecompRuntimeUi* ui) {
    if (ui == nullptr || ImGui::GetCurrentContext() == nullptr) return;
    LauncherTheme theme;
    // A local copy filled on each call, so the scaling further down does not carry over to the
    // next frame.
    launcher_theme_by_name(&theme, ui->desc.theme);
    if (!ui->open) {
        // With the menu closed only the toast can appear, in the theme's unscaled metrics and
        // without dimming the screen.
        if (recomp_runtime_ui_toast_visible(ui)) draw_toast(ui, theme);
        return;
    }
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    if (display.x <= 0.0f || display.y <= 0.0f) return;
    // Adding a half rounds to the nearest step: 0.6 gives 153.5 and so 153. The clamp below keeps
    // a `dim` outside 0 to 1 from spilling into the other colour channels.
    const auto dim = static_cast<int>(ui->dim * static_cast<float>(kFull) + kHalf);
    // The background list is painted behind all ImGui windows, so the dimming covers the screen
    // but not the menu.
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0.0f, 0.0f), display,
                                                  IM_COL32(0, 0, 0, std::clamp(dim, 0, kFull)));
    const Layout l = choose_layout(ui, theme, display);
    scale_theme(&theme, l);
    draw_menu(ui, theme, l, display);
    if (recomp_runtime_ui_toast_visible(ui)) draw_toast(ui, theme);
}

// Texts read from card files (names, titles, paths) are always drawn as data, never as a format or
// a widget label: each row's widgets carry fixed labels under a pushed index.
#include "screens/card_manager_window.h"

#include "launcher/launcher_model.h"
#include "launcher_widgets.h"
#include "screens/card_operations.h"
#include "screens/card_picker.h"
#include "screens/card_views.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace card_manager_ui {

namespace {

// These five titles double as ImGui popup ids. OpenPopup, IsPopupOpen and BeginPopupModal must get
// the same string, or the window they name stays closed.
constexpr const char* kManagerTitle = "Memory Card Manager";
constexpr const char* kDetailsTitle = "Save details";
constexpr const char* kSaveDialog = "Save Card confirmation";
constexpr const char* kDeleteDialog = "Delete save from draft";
constexpr const char* kUnsavedDialog = "Unsaved card changes";
// The drag source and the drop target match on this string. ImGui allows a payload type of at most
// 32 characters.
constexpr const char* kPayloadType = "PS1_CARD_SAVE";
constexpr float kDisplayMargin = 24.0f;
constexpr float kDetailsMargin = 40.0f;
constexpr float kDialogMargin = 32.0f;
constexpr float kSaveDialogWidth = 600.0f;
constexpr float kUnsavedDialogWidth = 650.0f;
constexpr float kFontBase = 16.0f;
const ImVec2 kMinSize{620.0f, 330.0f};
const ImVec2 kInitialSize{1280.0f, 840.0f};
const ImVec2 kDetailsSize{700.0f, 570.0f};
constexpr float kCanvasMinHeight = 70.0f;
constexpr float kPaneMinHeight = 60.0f;
constexpr float kPanesWidthInFonts = 35.0f;
constexpr float kBlockGap = 3.0f;
constexpr float kBlockRounding = 3.0f;
// Room for the gaps between the blocks: 15 blocks have 14 gaps of 3 pixels, which is 42. Change it
// together with kBlockGap.
constexpr float kBlockMapReserve = 42.0f;
constexpr float kBlockSideMin = 2.0f;
constexpr float kBlockSideMax = 22.0f;
constexpr ImU32 kBlockUsed = IM_COL32(60, 160, 130, 255);
const ImVec4 kValidColour{0.35f, 0.85f, 0.55f, 1.0f};
const ImVec4 kDamagedColour{1.0f, 0.4f, 0.35f, 1.0f};
constexpr float kTableMinHeight = 90.0f;
constexpr float kIconColumn = 38.0f;
// An icon of 16 by 16 pixels drawn as 2-pixel squares fills exactly 32, so this value, kIconSide
// and kIconPixel have to change together.
constexpr float kIconCell = 32.0f;
constexpr float kIconRounding = 4.0f;
constexpr int kIconSide = 16;
constexpr float kIconPixel = 2.0f;
constexpr float kRowMinHeight = 36.0f;
constexpr double kTwoFramePeriod = 0.32;
constexpr double kFramePeriod = 0.22;
constexpr float kGlyphRadius = 0.27f;
// Radians, running clockwise because y grows downwards. From -2.1 to 2.5 is 4.6, about 264
// degrees, which leaves the ring open on its left side.
constexpr float kGlyphArcFrom = -2.1f;
constexpr float kGlyphArcTo = 2.5f;
constexpr int kGlyphSegments = 16;
constexpr float kGlyphThickness = 1.5f;
constexpr uint8_t kUtf8ContinuationMask = 0xC0;
constexpr uint8_t kUtf8Continuation = 0x80;

// The attribute makes the compiler check the arguments against the format. A result longer than
// 1023 bytes is cut there, since the buffer also holds the terminator.
std::string printf_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string printf_text(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return buffer;
}

bool selected_ok(const cardview::View& view) {
    return cardview::has_selection(view);
}

// Buttons as wide as their texts, capped at `avail`, on one line while they fit.
class ButtonRow {
  public:
    explicit ButtonRow(float avail) : avail_(avail) {}
    // The third argument leaves a "##" id suffix out of the measurement, so the width covers the
    // visible text and the padding on both sides.
    static float width_of(const char* label) {
        return ImGui::CalcTextSize(label, nullptr, true).x +
               2.0f * ImGui::GetStyle().FramePadding.x;
    }
    // Places the next button and answers its width.
    float place(float width) {
        width = std::min(width, avail_);
        const float spacing = ImGui::GetStyle().ItemSpacing.x;
        // SameLine has to come before the button it affects. With 300 pixels, a spacing of 8 and
        // widths 120, 120 and 100, the second button ends at 248 and stays on the line; the third
        // would end at 356, so it starts a new line with used_ at 100.
        if (used_ > 0.0f && used_ + spacing + width <= avail_) {
            ImGui::SameLine(0.0f, spacing);
            used_ += spacing + width;
        } else {
            used_ = width;
        }
        return width;
    }
    bool button(const char* label, bool enabled) {
        const float w = place(width_of(label));
        ImGui::BeginDisabled(!enabled);
        const bool pressed = rui::ui_button(label, ImVec2(w, 0.0f));
        ImGui::EndDisabled();
        return pressed && enabled;
    }

  private:
    float avail_;
    // Width taken on the current line, spacing included. Zero means nothing has been placed yet,
    // so the first button never asks for SameLine.
    float used_ = 0.0f;
};

// How many rows the buttons take in `avail` pixels.
int rows_for(const std::vector<const char*>& labels, float avail) {
    // Repeats the wrapping rule of ButtonRow::place without drawing, so that pane can reserve the
    // height before the buttons exist. Widths are not capped here, yet the count agrees: a button
    // wider than the row takes a whole row in both. An empty list still answers 1.
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    int rows = 1;
    float used = 0.0f;
    for (const char* label : labels) {
        const float w = ButtonRow::width_of(label);
        if (used > 0.0f && used + spacing + w > avail) {
            ++rows;
            used = 0.0f;
        }
        used += (used > 0.0f ? spacing : 0.0f) + w;
    }
    return rows;
}

// Names the card the save goes to, which is the other slot: slot 0 copies to Card 2.
const char* copy_label(int slot) {
    return slot == 0 ? "Copy to Card 2" : "Copy to Card 1";
}

// Paints a refresh symbol over the last submitted item, so it must be called right after its
// button. The centre lies one radius inside the frame padding; at a font size of 16 the radius is
// 4.32 pixels.
void refresh_glyph(ImU32 colour) {
    const float f = ImGui::GetFontSize();
    const float r = kGlyphRadius * f;
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const ImVec2 c(min.x + ImGui::GetStyle().FramePadding.x + r, (min.y + max.y) * 0.5f);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PathArcTo(c, r, kGlyphArcFrom, kGlyphArcTo, kGlyphSegments);
    dl->PathStroke(colour, 0, kGlyphThickness);
    dl->AddTriangleFilled(ImVec2(c.x - 1.0f, c.y - r), ImVec2(c.x + r, c.y - r),
                          ImVec2(c.x + r + 2.0f, c.y + 1.0f), colour);
}

void card_buttons(int slot) {
    const cardview::View& view = cards[slot];
    ButtonRow row(ImGui::GetContentRegionAvail().x);
    if (row.button("Open Card", true)) request_open(slot, nullptr);
    // The leading spaces keep the text clear of the symbol that refresh_glyph paints. The button
    // is placed by hand instead of through row.button so that the symbol and the tooltip can both
    // refer to it as the last item; drawing into the draw list does not change which item that is.
    const char* refresh = "   Refresh";
    row.place(ButtonRow::width_of(refresh));
    const bool refreshed = rui::ui_button(refresh);
    refresh_glyph(ImGui::GetColorU32(ImGuiCol_Text));
    if (ImGui::IsItemHovered()) rui::ui_tooltip("Read the card again. No backup is created.");
    if (refreshed) request_refresh(slot);
    const bool editable = view.card.structure_ok && view.present;
    // Saving in place needs a changed draft, a sound structure and a writable file. Save Card As
    // below drops the first and last conditions, so a read-only card can still be written
    // elsewhere.
    if (row.button("Save Card", view.dirty && editable && view.writable)) request_save(slot, false);
    if (row.button("Save Card As", editable)) request_save(slot, true);
}

void block_map_of(const cardview::View& view) {
    const float avail = ImGui::GetContentRegionAvail().x;
    // Blocks shrink with the pane but stay between 2 and 22 pixels. With 15 blocks, 342 pixels
    // give (342 - 42) / 15 = 20, while 600 would give 37.2 and is held at 22.
    const float side =
        std::clamp((avail - kBlockMapReserve) / cardview::kBlocks, kBlockSideMin, kBlockSideMax);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 free_colour = ImGui::GetColorU32(ImGuiCol_FrameBg);
    for (int b = 0; b < cardview::kBlocks; ++b) {
        if (b > 0) ImGui::SameLine(0.0f, kBlockGap);
        // Each block uses the same "##block" label, so the pushed number is what gives them
        // separate ids for hovering.
        ImGui::PushID(b + 1);
        rui::ui_invisible_button("##block", ImVec2(side, side));
        const bool used = view.card.used[size_t(b)];
        dl->AddRectFilled(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                          used ? kBlockUsed : free_colour, kBlockRounding);
        if (ImGui::IsItemHovered())
            rui::ui_tooltip(
                printf_text("Block %d: %s", b + 1, used ? "Used" : "Free / deleted").c_str());
        ImGui::PopID();
    }
}

void icon_cell(const cardview::Save& save) {
    const ImVec2 corner = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(corner, ImVec2(corner.x + kIconCell, corner.y + kIconCell),
                      ImGui::GetColorU32(ImGuiCol_FrameBg), kIconRounding);
    if (!save.frames.empty()) {
        // The frame depends on the shared ImGui clock alone, so icons with equal frame counts
        // animate in step and no row keeps animation state.
        const auto& frame = save.frames[icon_frame(save.frames.size(), ImGui::GetTime())];
        // A frame holds four bytes per pixel in the order red, green, blue, alpha, row by row.
        // Pixel 37 is column 5 of row 2, so its square starts 10 pixels right and 4 down. Fully
        // transparent pixels are skipped and show the cell's background.
        for (int j = 0; j < kIconSide * kIconSide; ++j) {
            const uint8_t* p = frame.data() + j * 4;
            if (p[3] == 0) continue;
            const ImVec2 a(corner.x + float(j % kIconSide) * kIconPixel,
                           corner.y + float(j / kIconSide) * kIconPixel);
            dl->AddRectFilled(a, ImVec2(a.x + kIconPixel, a.y + kIconPixel),
                              IM_COL32(p[0], p[1], p[2], p[3]));
        }
    }
    // Draw list shapes take no space in the layout. This empty item reserves the cell so that the
    // table accounts for it.
    ImGui::Dummy(ImVec2(kIconCell, kIconCell));
}

void save_actions_menu(int slot, int index) {
    // Attaches to the last submitted item, the row's selectable, so it must be called after it and
    // inside the row's pushed id. EndPopup is due only when this returns true.
    if (!ImGui::BeginPopupContextItem("save_actions")) return;
    cardview::View& view = cards[slot];
    // The actions below work on the card's selected save, not on an index, so the row under the
    // menu has to become the selection first.
    view.selected = index;
    const bool editable = view.card.structure_ok && view.present;
    if (rui::ui_menu_item(copy_label(slot), editable)) copy_selected(slot);
    if (rui::ui_menu_item("Export", editable)) request_export(slot);
    if (rui::ui_menu_item("Delete from draft", editable)) request_delete(slot);
    if (rui::ui_menu_item("Details")) details_show(slot);
    ImGui::EndPopup();
}

void save_row(int slot, int index) {
    cardview::View& view = cards[slot];
    const cardview::Save& save = view.card.saves[size_t(index)];
    const float line = ImGui::GetTextLineHeightWithSpacing();
    // Two lines of text set the height, but never less than 36 pixels, so the 32-pixel icon fits
    // with a small font.
    const float row_h = std::max(2.0f * line, kRowMinHeight);
    ImGui::PushID(index);
    ImGui::TableNextRow(0, row_h);
    ImGui::TableSetColumnIndex(0);
    icon_cell(save);
    ImGui::TableSetColumnIndex(1);
    const ImVec2 cell = ImGui::GetCursorScreenPos();
    const float cell_w = ImGui::GetContentRegionAvail().x;
    // The selectable has no visible text and covers all columns, which makes the whole row
    // clickable. Title and file name are painted over it afterwards from the cell position stored
    // above, because the selectable moves the cursor.
    if (rui::ui_selectable("##save", view.selected == index, ImGuiSelectableFlags_SpanAllColumns,
                           ImVec2(0.0f, row_h)))
        view.selected = index;
    if (view.present && view.card.structure_ok && ImGui::BeginDragDropSource()) {
        // The payload names the save by slot, index and draft revision instead of by pointer.
        // ImGui copies these bytes, so Drag must stay trivially copyable.
        const cardview::Drag drag{slot, 0, uint64_t(index), view.revision};
        ImGui::SetDragDropPayload(kPayloadType, &drag, sizeof(drag));
        rui::ui_text_wrapped(save.title.c_str());
        rui::ui_text(printf_text("Copy %zu block(s)", size_t(save.block_count)).c_str());
        ImGui::EndDragDropSource();
    }
    save_actions_menu(slot, index);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec4 clip(cell.x, cell.y, cell.x + cell_w, cell.y + row_h);
    // Both texts are shortened to the column width, and the clip rectangle also keeps them inside
    // the cell in case even "..." is too wide.
    const std::string title = fit(save.title, cell_w);
    const std::string file = fit(save.file_name, cell_w);
    dl->AddText(nullptr, 0.0f, cell, ImGui::GetColorU32(ImGuiCol_Text), title.c_str(), nullptr,
                0.0f, &clip);
    dl->AddText(nullptr, 0.0f, ImVec2(cell.x, cell.y + line),
                ImGui::GetColorU32(ImGuiCol_TextDisabled), file.c_str(), nullptr, 0.0f, &clip);
    // These texts were painted straight into the draw list and not through the rui text calls, so
    // they are handed to the recorder here.
    rui::text_recorder_note(title.c_str(), false);
    rui::text_recorder_note(file.c_str(), false);
    ImGui::TableSetColumnIndex(2);
    rui::ui_text(printf_text("%u", save.block_count).c_str());
    ImGui::PopID();
}

void saves_table(int slot) {
    const cardview::View& view = cards[slot];
    // Leaves one text line under the table for the "No saves" hint of card_status. The table needs
    // an explicit height to scroll by itself, and it keeps at least 90 pixels even when the pane
    // is shorter; the body then scrolls.
    const float height = std::max(
        ImGui::GetContentRegionAvail().y - ImGui::GetTextLineHeightWithSpacing(), kTableMinHeight);
    if (!ImGui::BeginTable("saves", 3,
                           ImGuiTableFlags_ScrollY | ImGuiTableFlags_RowBg |
                               ImGuiTableFlags_BordersInnerH,
                           ImVec2(0.0f, height)))
        return;
    // Keeps the header row in view while the saves scroll.
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("Icon", ImGuiTableColumnFlags_WidthFixed, kIconColumn);
    ImGui::TableSetupColumn("Save / PS1 file", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Blocks", ImGuiTableColumnFlags_WidthFixed,
                            ImGui::CalcTextSize("Blocks").x);
    ImGui::TableHeadersRow();
    for (size_t i = 0; i < view.card.saves.size(); ++i)
        save_row(slot, int(i));
    ImGui::EndTable();
}

void card_status(int slot) {
    const cardview::View& view = cards[slot];
    // The checks run from worst to best. An error hides everything else and a card that is not
    // present shows nothing more, but a damaged card still gets its notes, block map and table.
    if (!view.error.empty()) {
        rui::ui_text_wrapped(printf_text("Unavailable: %s", view.error.c_str()).c_str());
        return;
    }
    if (!view.present) return;
    rui::ui_text_colored(view.card.valid ? kValidColour : kDamagedColour,
                         printf_text("%s | %d / 15 blocks free",
                                     view.card.valid ? "Valid card" : "Damaged card",
                                     view.card.free_blocks)
                             .c_str());
    if (view.read_only) rui::ui_text_disabled("Disk file is read-only: use Save Card As.");
    for (const std::string& note : view.card.notes)
        rui::ui_text_wrapped(note.c_str());
    block_map_of(view);
    saves_table(slot);
    // Requires a valid card, so that a damaged one whose saves could not be listed is not
    // described as empty.
    if (view.card.saves.empty() && view.card.valid)
        rui::ui_text_disabled("No saves. Drop a save from the other card here.");
}

void action_buttons(int slot, float avail) {
    const cardview::View& view = cards[slot];
    const bool selected = selected_ok(view);
    const bool editable = view.card.structure_ok && view.present;
    // pane counts the rows of these same five labels with the same width to reserve the space, so
    // a button added or renamed here must also change in its list.
    ButtonRow row(avail);
    if (row.button("Export", selected && editable)) request_export(slot);
    if (row.button("Import", editable)) request_import(slot);
    if (row.button(copy_label(slot), selected && editable)) copy_selected(slot);
    if (row.button("Delete", selected && editable)) request_delete(slot);
    // Details only reads the save, so a selection is enough even when the structure has errors.
    if (row.button("Details", selected)) details_show(slot);
}

void details_window() {
    const ImVec2 d = ImGui::GetIO().DisplaySize;
    // Opens the popup whenever it is found closed while details is set, so details alone decides
    // whether the window is shown.
    if (!ImGui::IsPopupOpen(kDetailsTitle)) ImGui::OpenPopup(kDetailsTitle);
    ImGui::SetNextWindowSize(ImVec2(std::min(d.x - kDetailsMargin, kDetailsSize.x),
                                    std::min(d.y - kDetailsMargin, kDetailsSize.y)),
                             ImGuiCond_Appearing);
    // ImGui clears details itself when the title bar's close button is used, and then this call
    // returns false and no EndPopup is due.
    if (!ImGui::BeginPopupModal(kDetailsTitle, &details)) return;
    const cardview::View& view = cards[details_slot];
    // The selection can disappear while the window is open. The body is then left out and just the
    // Close button remains.
    if (selected_ok(view)) {
        const cardview::Save& s = view.card.saves[size_t(view.selected)];
        rui::ui_text_wrapped(s.title.c_str());
        ImGui::Separator();
        rui::ui_text(printf_text("Memory Card: %d", details_slot + 1).c_str());
        rui::ui_text_wrapped(printf_text("Path: %s", view.path.string().c_str()).c_str());
        rui::ui_text(printf_text("PS1 file: %s", s.file_name.c_str()).c_str());
        rui::ui_text(printf_text("Game ID: %s", s.game_id.c_str()).c_str());
        rui::ui_text(printf_text("Region: %s", s.region.c_str()).c_str());
        rui::ui_text(printf_text("Size: %zu bytes | %zu blocks | %zu icon frames", size_t(s.size),
                                 size_t(s.block_count), s.frames.size())
                         .c_str());
        rui::ui_text(printf_text("Structure: %s", view.card.structure_ok
                                                      ? "Valid chain and directory"
                                                      : "Card has errors / unsupported features")
                         .c_str());
        rui::ui_text_disabled("PS1 cards do not store per-save modification dates.");
        if (rui::ui_collapsing_header("Raw Shift-JIS title (unchanged)"))
            rui::ui_text_wrapped(s.raw_title.c_str());
    }
    if (rui::ui_button("Close")) details = false;
    if (!details) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// Opens a dialog's popup once while `active`; answers whether its body is to be drawn.
bool dialog_begin(const char* name, bool active, bool& opened, float width) {
    // The latch keeps OpenPopup from being called in each frame. It is released below once the
    // request is no longer active, which lets the next request open the dialog again.
    if (active && !opened) {
        ImGui::OpenPopup(name);
        opened = true;
    }
    // Equal minimum and maximum widths fix the width while the height follows the content. A width
    // of zero leaves both to automatic sizing.
    if (width > 0.0f)
        ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0.0f), ImVec2(width, FLT_MAX));
    if (!ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        if (!active) opened = false;
        return false;
    }
    // A button in the body clears the request but the popup is still open in the following frame.
    // It is closed here, with its own EndPopup, so a caller must call EndPopup only after a true
    // answer.
    if (!active) {
        opened = false;
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return false;
    }
    return true;
}

void save_dialog() {
    const float width = std::min(ImGui::GetIO().DisplaySize.x - kDialogMargin, kSaveDialogWidth);
    if (!dialog_begin(kSaveDialog, save_prompt.active, save_prompt.dialog_opened, width)) return;
    const int slot = save_prompt.slot;
    rui::ui_text(printf_text("Save Memory Card %d?", slot + 1).c_str());
    // An empty path means saving over the card's own file, the same rule save_now uses to choose
    // between the two save commands.
    const std::filesystem::path target =
        save_prompt.path.empty() ? cards[slot].path : save_prompt.path;
    rui::ui_text_wrapped(target.string().c_str());
    rui::ui_text_wrapped("Write this complete card draft after validation and verified backups? "
                         "Existing Save As targets are never overwritten.");
    if (rui::ui_button("Cancel")) save_cancel();
    ImGui::SameLine();
    if (rui::ui_button("Save")) save_confirm();
    ImGui::EndPopup();
}

void delete_dialog() {
    if (!dialog_begin(kDeleteDialog, delete_prompt.active, delete_prompt.dialog_opened, 0.0f))
        return;
    rui::ui_text(printf_text("Delete from Memory Card %d draft?", delete_prompt.slot + 1).c_str());
    // Title and file name are the copies taken when deletion was requested, so the dialog keeps
    // naming that save even if the selection moves.
    rui::ui_text_wrapped((delete_prompt.title + "\n" + delete_prompt.file_name).c_str());
    rui::ui_text_wrapped("The disk file stays unchanged until Save Card.");
    if (rui::ui_button("Cancel")) delete_cancel();
    ImGui::SameLine();
    if (rui::ui_button("Delete")) delete_confirm();
    ImGui::EndPopup();
}

void unsaved_dialog() {
    const float width = std::min(ImGui::GetIO().DisplaySize.x - kDialogMargin, kUnsavedDialogWidth);
    // A pending action in guard is what keeps this dialog up. When both cards are dirty on
    // closing, continue_guard only moves guard.slot from 0 to 1, and the same popup goes on to ask
    // about Memory Card 2.
    if (!dialog_begin(kUnsavedDialog, guard.next != kNextNothing, guard.dialog_opened, width))
        return;
    const int slot = guard.slot;
    rui::ui_text(printf_text("Memory Card %d has unsaved changes.", slot + 1).c_str());
    rui::ui_text_wrapped(cards[slot].path.string().c_str());
    rui::ui_text_wrapped("Save the draft before closing or opening another card?");
    if (rui::ui_button("Keep Editing")) keep_editing();
    ImGui::SameLine();
    if (rui::ui_button("Discard Changes")) discard_changes();
    ImGui::SameLine();
    ImGui::BeginDisabled(!save_and_continue_enabled());
    const bool save = rui::ui_button("Save and Continue");
    ImGui::EndDisabled();
    if (save && save_and_continue_enabled()) save_and_continue();
    if (rui::ui_button("Save As and Continue")) save_as_and_continue();
    ImGui::EndPopup();
}

void backup_section() {
    if (!rui::ui_collapsing_header("Backup locations (required before Save)")) return;
    rui::ui_text_wrapped("Choose two folders on distinct local volumes (two folders on the one "
                         "disk of a computer that has a single disk). Opening cards creates no "
                         "backups. Existing backup versions are verified and reused.");
    for (int i = 0; i < 2; ++i) {
        ImGui::PushID(i);
        // A service without this function, a null folder and an empty one all read as "Not
        // configured".
        const char* folder = api && api->backup_folder ? api->backup_folder(service, i) : nullptr;
        rui::ui_text_wrapped(printf_text("%s: %s", i == 0 ? "Primary" : "Secondary",
                                         folder && folder[0] ? folder : "Not configured")
                                 .c_str());
        if (rui::ui_button("Choose backup folder")) choose_backup_folder(i);
        ImGui::PopID();
    }
}

void notice_line() {
    if (notice.empty()) return;
    // The line is cut to the window's width, so the tooltip gives the full message.
    rui::ui_text(fit(notice, ImGui::GetContentRegionAvail().x).c_str());
    if (ImGui::IsItemHovered()) rui::ui_tooltip(notice.c_str());
}

} // namespace

bool open_manager(LauncherModel* model) {
    const auto* table = static_cast<const RecompLauncherCCardApi*>(model->card_api);
    // Refuses when there is no card service table, when its version differs, during a game and
    // when the manager is already open. These cases return before any state is touched.
    if (!table || table->version != kCardApiVersion || model->opened_in_game || open) return false;
    notice.clear();
    details = false;
    exit_ready = false;
    // Ends an earlier service before the new one is stored. It also clears api, service and the
    // notice, so it has to run before they are set.
    shutdown();
    api = table;
    service = api->open ? api->open() : nullptr;
    if (!service) {
        api = nullptr;
        // Set after shutdown, which would have erased it. With api and service both null, a later
        // shutdown has nothing to close.
        notice = "Cannot create card service";
        return false;
    }
    // A configured card that does not exist yet is made at PLAY: until then it is a new card.
    for (int slot = 0; slot < cardview::kSlots; ++slot)
        load(slot, model->settings.memcard_path[slot], true);
    // Comes last because shutdown resets it through clear_operations.
    open = true;
    return true;
}

void shutdown() {
    // Closing needs the table and the handle, so it precedes clearing them. A second call finds
    // both null and merely clears the state again.
    if (api && service && api->close) api->close(service);
    api = nullptr;
    service = nullptr;
    clear_views();
    clear_operations();
    notice.clear();
}

size_t icon_frame(size_t frame_count, double seconds) {
    // Also protects the remainder below from a division by zero.
    if (frame_count == 0) return 0;
    const double period = frame_count == 2 ? kTwoFramePeriod : kFramePeriod;
    // Two frames at 0.5 s: 0.5 / 0.32 is 1.56, so frame 1. Three frames at 0.7 s: 0.7 / 0.22 is
    // 3.18, and 3 % 3 starts again at frame 0. The time must not be negative, as it is converted
    // to an unsigned type.
    return size_t(std::floor(seconds / period)) % frame_count;
}

std::string fit(const std::string& text, float width) {
    if (ImGui::CalcTextSize(text.c_str()).x <= width) return text;
    std::string s = text;
    while (!s.empty()) {
        if (ImGui::CalcTextSize((s + "...").c_str()).x <= width) return s + "...";
        // Removes one whole UTF-8 character. Continuation bytes look like 10xxxxxx and are dropped
        // until the lead byte has gone too: for C3 A9, A9 goes first and C3 ends the loop.
        // Stopping earlier would leave half a character before the dots.
        while (!s.empty()) {
            const uint8_t last = uint8_t(s.back());
            s.pop_back();
            if ((last & kUtf8ContinuationMask) != kUtf8Continuation) break;
        }
    }
    // Reached when not even one character fits beside the dots; the answer may then be wider than
    // the requested width.
    return "...";
}

void pane(LauncherModel*, int slot, const ImVec2& size) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // Both panes use the same labels and child names, and the slot number keeps their ids apart.
    ImGui::PushID(slot);
    ImGui::BeginChild("card_pane", size, true, ImGuiWindowFlags_NoScrollbar);
    const float d = ImGui::GetContentRegionAvail().x;
    const int rows = rows_for({"Export", "Import", copy_label(slot), "Delete", "Details"}, d);
    // What remains after the button rows and the padding goes to the scrolling body. The floor of
    // 1 matters because ImGui reads a child height of zero or less as relative to the space left.
    const float body_h = std::max(
        ImGui::GetContentRegionAvail().y -
            (2.0f * style.WindowPadding.y + float(rows) * ImGui::GetFrameHeightWithSpacing()),
        1.0f);
    ImGui::BeginChild("card_body", ImVec2(0.0f, body_h), false);
    const cardview::View& view = cards[slot];
    rui::ui_text(
        printf_text("Memory Card %d%s", slot + 1, view.dirty ? "  * Unsaved changes" : "").c_str());
    const std::string name = view.path.empty() ? "No card selected" : view.path.filename().string();
    rui::ui_text(fit(name, ImGui::GetContentRegionAvail().x).c_str());
    if (ImGui::IsItemHovered() && !view.path.empty()) rui::ui_tooltip(view.path.string().c_str());
    card_buttons(slot);
    card_status(slot);
    ImGui::EndChild();
    // Must directly follow EndChild: the body is then the last item, so the whole of it accepts a
    // drop.
    if (view.present && view.card.structure_ok && ImGui::BeginDragDropTarget()) {
        const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(kPayloadType);
        // The size is checked before the bytes are copied into a local Drag, which also avoids
        // relying on the alignment of ImGui's buffer.
        if (payload && payload->DataSize == int(sizeof(cardview::Drag))) {
            cardview::Drag drag;
            std::memcpy(&drag, payload->Data, sizeof(drag));
            copy_entry(drag, slot);
        }
        ImGui::EndDragDropTarget();
    }
    action_buttons(slot, d);
    ImGui::EndChild();
    ImGui::PopID();
}

void draw_window(LauncherModel* model, const LauncherTheme*) {
    const float f = ImGui::GetFontSize();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const ImVec2 most(display.x - kDisplayMargin, display.y - kDisplayMargin);
    // Sizes are given for a 16-pixel font and grow with it: at 32 pixels the minimum width is
    // 1240. The display less its margin wins over both the minimum and the initial size.
    ImGui::SetNextWindowSizeConstraints(ImVec2(std::min(most.x, kMinSize.x * f / kFontBase),
                                               std::min(most.y, kMinSize.y * f / kFontBase)),
                                        most);
    ImGui::SetNextWindowSize(ImVec2(std::min(most.x, kInitialSize.x * f / kFontBase),
                                    std::min(most.y, kInitialSize.y * f / kFontBase)),
                             ImGuiCond_Appearing);
    // The popup can close while open stays true, namely when close_manager finds an unsaved draft.
    // It is opened again here, so the unsaved dialog has a window to appear over.
    if (!ImGui::IsPopupOpen(kManagerTitle)) ImGui::OpenPopup(kManagerTitle);
    bool shown = true;
    if (!ImGui::BeginPopupModal(kManagerTitle, &shown,
                                ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoSavedSettings)) {
        // The title bar's close button only asks for closing; the decision is left to the guard.
        if (!shown) close_manager();
        return;
    }
    const ImGuiStyle& style = ImGui::GetStyle();
    rui::ui_text_wrapped("Drag or copy saves between card drafts. Disk files change only when you "
                         "choose Save Card.");
    backup_section();
    // Holds back one text line and its spacing for the notice under the cards.
    const float canvas_h = std::max(ImGui::GetContentRegionAvail().y -
                                        ImGui::GetTextLineHeightWithSpacing() - style.ItemSpacing.y,
                                    kCanvasMinHeight);
    ImGui::BeginChild("cards_canvas", ImVec2(0.0f, canvas_h), false,
                      ImGuiWindowFlags_HorizontalScrollbar);
    const float panes_w = kPanesWidthInFonts * f + style.ItemSpacing.x;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float bar = panes_w > avail.x ? style.ScrollbarSize : 0.0f;
    // The panes share the visible width but never less than 35 font sizes in total. With a font of
    // 16 and a spacing of 8, 1000 pixels give two panes of 496, while 500 give two of 280 and a
    // scrollbar, whose height is taken off the panes.
    const ImVec2 size((std::max(panes_w, avail.x) - style.ItemSpacing.x) / 2.0f,
                      std::max(avail.y - bar, kPaneMinHeight));
    pane(model, 0, size);
    ImGui::SameLine(0.0f, style.ItemSpacing.x);
    pane(model, 1, size);
    ImGui::EndChild();
    notice_line();
    if (details) details_window();
    // The dialogs are drawn before EndPopup so that they stack on top of the manager as nested
    // modals.
    save_dialog();
    delete_dialog();
    unsaved_dialog();
    // Checked after the dialogs, since one of their buttons may have finished the closing in this
    // frame.
    if (!open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

} // namespace card_manager_ui

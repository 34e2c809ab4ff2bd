/*
 * Draws the lobby page of a netplay room and builds the snapshot behind it. Each `draw_lobby` call
 * reports the launcher's state to the netplay table, starts the match when the table says so, then
 * has `np_lobby_snapshot` copy members, seats and waiting lists into one `LobbySnapshot` that the
 * seat tables, notes and lobby windows share. Clicks and drops go straight to the netplay table
 * and leave that snapshot alone, so a changed seating shows only after the next one is taken.
 * Seats are addressed by absolute row: players count from 0, spectators from `spectator_base`.
 */
#include "screens/lobby_page.h"

#include "launcher/launcher_model.h"
#include "launcher/launcher_setup.h"
#include "menu/launcher_theme.h"
#include "screens/launcher_statics.h"
#include "screens/launcher_widgets.h"
#include "screens/lobby_connection.h"
#include "screens/lobby_draw.h"
#include "screens/lobby_emoji.h"
#include "screens/lobby_slots.h"
#include "screens/lobby_widgets.h"
#include "screens/lobby_windows.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using rui::field_text;
using rui::NpTable;

// Lower bound of a filled snapshot's `room_size`; it also keeps P2's entry, `seats[1]`, inside the
// shown rows.
constexpr int32_t kMinShownSeats = 2;
// Smaller rooms never get the two-console layout, whatever lobby type the netplay table reports.
constexpr int32_t kLinkedRoomMinSize = 4;
constexpr int32_t kLinkedLobbyType = 1;
constexpr int32_t kConsoleSeats = 2;
// From this content width on, chat sits beside the seats: at exactly 920 the seats get 920 - 380 -
// 20 = 520. Below it, chat moves under them.
constexpr float kWideLayout = 920.0f;
constexpr float kSidePanelWidth = 380.0f;
constexpr float kSidePanelGap = 20.0f;
constexpr float kNarrowGap = 12.0f;
constexpr float kNarrowSideHeight = 320.0f;
constexpr float kRowHeight = 42.0f;
constexpr float kMoveColumn = 32.0f;
constexpr float kSlotColumn = 40.0f;
constexpr float kStatusColumn = 100.0f;
constexpr float kLatencyColumn = 72.0f;
constexpr float kKickColumn = 56.0f;
constexpr float kHandleWidth = 28.0f;
constexpr float kHandleLineHalf = 7.0f;
constexpr float kHandleLineGap = 4.0f;
constexpr float kHandleLineWidth = 1.5f;
constexpr float kKickSize = 34.0f;
constexpr float kPreviewGap = 28.0f;
constexpr float kCardButtonWidth = 26.0f;
constexpr float kCardButtonHeight = 18.0f;
constexpr float kCardLine = 1.5f;
// The shares are fractions of the button's height, so the card scales with it: at 18 high the
// corner radius is 3.24, the notch 5.4 and the bar lies 6.3 below the top.
constexpr float kCardRadiusShare = 0.18f;
constexpr float kCardNotchShare = 0.3f;
constexpr float kCardBarShare = 0.35f;
constexpr float kCardFillHovered = 0.55f;
constexpr float kCardFillIdle = 0.35f;
constexpr float kCardGap = 8.0f;
// These three values are compared with the answer of `swap_status`, so they must match what the
// netplay table returns. Any other answer shows nothing.
constexpr int32_t kSwapWaiting = 1;
constexpr int32_t kSwapAccepted = 2;
constexpr int32_t kSwapDeclined = -1;
// Drag source and drop target must name the same type, or ImGui never delivers the payload. ImGui
// limits such names to 32 characters.
constexpr const char* kSeatPayload = "NETPLAY_MEMBER_SLOT";
constexpr const char* kKickGlyph = "\xF0\x9F\xA5\xBE";
// Begins with a line break because `draw_bios_note` appends it directly to its own sentence.
constexpr const char* kSaveStateNote =
    "\nNote: Save states are not cross compatible with SCPH1001 and OpenBIOS sessions";

// A missing profile or id counts as "not psx", which hides the memory-card button and the BIOS
// note instead of dereferencing null.
bool is_psx(const LauncherModel* m) {
    return m->profile && m->profile->short_id && std::strcmp(m->profile->short_id, "psx") == 0;
}

// Appends `text` to a list joined with ", ", cut to the buffer.
template <size_t N> void append_item(char (&list)[N], const std::string& text) {
    // Reads the list back as a C string, so it has to be terminated on entry. The snapshot's lists
    // start out empty, which is why the first item gets no separator.
    std::string joined = list;
    if (!joined.empty()) joined += ", ";
    joined += text;
    rui::copy_field(list, joined);
}

// Forces a terminator into the last byte: a field filled to the brim loses its final character, a
// shorter string is unchanged.
template <size_t N> void seal(char (&field)[N]) {
    field[N - 1] = '\0';
}

// Run on each member record before its strings are read, since `strcmp`, `snprintf` and
// `std::string` would run past a field that has no terminator.
void seal_seat(LobbySeat& s) {
    seal(s.name);
    seal(s.account);
    seal(s.country);
    seal(s.pending);
}

// One table of seats: absolute seats first..end-1, or spectator seats when `spectators`.
struct SeatTable {
    // Becomes the ImGui table id, so it has to differ between the tables of one page.
    const char* id;
    // May be null, in which case no heading is drawn.
    const char* title;
    // The range is half open. With `spectator_base` 8 and a capacity of 4, the spectator table
    // covers rows 8 to 11 and `end` is 12.
    int32_t first;
    int32_t end;
    bool spectators;
};

// What the drawing helpers share during one frame. It refers to the snapshot and the table array
// without owning them, so both must outlive it.
struct PageContext {
    LauncherModel* m;
    NpTable net;
    const LobbySnapshot& s;
    // Null with a count of 0 in the context `draw_lobby` makes; `draw_seats_panel` builds a second
    // context with the real tables, and `table_of` finds rows only through that one.
    const SeatTable* tables;
    int table_count;
};

// Resolves an absolute row to its record in the snapshot. There is no bounds check: `row` must lie
// inside `t`. An empty seat still yields a record, so callers look at `taken` before they trust
// its fields.
const LobbySeat* seat_at(const LobbySnapshot& s, const SeatTable& t, int32_t row, bool* taken) {
    if (t.spectators) {
        const int32_t i = row - s.spectator_base;
        *taken = s.spectator_taken[i] != 0;
        return &s.spectators[i];
    }
    *taken = s.seat_taken[row] != 0;
    return &s.seats[row];
}

char table_letter(const SeatTable& t) {
    return t.spectators ? 'S' : 'P';
}

// One-based number within the table: row 0 is 1 for players, and with `spectator_base` 8 row 9
// becomes 9 - 8 + 1 = 2, shown as S2.
int32_t seat_number(const LobbySnapshot& s, const SeatTable& t, int32_t row) {
    return (t.spectators ? row - s.spectator_base : row) + 1;
}

// Finds the table that holds an absolute row, or null when none does. `drop_seat` depends on the
// null, because `seat_at` would index its arrays with whatever row it is given.
const SeatTable* table_of(const PageContext& c, int32_t row) {
    for (int i = 0; i < c.table_count; ++i)
        if (row >= c.tables[i].first && row < c.tables[i].end) return &c.tables[i];
    return nullptr;
}

// A seat row `from` dropped on row `to`.
void drop_seat(const PageContext& c, int32_t from, int32_t to) {
    // The dragged row was recorded when the drag began and the room can change before the drop, so
    // both rows are looked up again in the current snapshot.
    const SeatTable* from_table = table_of(c, from);
    const SeatTable* to_table = table_of(c, to);
    if (!from_table || !to_table || from == to) return;
    bool from_taken = false, to_taken = false;
    const LobbySeat* source = seat_at(c.s, *from_table, from, &from_taken);
    const LobbySeat* target = seat_at(c.s, *to_table, to, &to_taken);
    // An emptied source seat is nobody's, so a guest's drop of it ends at the `self` test further
    // down.
    const bool self = from_taken && source->self;
    const bool cross = from_table->spectators || to_table->spectators;
    const bool host_may_spectate = c.net.ask(c.net->host_may_spectate) != 0;
    char text[kLauncherStatusLineBytes];
    // The host moves other members directly. The host's own seat takes this path only between
    // players and spectators, and only if the host may spectate; a host dragging P1 to P3 falls
    // through to the self-move below, which asks a seated player for a swap instead of displacing
    // them.
    if (c.s.is_host && c.net->move_member && (!self || (cross && host_may_spectate))) {
        // A non-zero answer means failure here and for the swap and self-move requests below;
        // success shows no message.
        if (c.net.ask(c.net->move_member, from, to, 0) != 0) {
            std::snprintf(text, sizeof(text), "Could not move %s to %c%d.", source->name,
                          table_letter(*to_table), seat_number(c.s, *to_table, to));
            rui::lobby_set_status(c.m, text);
        }
        return;
    }
    // From here on a member can only move themselves; a guest dropping somebody else's row has no
    // effect.
    if (!self) return;
    const bool to_host_row = to_taken && target->host;
    // Two drops would put the host among the spectators: the host dragging their own row there, or
    // a spectator swapping with the host's player seat. Both are refused before any request is
    // sent when the host may not spectate.
    if (cross &&
        ((c.s.is_host && to_table->spectators) || (from_table->spectators && to_host_row)) &&
        !host_may_spectate) {
        rui::lobby_set_status(
            c.m, "This room cannot run the match with the host in the spectator table.");
        return;
    }
    // An occupied target needs its owner's consent, so this sends a swap request and returns
    // quietly; `draw_swap_outcome` shows the answer later. Without swap support the seat is simply
    // reported as taken.
    if (to_taken) {
        if (!c.net->request_swap)
            std::snprintf(text, sizeof(text), "%c%d is taken.", table_letter(*to_table),
                          seat_number(c.s, *to_table, to));
        else if (c.net.ask(c.net->request_swap, to, 0) != 0)
            std::snprintf(text, sizeof(text), "Could not ask %s to swap seats.", target->name);
        else
            return;
        rui::lobby_set_status(c.m, text);
        return;
    }
    // A netplay table without `move_self` and a refused move end in the same message.
    if (!c.net->move_self || c.net.ask(c.net->move_self, to, 0) != 0) {
        std::snprintf(text, sizeof(text), "Could not move to %c%d (seat refused by the host).",
                      table_letter(*to_table), seat_number(c.s, *to_table, to));
        rui::lobby_set_status(c.m, text);
    }
}

// Decides whether a row offers a drag, by the same rights `drop_seat` works with: a host with
// `move_member` may drag any taken row, everyone else only their own, and only if moving or
// swapping exists. Empty rows cannot be dragged.
bool row_draggable(const PageContext& c, const LobbySeat& seat, bool taken) {
    if (!taken) return false;
    if (c.s.is_host && c.net->move_member) return true;
    return seat.self && (c.net->move_self || c.net->request_swap);
}

void draw_handle(const PageContext& c, const SeatTable& t, int32_t row, const LobbySeat& seat,
                 bool taken) {
    const bool draggable = row_draggable(c, seat, taken);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Submitted for fixed rows too, so that the column keeps its size. The hover test and drag
    // source below refer to this item; the lines in between go to the draw list and add no item of
    // their own.
    rui::ui_invisible_button("##member_drag_handle", ImVec2(kHandleWidth, kRowHeight));
    const ImVec2 mid(at.x + kHandleWidth * 0.5f, at.y + kRowHeight * 0.5f);
    const ImU32 line =
        rui::theme_u32(draggable ? rui::lobby_theme().text_muted : rui::lobby_theme().border);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Three strokes at -4, 0 and +4 around the middle, each 14 wide.
    for (int i = -1; i <= 1; ++i) {
        const float y = mid.y + static_cast<float>(i) * kHandleLineGap;
        dl->AddLine(ImVec2(mid.x - kHandleLineHalf, y), ImVec2(mid.x + kHandleLineHalf, y), line,
                    kHandleLineWidth);
    }
    if (!draggable) return;
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceAllowNullID)) {
        // ImGui copies the payload bytes, so passing the address of a parameter is fine. The
        // payload is the absolute row, which lets the target tell players from spectators.
        ImGui::SetDragDropPayload(kSeatPayload, &row, sizeof(row));
        char label[16];
        std::snprintf(label, sizeof(label), "%c%d", table_letter(t), seat_number(c.s, t, row));
        rui::ui_text(label);
        ImGui::SameLine(0.0f, kPreviewGap);
        rui::ui_text(rui::lobby_shown(seat.name).c_str());
        ImGui::SameLine(0.0f, kPreviewGap);
        rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().good), seat.host      ? "Host"
                                                                      : t.spectators ? "Watching"
                                                                                     : "Connected");
        ImGui::EndDragDropSource();
    }
}

// Shows one status by priority: host, spectator, missing mods, missing files, ready. A seat that
// is ready but still lacks files therefore reads "Needs files", not "Connected".
void draw_status_cell(const PageContext& c, const SeatTable& t, const LobbySeat& seat, bool taken) {
    if (!taken) {
        rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted), "Waiting");
        return;
    }
    // Missing mods or files count only when the seat's `mods_use_files` is set; otherwise both
    // counters are ignored.
    const bool needs_mods = seat.mods_use_files && seat.mods_missing > 0;
    const bool needs_files = seat.mods_use_files && seat.files_missing > 0;
    if (seat.host)
        rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().good), "Host");
    else if (t.spectators)
        rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted), "Watching");
    else if (needs_mods)
        rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().warn), "Needs mods");
    else if (needs_files)
        rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().warn), "Needs files");
    else if (seat.ready)
        rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().good), "Connected");
    else
        rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().warn), "Not ready");
    // Refers to whichever status text was drawn last, so no other item may come between the chain
    // above and this test.
    if (!ImGui::IsItemHovered()) return;
    char tip[kLobbyFilesBytes + 32];
    if (!seat.host && !t.spectators && !seat.ready && !needs_mods && !needs_files) {
        rui::ui_tooltip("Has not selected their copy of the game yet.");
    } else if (!seat.host && !t.spectators && needs_files && !needs_mods) {
        std::snprintf(tip, sizeof(tip), "Has to select: %s",
                      lobby_files_labels(c.m, seat.pending).c_str());
        // Only the missing-files case names what is absent. Hosts, ready players and seats that
        // need mods fall through to the BIOS text, which appears only when the seat's BIOS is
        // known.
        rui::ui_tooltip(tip);
    } else if (t.spectators) {
        rui::ui_tooltip("Runs the match in sync. Its controllers do not reach the game.");
    } else if (seat.bios_known) {
        std::snprintf(tip, sizeof(tip), "BIOS: %s%s", seat.openbios ? "OpenBIOS" : "SCPH-1001",
                      seat.bios_dump ? "" : " (no SCPH dump)");
        rui::ui_tooltip(tip);
    }
}

// Draws a working button only when the viewer is the host, the seat is taken by someone other than
// the host and the netplay table has `kick`. Otherwise a dimmed box of the same size explains on
// hover why kicking is not possible.
void draw_kick_cell(const PageContext& c, const SeatTable& t, int32_t row, const LobbySeat& seat,
                    bool taken) {
    const bool mine = c.s.is_host && taken && !seat.host && c.net->kick;
    if (mine) {
        // The label is only an id; the glyph is drawn over the button afterwards. A glyph 20 wide
        // starts (34 - 20) / 2 = 7 from the left edge.
        if (rui::ui_button("##kick", ImVec2(kKickSize, kKickSize))) c.net.tell(c.net->kick, row);
        const ImVec2 a = ImGui::GetItemRectMin();
        const ImVec2 size = ImGui::CalcTextSize(kKickGlyph);
        ImGui::GetWindowDrawList()->AddText(
            ImVec2(a.x + (kKickSize - size.x) * 0.5f, a.y + (kKickSize - size.y) * 0.5f),
            ImGui::GetColorU32(ImGuiCol_Text), kKickGlyph);
        if (ImGui::IsItemHovered()) rui::ui_tooltip("Kick player");
        return;
    }
    const ImVec2 a = ImGui::GetCursorScreenPos();
    // An invisible item rather than plain drawing, because the tooltip needs something that can be
    // hovered.
    rui::ui_invisible_button("##kick_box", ImVec2(kKickSize, kKickSize));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRect(a, ImVec2(a.x + kKickSize, a.y + kKickSize), ImGui::GetColorU32(ImGuiCol_Border),
                ImGui::GetStyle().FrameRounding);
    const ImVec2 size = ImGui::CalcTextSize(kKickGlyph);
    dl->AddText(ImVec2(a.x + (kKickSize - size.x) * 0.5f, a.y + (kKickSize - size.y) * 0.5f),
                ImGui::GetColorU32(ImGuiCol_TextDisabled), kKickGlyph);
    if (!ImGui::IsItemHovered()) return;
    // The order matters: the last text is reached only by a host looking at another member's seat,
    // which leaves a missing `kick` entry as the reason.
    if (!taken)
        rui::ui_tooltip(t.spectators ? "Open seat" : "Open slot");
    else if (!c.s.is_host)
        rui::ui_tooltip("Only the host can kick");
    else if (seat.host)
        rui::ui_tooltip("Cannot kick the host");
    else
        rui::ui_tooltip("Kick unavailable");
}

// The memory-card button beside P2's name: shows whether P2's slot-1 card joins the match, lets
// P2 offer it and the host turn guest cards on or off.
void draw_card_button(const PageContext& c, const LobbySeat& seat) {
    const NpTable& net = c.net;
    // A netplay table without this entry counts as allowing guest cards.
    const bool guests_allowed = !net->guest_cards_allowed || net.ask(net->guest_cards_allowed);
    // All four conditions are needed; `draw_memory_card_note` tests the same ones, so a change
    // here belongs there as well.
    const bool in_use = seat.can_bring_card && seat.has_card && seat.offers_card && guests_allowed;
    const bool own = seat.self != 0;
    // The owner can click whenever they have a card to bring. The host can click on someone else's
    // card only to lift the ban or to stop a card in use; a card that is merely not offered stays
    // the owner's decision.
    const bool clickable = (own && seat.can_bring_card && seat.has_card) ||
                           (c.s.is_host && !own && (!guests_allowed || in_use));
    ImGui::SameLine(0.0f, kCardGap);
    const ImVec2 a = ImGui::GetCursorScreenPos();
    const bool pressed =
        rui::ui_invisible_button("##memcard", ImVec2(kCardButtonWidth, kCardButtonHeight));
    const bool hovered = ImGui::IsItemHovered();
    const LauncherTheme& th = rui::lobby_theme();
    const ImVec2 b(a.x + kCardButtonWidth, a.y + kCardButtonHeight);
    const float radius = kCardRadiusShare * kCardButtonHeight;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // First match wins: a card in use keeps the accent colour under the mouse, and a missing card
    // looks faint only while guest cards are allowed.
    const LauncherColor& edge = in_use                               ? th.accent
                                : (!seat.has_card && guests_allowed) ? th.border
                                : (hovered && clickable)             ? th.text
                                                                     : th.text_muted;
    if (in_use)
        dl->AddRectFilled(
            a, b, rui::theme_u32(th.accent, hovered ? kCardFillHovered : kCardFillIdle), radius);
    const ImU32 line = rui::theme_u32(edge);
    dl->AddRect(a, b, line, radius, 0, kCardLine);
    const float bar_y = a.y + kCardBarShare * kCardButtonHeight;
    dl->AddLine(ImVec2(a.x + radius, bar_y), ImVec2(b.x - radius, bar_y), line, kCardLine);
    const float notch = kCardNotchShare * kCardButtonHeight;
    dl->AddLine(ImVec2(b.x - notch, a.y), ImVec2(b.x, a.y + notch), line, kCardLine);
    if (clickable && hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (pressed && clickable) {
        // Ownership is tested first, so a host who sits in P2 toggles their own offer and not the
        // guest-card permission. For another's card, in use sends 0 and banned sends 1.
        if (own)
            net.tell(net->set_memory_card_offer, seat.has_card ? 1 : 0, seat.offers_card ? 0 : 1);
        else
            net.tell(net->set_guest_cards_allowed, in_use ? 0 : 1);
    }
    if (!hovered) return;
    const std::string name = rui::lobby_shown(seat.name);
    std::string tip;
    if (in_use) {
        tip = "P2's memory card is in: " + name +
              " brings their slot-1 card and it becomes\nslot 2 for everyone this match. The "
              "host's slot-2 card is not used." +
              (clickable ? "\nClick to turn it off." : "");
    } else if (!guests_allowed) {
        tip = std::string("Guest memory cards are turned off by the host \xE2\x80\x94 the match "
                          "uses the\nhost's slot choices only.") +
              (c.s.is_host ? "\nClick to allow P2's card." : "");
    } else if (!seat.can_bring_card) {
        tip = name + "'s launcher cannot bring a memory card (older build).";
    } else if (seat.has_card && own) {
        // By this point guest cards are allowed and the seat can bring one, so a card that is
        // present but not in use can only be one that was not offered.
        tip = "Bring your memory card: your slot-1 card becomes slot 2 for\neveryone this match "
              "(needed for games like Cardhallow where each\nplayer duels from their own card). "
              "Click to turn it on.";
    } else if (seat.has_card) {
        tip = name + " has a memory card but has not offered it. Only " + name +
              " can turn\nthat "
              "on.";
    } else if (own) {
        tip = "No memory card enabled in your slot 1. Enable one on the\ndashboard to bring it to "
              "the match.";
    } else {
        tip = name + " has no slot-1 memory card to bring.";
    }
    rui::ui_tooltip(tip.c_str());
}

// Lowers the cursor from the cell's top by half the spare height: with a text line of 16 that is
// (42 - 16) / 2 = 13. The cursor must still be at the top of the cell when this is called.
void centred_text(const char* text, const ImVec4& colour) {
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (kRowHeight - ImGui::GetTextLineHeight()) * 0.5f);
    rui::ui_text_colored(colour, text);
}

// Draws one row from the snapshot. A drop handled midway does not alter the snapshot, so `seat`
// stays valid and the rest of the row still shows the seating from before the drop.
void draw_seat_row(const PageContext& c, const SeatTable& t, int32_t row) {
    bool taken = false;
    const LobbySeat& seat = *seat_at(c.s, t, row, &taken);
    // Every row uses the same widget names, such as "##kick"; the pushed row number keeps their
    // ids apart.
    ImGui::PushID(row);
    ImGui::TableNextRow(0, kRowHeight);
    ImGui::TableSetColumnIndex(0);
    const ImVec2 row_start = ImGui::GetCursorPos();
    // Spans the whole row so a member can be dropped on any column. The overlap flag lets the
    // handle and buttons drawn on top of it still receive the mouse.
    rui::ui_selectable("##member_row_drop", false,
                       ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap,
                       ImVec2(0.0f, kRowHeight));
    // Has to follow the selectable directly, because ImGui attaches a drop target to the last
    // item.
    if (ImGui::BeginDragDropTarget()) {
        if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload(kSeatPayload))
            if (p->DataSize == sizeof(int32_t))
                drop_seat(c, *static_cast<const int32_t*>(p->Data), row);
        ImGui::EndDragDropTarget();
    }
    // Goes back to the cell's start, so the handle lies over the selectable and not beneath it.
    ImGui::SetCursorPos(row_start);
    draw_handle(c, t, row, seat, taken);

    ImGui::TableSetColumnIndex(1);
    char label[16];
    std::snprintf(label, sizeof(label), "%c%d", table_letter(t), seat_number(c.s, t, row));
    centred_text(label, rui::lobby_col(rui::lobby_theme().text));

    ImGui::TableSetColumnIndex(2);
    if (taken) {
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() +
                             (kRowHeight - ImGui::GetTextLineHeight()) * 0.5f);
        np_draw_country_flag(seat.country);
        rui::ui_text(rui::lobby_shown(seat.name).c_str());
        // The player menu is offered for other members only.
        if (!seat.self) np_player_menu(c.m, seat.account, seat.name, nullptr);
        // Row 1 is P2, the one seat whose card can join the match. Without `set_memory_card_offer`
        // there would be nothing for the button to call.
        if (!t.spectators && row == 1 && is_psx(c.m) && c.net->set_memory_card_offer)
            draw_card_button(c, seat);
    } else {
        centred_text(t.spectators ? "Open seat" : "Open slot",
                     rui::lobby_col(rui::lobby_theme().text_muted));
    }

    ImGui::TableSetColumnIndex(3);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (kRowHeight - ImGui::GetTextLineHeight()) * 0.5f);
    draw_status_cell(c, t, seat, taken);

    ImGui::TableSetColumnIndex(4);
    // The dash stays for empty seats, for the viewer's own seat and for a negative latency, which
    // is no measurement; 0 is shown as "0 ms".
    char latency[24] = "\xE2\x80\x94";
    if (taken && !seat.self && seat.latency_ms >= 0)
        std::snprintf(latency, sizeof(latency), "%d ms", seat.latency_ms);
    centred_text(latency, rui::lobby_col(rui::lobby_theme().text));

    ImGui::TableSetColumnIndex(5);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (kRowHeight - kKickSize) * 0.5f);
    draw_kick_cell(c, t, row, seat, taken);
    ImGui::PopID();
}

// Lays out six columns, five of them fixed at 32 + 40 + 100 + 72 + 56 = 300 together; the name
// column stretches over what remains.
void draw_seat_table(const PageContext& c, const SeatTable& t) {
    if (t.title) rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted), t.title);
    const ImGuiTableFlags flags =
        ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_SizingStretchProp;
    // ImGui allows `EndTable` only after a `BeginTable` that returned true, hence the early
    // return.
    if (!ImGui::BeginTable(t.id, 6, flags)) return;
    ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, kMoveColumn);
    ImGui::TableSetupColumn("Slot", ImGuiTableColumnFlags_WidthFixed, kSlotColumn);
    ImGui::TableSetupColumn(t.spectators ? "Spectator" : "Player",
                            ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Status", ImGuiTableColumnFlags_WidthFixed, kStatusColumn);
    ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, kLatencyColumn);
    ImGui::TableSetupColumn("Kick", ImGuiTableColumnFlags_WidthFixed, kKickColumn);
    rui::ui_table_headers();
    for (int32_t row = t.first; row < t.end; ++row)
        draw_seat_row(c, t, row);
    ImGui::EndTable();
}

// Tells everyone in the room that P2's card takes slot 2, not just whoever hovers the card button.
// It stays hidden unless the card would really be used.
void draw_memory_card_note(const PageContext& c) {
    const LobbySeat& p2 = c.s.seats[1];
    if (c.s.room_size <= 1 || !c.s.seat_taken[1] || !c.net->set_memory_card_offer || !is_psx(c.m) ||
        !p2.can_bring_card || !p2.has_card || !p2.offers_card)
        return;
    if (c.net->guest_cards_allowed && !c.net.ask(c.net->guest_cards_allowed)) return;
    // The fixed words take 72 bytes, so the 96 extra leave room around the name; `snprintf` cuts
    // anything longer.
    char text[rui::kLobbyShownBytes + 96];
    std::snprintf(text, sizeof(text),
                  "P2 (%s) brings their memory card \xE2\x80\x94 it is slot 2 for everyone this "
                  "match.",
                  rui::lobby_shown(p2.name).c_str());
    rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted), text);
}

// Derives the session's BIOS from the seated players; spectators do not count, and with the host
// outside the player seats no note appears.
void draw_bios_note(const PageContext& c) {
    if (!is_psx(c.m)) return;
    bool any = false, host_seated = false, host_open = false, all_dumps = true;
    for (int32_t i = 0; i < c.s.room_size; ++i) {
        if (!c.s.seat_taken[i]) continue;
        const LobbySeat& seat = c.s.seats[i];
        any = true;
        if (seat.host) {
            host_seated = true;
            // A host whose BIOS is unknown is treated as using OpenBIOS.
            host_open = !seat.bios_known || seat.openbios;
        }
        // One seated player without a known dump is enough: if the host picked SCPH1001 and P2 has
        // no dump, the note says the session falls back to OpenBIOS.
        if (!seat.bios_known || !seat.bios_dump) all_dumps = false;
    }
    if (!any || !host_seated) return;
    std::string text;
    ImVec4 colour = rui::lobby_col(rui::lobby_theme().good);
    if (host_open) {
        text = "Host has selected OpenBIOS for this session.";
    } else if (all_dumps) {
        text = "All users agree on proprietary BIOS SCPH1001.bin for this session.";
    } else {
        text = "1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead.";
        colour = rui::lobby_col(rui::lobby_theme().warn);
    }
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    rui::ui_text_wrapped((text + kSaveStateNote).c_str());
    ImGui::PopStyleColor();
}

// A refused swap stays on screen until the player presses OK, while an accepted one is
// acknowledged at once without a message. The countdown below is separate and shows while this
// player is declining requests.
void draw_swap_outcome(const PageContext& c) {
    switch (c.net.ask(c.net->swap_status)) {
    case kSwapDeclined:
        rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().warn),
                             "That player kept their seat.");
        ImGui::SameLine();
        if (rui::ui_button("OK##swapres")) c.net.tell(c.net->ack_swap_status);
        break;
    case kSwapAccepted:
        c.net.tell(c.net->ack_swap_status);
        break;
    case kSwapWaiting:
        rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted),
                             "Waiting for the other player to accept the seat swap\xE2\x80\xA6");
        break;
    default:
        break;
    }
    const double left = rui::lobby_decline_until() - rui::lobby_windows_now();
    if (left > 0.0) {
        char text[64];
        // Adding 1 after the cut keeps the count from showing 0 while time remains: 4.2 seconds
        // read as 5 and 0.3 as 1.
        std::snprintf(text, sizeof(text), "Declining seat requests for another %d s.",
                      static_cast<int>(left) + 1);
        rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted), text);
    }
}

// Builds all tables first and draws them afterwards, because a row dragged out of one table may be
// dropped on any other and `drop_seat` must be able to find both.
void draw_seats_panel(const PageContext& base) {
    LauncherModel* m = base.m;
    const LobbySnapshot& s = base.s;
    rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().link), "PLAYERS");
    ImGui::SameLine(0.0f, 0.0f);
    char seated[48];
    std::snprintf(seated, sizeof(seated), "  %d / %d seated", s.seated, s.room_size);
    rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted), seated);
    if (m->netplay_status[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, rui::lobby_col(rui::lobby_theme().warn));
        rui::ui_text_wrapped(m->netplay_status);
        ImGui::PopStyleColor();
    }
    // Three is the maximum: two consoles plus the spectators.
    SeatTable tables[3];
    int count = 0;
    if (s.linked_consoles) {
        rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().accent), "Corvane lobby");
        ImGui::SameLine(0.0f, 0.0f);
        rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted),
                             " \xE2\x80\x94 two linked consoles, 2 players each");
        tables[count++] = {"lobby_players_a", "Console A \xE2\x80\x94 Players 1 & 2", 0,
                           kConsoleSeats, false};
        tables[count++] = {"lobby_players_b", "Console B \xE2\x80\x94 Players 3 & 4", kConsoleSeats,
                           std::min(s.room_size, 2 * kConsoleSeats), false};
    } else {
        tables[count++] = {"lobby_players", s.spectator_capacity > 0 ? "Players" : nullptr, 0,
                           s.room_size, false};
    }
    if (s.spectator_capacity > 0)
        tables[count++] = {"lobby_spectators", "Spectators", s.spectator_base,
                           s.spectator_base + s.spectator_capacity, true};
    // Points at the local array above, so this context must not be kept beyond the call.
    const PageContext c{m, base.net, s, tables, count};
    for (int i = 0; i < count; ++i) {
        draw_seat_table(c, tables[i]);
        // Index 1 is Console B here, so the hint appears right under its table. Seats 2 and 3 are
        // players 3 and 4.
        if (s.linked_consoles && i == 1) {
            const bool b_empty = s.room_size < 3 || (!s.seat_taken[2] && !s.seat_taken[3]) ||
                                 (s.room_size == 3 && !s.seat_taken[2]);
            if (b_empty)
                rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted),
                                     "Console B is empty \xE2\x80\x94 the match will start as a "
                                     "standard 2-player race.");
        }
    }
    draw_memory_card_note(c);
    if (s.spectator_capacity > 0) {
        for (int i = 0; i < s.spectator_capacity; ++i) {
            if (!s.spectator_taken[i] || !s.spectators[i].host) continue;
            rui::ui_text_wrapped(s.is_host ? "You are hosting from the spectator table: you keep "
                                             "save states and the host controls; your controller "
                                             "is not in the game."
                                           : "The host is spectating and still runs the match.");
            // One host is enough; without the break a second host record would repeat the text.
            break;
        }
    }
    draw_bios_note(c);
    draw_swap_outcome(c);
    if (s.is_host && (base.net->move_member || base.net->kick))
        rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted),
                             s.spectator_capacity > 0
                                 ? "Drag a row to move a player; drag between the tables to move "
                                   "somebody in or out of play."
                                 : "Drag a row to move a player to another seat.");
}

void draw_side_panel(LauncherModel* m, const NpTable& net) {
    // Chat needs all three entries; if just one is missing, the panel shows a notice in its place.
    if (net->chat_send && net->chat_count && net->chat_get) {
        // Input text, stamp and refocus flag belong to the model and are passed by address, so a
        // half-typed message survives from frame to frame. `sizeof` gives the buffer's size only
        // while `lobby_chat_input` is an array.
        draw_chat_panel(m, LobbyChatSlots{net->chat_send, net->chat_count, net->chat_get},
                        ChatPanelTexts{"lobby_chat", "CHAT", nullptr,
                                       "Say hello \xE2\x80\x94 everyone in the room sees this.",
                                       "Message the lobby\xE2\x80\xA6",
                                       "Chat is not available in this room."},
                        ChatPanelState{m->lobby_chat_input, sizeof(m->lobby_chat_input),
                                       &m->lobby_chat_stamp, &m->lobby_chat_refocus});
        return;
    }
    rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().link), "CHAT");
    ImGui::PushStyleColor(ImGuiCol_Text, rui::lobby_col(rui::lobby_theme().text_muted));
    rui::ui_text_wrapped("This build does not have lobby chat.");
    ImGui::PopStyleColor();
}

} // namespace

// Fills `out` from the netplay table in passes: room size, spectator range, members, then the
// lists of who is still missing something. `out` is reset first, so without netplay the caller
// gets an empty snapshot. It also writes to the model, storing the room size in `room_players`.
void np_lobby_snapshot(LauncherModel* m, LobbySnapshot* out) {
    *out = LobbySnapshot{};
    if (!m || !m->netplay_enabled || !m->netplay) return;
    const NpTable net(m->netplay);
    LobbySnapshot& s = *out;
    s.is_host = net.ask(net->is_host) != 0;
    const int32_t members = net.ask(net->member_count);
    int32_t size = net.ask(net->room_size);
    // A size above 1 is remembered; when the netplay table reports less, the remembered size is
    // used, and failing that the limit for the room's kind.
    if (size > 1) {
        m->room_players = size;
    } else {
        size = m->room_players;
        if (size <= 0) size = launcher_model_netplay_room_max_players(m, m->lan_lobby != 0);
    }
    // Clamped because it bounds later loops over `seats`. `size` itself stays unclamped and is
    // used again for the linked-console test.
    s.room_size = std::clamp(size, kMinShownSeats, kLobbyMaxSeats);
    if (net.ask(net->spectators_enabled)) {
        s.spectator_capacity = std::clamp(net.ask(net->spectator_capacity), 0, kLobbyMaxSpectators);
        s.spectator_base = net.ask(net->spectator_base, 0, 0);
        // Player rows start at 0, so a spectator range without a positive base would collide with
        // them; it is dropped altogether.
        if (s.spectator_base <= 0) s.spectator_capacity = 0;
    }
    for (int32_t i = 0; i < members; ++i) {
        LobbySeat seat;
        if (!net.get(net->get_member, i, &seat)) continue;
        seal_seat(seat);
        // A record without a name is stored but leaves its seat open.
        const bool taken = seat.name[0] != '\0';
        if (seat.spectator) {
            // Turns the absolute seat into an index: with base 8, seat 9 is slot 1. Slots outside
            // the capacity are skipped, which keeps the array writes in range.
            const int32_t slot = seat.seat - s.spectator_base;
            if (slot < 0 || slot >= s.spectator_capacity) continue;
            s.spectators[slot] = seat;
            // If two members claim the same seat, the later record wins, together with its taken
            // flag.
            s.spectator_taken[slot] = taken;
        } else if (seat.seat >= 0 && seat.seat < kLobbyMaxSeats) {
            s.seats[seat.seat] = seat;
            s.seat_taken[seat.seat] = taken;
        }
    }
    for (int32_t i = 0; i < s.room_size; ++i) {
        if (!s.seat_taken[i]) continue;
        ++s.seated;
        const LobbySeat& seat = s.seats[i];
        // The host counts as seated but is never listed as someone the room waits for.
        if (seat.host) continue;
        const bool lacks_mods = seat.mods_use_files && seat.mods_missing > 0;
        // Missing mods take precedence over missing files, and such a seat goes only to the
        // waiting list. The viewer's own seat is left out because its files are listed from
        // `lobby_local_missing_files` below. A player who lacks files and is not ready appears in
        // both lists.
        if (seat.mods_use_files && !lacks_mods && !seat.self && seat.files_missing > 0) {
            ++s.files_count;
            std::string item = s.files_labels[0] ? ", " : "";
            item += seat.name;
            item += " (" + lobby_files_labels(m, seat.pending) + ")";
            rui::copy_field(s.files_labels, std::string(s.files_labels) + item);
        }
        if (!seat.ready || lacks_mods) {
            // The counts keep growing even when the name list has been cut to its buffer, so use
            // them and not the text to tell how many are missing.
            ++s.waiting_count;
            append_item(s.waiting_names, seat.name);
        }
    }
    for (const LobbyMissingFile& f : lobby_local_missing_files(m)) {
        ++s.local_missing_count;
        append_item(s.local_missing_names, field_text(f.resource.label));
    }
    s.cannot_launch = !launcher_model_can_launch(m);
    if (size >= kLinkedRoomMinSize) {
        // When the netplay table can name the lobby type and it is the linked one, that settles
        // it; otherwise the room's offer of linked consoles decides.
        if (net->lobby_type && net.ask(net->lobby_type) == kLinkedLobbyType)
            s.linked_consoles = 1;
        else if (net->linked_consoles_offered)
            s.linked_consoles = net.ask(net->linked_consoles_offered) != 0;
    }
}

// Runs the lobby for one frame. State is exchanged with the netplay table first and the snapshot
// is taken after that, so the page shows the results of this frame's exchange.
void draw_lobby(LauncherModel* m, const LauncherTheme*) {
    if (!m->netplay_enabled || !m->netplay) return;
    np_view_size_combo(m);
    const NpTable net(m->netplay);
    // Comes before the questions below, so whatever it updates is already part of their answers.
    net.tell(net->pump);
    np_ingest_last_error(m, m->netplay);
    if (is_psx(m)) {
        // Slot 1 has a card only if it is enabled and its path is not empty. It is reported on
        // every call, so a changed setting reaches the room without further action.
        const bool has_card = m->settings.memcard_enabled[0] != 0 && m->settings.memcard_path[0][0];
        // The -1 stands where the card button passes the player's choice of 0 or 1.
        net.tell(net->set_memory_card_offer, has_card ? 1 : 0, -1);
    }
    net.tell(net->set_can_launch, launcher_model_can_launch(m) ? 1 : 0);
    // Stands before the lobby test, so a match that is ready starts even if the lobby is reported
    // as left in the same frame.
    if (net.ask(net->launch_ready)) np_try_launch(m);
    // The netplay table's answer has priority; the model's flag is only the fallback when the
    // entry does not exist.
    const bool in_lobby = net->in_lobby ? net.ask(net->in_lobby) != 0 : m->in_lobby != 0;
    if (!in_lobby) {
        rui::ui_text_colored(rui::lobby_col(rui::lobby_theme().text_muted),
                             "Leaving lobby\xE2\x80\xA6");
        return;
    }
    LobbySnapshot s;
    np_lobby_snapshot(m, &s);
    const float w = ImGui::GetContentRegionAvail().x;
    const bool wide = w >= kWideLayout;
    // Both child areas get a transparent background. The colour is popped again before
    // `draw_lobby_windows`, so the windows are not affected.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    const PageContext c{m, net, s, nullptr, 0};
    if (wide) {
        ImGui::BeginChild("lobby_seats", ImVec2(w - kSidePanelWidth - kSidePanelGap, 0.0f));
        draw_seats_panel(c);
        ImGui::EndChild();
        ImGui::SameLine(0.0f, kSidePanelGap);
        ImGui::BeginChild("lobby_side", ImVec2(kSidePanelWidth, 0.0f));
    } else {
        rui::fit_child_begin("lobby_seats", w);
        draw_seats_panel(c);
        rui::fit_child_end();
        ImGui::Dummy(ImVec2(0.0f, kNarrowGap - ImGui::GetStyle().ItemSpacing.y));
        // Either branch leaves "lobby_side" open, and the shared `EndChild` below closes it. ImGui
        // requires that call whatever `BeginChild` returned.
        ImGui::BeginChild("lobby_side", ImVec2(w, kNarrowSideHeight));
    }
    draw_side_panel(m, net);
    ImGui::EndChild();
    ImGui::PopStyleColor();
    rui::draw_lobby_windows(m, s);
}

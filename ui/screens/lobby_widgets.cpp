/*
 * Draws the pieces shared by the lobby screens and converts emoji between the form that is sent
 * and the form shown on screen. Received chat lines are terminated and converted before display;
 * typed chat goes the other way, trimmed and restored before it reaches the send slot. Nothing is
 * kept here between frames: inputs, stamps, dialog flags and choices live in the model or in
 * storage the caller passes. Colours come from the shared theme pointer, which must be set before
 * drawing. The player menu attaches to the item drawn last, so the order of calls matters.
 */
#include "screens/lobby_widgets.h"

#include "launcher/launcher_model.h"
#include "launcher_statics.h"
#include "launcher_widgets.h"
#include "lobby/lobby_moderation.h"
#include "menu/launcher_theme.h"
#include "screens/launcher_emoji.h"
#include "screens/lobby_emoji.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The text as the field should show it: restored first, so converted emoji stay converted.
std::string shown_text(const char* text) {
    char restored[kEmojiRestoreSize];
    emoji_restore(text, restored);
    char shown[kEmojiRestoreSize];
    emoji_display(restored, shown, sizeof(shown));
    return shown;
}

constexpr float kFlagGap = 6.0f;
constexpr float kViewSizeWidth = 200.0f;
constexpr size_t kFlagTextBytes = 32;
// A regional indicator is U+1F1E6 + the letter's index: F0 9F 87 A6 + index in UTF-8.
constexpr char kRegionalLead[] = "\xF0\x9F\x87";
// Last byte of the letter A. Z lies 25 further on at 0xBF, still a valid continuation byte, so
// adding the index never carries into the lead bytes.
constexpr unsigned char kRegionalA = 0xA6;
// The system renderer that draws no flags.
constexpr const char* kFlaglessRenderer = "directwrite";

// Compares ranges instead of asking the C library, so the locale has no say and a byte above 0x7F
// fails whether char is signed or not.
bool ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char upper(char c) {
    return c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The flag sheet is asked first; a renderer counts only if it is present and is not the one named
// above. False sends the caller to the bracketed letters.
bool flag_drawable(char first, char second) {
    if (recomp_emoji_flags_has(first, second)) return true;
    return recomp_emoji_backend_available() &&
           std::strcmp(recomp_emoji_backend_name(), kFlaglessRenderer) != 0;
}

} // namespace

// Converts the whole buffer on an edit, then finds the new cursor by converting the text before
// the old one separately: if the 10 bytes ahead of it become 7, the cursor goes to 7. That has to
// be worked out before DeleteChars empties the buffer.
int emoji_input_callback(ImGuiInputTextCallbackData* data) {
    if (!data || !data->Buf) return 0;
    const std::string shown = shown_text(data->Buf);
    // An edit that changes nothing leaves buffer and selection untouched. The size test keeps room
    // for the terminator: a 16-byte buffer takes 15 bytes at most.
    if (shown == data->Buf || shown.size() >= static_cast<size_t>(data->BufSize)) return 0;
    const int cursor = std::clamp(
        data->CursorPos, 0, std::min(data->BufTextLen, static_cast<int>(kEmojiRestoreSize) - 1));
    const std::string head(data->Buf, static_cast<size_t>(cursor));
    const int new_cursor = static_cast<int>(shown_text(head.c_str()).size());
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, shown.c_str());
    // Deleting and inserting move the cursor, so it is placed last; equal selection ends mean
    // nothing stays selected.
    data->CursorPos = new_cursor;
    data->SelectionStart = new_cursor;
    data->SelectionEnd = new_cursor;
    return 0;
}

void np_draw_country_flag(const char* code) {
    // The tests run left to right and stop at the first failure, so a code of zero or one letter
    // is not read past its terminator. Nothing is drawn then, and no SameLine is issued either.
    if (!code || !ascii_letter(code[0]) || !ascii_letter(code[1]) || code[2] != '\0') return;
    const char letters[] = {upper(code[0]), upper(code[1]), '\0'};
    if (flag_drawable(letters[0], letters[1])) {
        std::string pair;
        // For "FR", F has index 5 and gives 0xAB, R has index 17 and gives 0xB7; with the lead
        // bytes the pair is 8 bytes long.
        for (const char letter : {letters[0], letters[1]}) {
            pair += kRegionalLead;
            pair += static_cast<char>(kRegionalA + (letter - 'A'));
        }
        char shown[kFlagTextBytes];
        emoji_display(pair.c_str(), shown, sizeof(shown));
        rui::ui_text(shown);
        if (ImGui::IsItemHovered()) rui::ui_tooltip(letters);
    } else {
        char bracketed[sizeof("[XY]")];
        std::snprintf(bracketed, sizeof(bracketed), "[%s]", letters);
        rui::ui_text_colored(rui::theme_color(rui::g_th->text_muted), bracketed);
    }
    // Leaves the cursor on this line, so the caller is expected to draw the name next.
    ImGui::SameLine(0.0f, kFlagGap);
}

namespace {

constexpr float kChatLogMin = 80.0f;
constexpr float kChatLogReserve = 10.0f;
constexpr float kChatSendWidth = 72.0f;
constexpr float kChatSendGap = 8.0f;
constexpr float kChatInputReserve = 80.0f;
constexpr float kChatNameGap = 6.0f;
constexpr size_t kChatNameBytes = 128;
constexpr size_t kChatTextBytes = 640;
constexpr size_t kMenuNameBytes = 96;
constexpr size_t kModerationIdBytes = 40;
// The browse_mode value in which the player menu may open.
constexpr int32_t kBrowseOnline = 2;
// The levels exchanged with the moderation store. Blocking includes ignoring, so a player has one
// level and not two flags.
constexpr int kLevelNone = 0;
constexpr int kLevelIgnored = 1;
constexpr int kLevelBlocked = 2;
constexpr float kCardHeight = 150.0f;
constexpr float kCardRadius = 10.0f;
constexpr float kCardTextX = 20.0f;
constexpr float kCardTitleY = 18.0f;
constexpr float kCardBodyY = 50.0f;
constexpr float kCardWrapInset = 48.0f;
constexpr float kCardAfter = 14.0f;
constexpr float kCardBorderHot = 2.0f;
constexpr float kCardBorderIdle = 1.0f;

// Terminates a field the back end filled, giving up its last byte, so it can be passed on as a C
// string.
template <size_t N> void seal(char (&field)[N]) {
    field[N - 1] = '\0';
}

ImVec4 themed(const LauncherColor& c) {
    return rui::theme_color(c);
}

// Sends what is typed, if anything is left after trimming. The slot answers 0 for success; on
// another answer the failure text goes to the status line and the input keeps its text, so the
// player can try again.
void send_chat(LauncherModel* m, const LobbyChatSlots& slots, const ChatPanelTexts& texts,
               const ChatPanelState& state) {
    const std::string text = chat_text_to_send(state.input);
    if (text.empty()) return;
    const auto send = reinterpret_cast<int32_t (*)(void*, const char*)>(slots.send);
    if (send(m->netplay->back_end_data, text.c_str()) != 0) {
        std::snprintf(m->netplay_status, sizeof(m->netplay_status), "%s", texts.failure);
        return;
    }
    state.input[0] = '\0';
}

} // namespace

// Trims spaces but not tabs or other blanks. In "  hi  " the first non-space is at 2 and the last
// at 3, so 2 characters remain. Null and all-space input give the empty text.
std::string chat_text_to_send(const char* input) {
    std::string text = input ? input : "";
    const size_t begin = text.find_first_not_of(' ');
    if (begin == std::string::npos) return {};
    text = text.substr(begin, text.find_last_not_of(' ') - begin + 1);
    char restored[kEmojiRestoreSize];
    emoji_restore(text.c_str(), restored);
    return restored;
}

// Draws title, log and input from top to bottom. The model must have a back end, and the count and
// get slots must be set, as both are called here without a test.
void draw_chat_panel(LauncherModel* m, const LobbyChatSlots& slots, const ChatPanelTexts& texts,
                     const ChatPanelState& state) {
    const LauncherTheme& th = *rui::g_th;
    void* data = m->netplay->back_end_data;
    ImGui::PushID(texts.id);
    rui::ui_text_colored(themed(th.link), texts.title);
    if (texts.subtitle) {
        ImGui::PushStyleColor(ImGuiCol_Text, themed(th.text_muted));
        rui::ui_text_wrapped(texts.subtitle);
        ImGui::PopStyleColor();
    }
    // The log takes what the input row leaves: of 300 pixels with a 20-pixel frame it gets 270.
    // With 60 pixels the rest would be 30, so the minimum of 80 applies.
    const float log_h = std::max(kChatLogMin, ImGui::GetContentRegionAvail().y -
                                                  ImGui::GetFrameHeight() - kChatLogReserve);
    ImGui::BeginChild("##chat_log", ImVec2(0.0f, log_h), true);
    const int32_t count = reinterpret_cast<int32_t (*)(void*)>(slots.count)(data);
    const auto get = reinterpret_cast<int32_t (*)(void*, int32_t, LobbyChatLine*)>(slots.get);
    bool any = false;
    uint32_t last_stamp = *state.stamp;
    for (int32_t i = 0; i < count; ++i) {
        LobbyChatLine line{};
        if (!get(data, i, &line)) continue;
        seal(line.sender);
        seal(line.message_id);
        seal(line.sender_account);
        seal(line.text);
        // Set before the ignore test below, as is the stamp, so a chat holding nothing but ignored
        // lines does not claim to be empty.
        any = true;
        last_stamp = line.stamp;
        char text[kChatTextBytes];
        emoji_display(line.text, text, sizeof(text));
        if (line.system) {
            rui::ui_text_colored(themed(th.text_muted), text);
            continue;
        }
        // System lines were drawn above and own lines are exempt; the test covers other players'
        // lines alone.
        if (!line.own && recomp_moderation_is_ignored(line.sender_account)) continue;
        // The player menu uses one fixed popup id, so the line index is what keeps the menus of
        // different lines apart. The skips above come before the push, which keeps push and pop
        // balanced.
        ImGui::PushID(i);
        char name[kChatNameBytes];
        emoji_display(line.sender[0] ? line.sender : "?", name, sizeof(name));
        rui::ui_text_colored(themed(line.own ? th.good : th.accent), name);
        // Must directly follow the name, because the right-click belongs to the last item drawn.
        // It gets the sender as received, not the converted form.
        if (!line.own) np_player_menu(m, line.sender_account, line.sender, line.message_id);
        ImGui::SameLine(0.0f, kChatNameGap);
        ImGui::PushTextWrapPos(0.0f);
        rui::ui_text(text);
        ImGui::PopTextWrapPos();
        ImGui::PopID();
    }
    if (!any && texts.empty) rui::ui_text_colored(themed(th.text_muted), texts.empty);
    // Runs after the lines are laid out, so the cursor is at the end of the log and scrolling
    // there shows the newest line. While the stamp is unchanged the player can scroll back
    // undisturbed.
    if (last_stamp != *state.stamp) {
        ImGui::SetScrollHereY(1.0f);
        *state.stamp = last_stamp;
    }
    ImGui::EndChild();
    // Focus goes to the next item drawn, so this must stand right before the input. Enter takes
    // the focus away from the field, and the flag brings it back one frame later; a click on
    // "Send" does not set it.
    if (*state.refocus) {
        ImGui::SetKeyboardFocusHere();
        *state.refocus = 0;
    }
    // The 80 pixels held back are the button's 72 and the gap of 8.
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - kChatInputReserve);
    const bool entered =
        rui::ui_input_text("##chat_edit", state.input, state.input_size,
                           ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit,
                           emoji_input_callback, texts.hint);
    if (entered) *state.refocus = 1;
    ImGui::SameLine(0.0f, kChatSendGap);
    const bool clicked = rui::ui_button("Send", ImVec2(kChatSendWidth, 0.0f));
    if (entered || clicked) send_chat(m, slots, texts, state);
    ImGui::PopID();
}

void np_player_menu(LauncherModel* m, const char* account, const char* name,
                    const char* message_id) {
    if (m->browse_mode != kBrowseOnline) return;
    if (!ImGui::BeginPopupContextItem("##player_menu")) return;
    const LauncherTheme& th = *rui::g_th;
    char shown[kMenuNameBytes];
    emoji_display(name && name[0] ? name : "Player", shown, sizeof(shown));
    rui::ui_text_colored(themed(th.text_muted), shown);
    ImGui::Separator();
    // Reads at most 39 characters of the account, so an unterminated field is not overrun. An
    // empty id means there is nothing to store a level under.
    const std::string id =
        account ? std::string(account, strnlen(account, kModerationIdBytes - 1)) : std::string();
    if (id.empty()) {
        rui::ui_text_colored(themed(th.text_muted), "Signed-out players cannot be ignored:");
        rui::ui_text_colored(themed(th.text_muted), "there is no account to remember.");
        ImGui::EndPopup();
        return;
    }
    const int level = recomp_moderation_level(id.c_str());
    const std::string label = name ? std::string(name, strnlen(name, kMenuNameBytes - 1)) : "";
    // Ticked for ignored and blocked players alike, but disabled for blocked ones: their level can
    // be changed through the block item alone.
    if (ImGui::MenuItem("Ignore Player", nullptr, level != kLevelNone, level != kLevelBlocked))
        recomp_moderation_set(id.c_str(), label.c_str(),
                              level == kLevelNone ? kLevelIgnored : kLevelNone);
    rui::text_recorder_note("Ignore Player", true);
    // The item is disabled for a blocked player, and without this flag the hover text giving the
    // reason would not appear.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        rui::ui_tooltip(level == kLevelBlocked ? "Already blocked, which includes this"
                                               : "Hide their chat. They can still be in your "
                                                 "lobby.");
    // Blocking replaces an ignore, and unblocking goes to no level at all, not back to ignored.
    if (ImGui::MenuItem("Block Player", nullptr, level == kLevelBlocked))
        recomp_moderation_set(id.c_str(), label.c_str(),
                              level == kLevelBlocked ? kLevelNone : kLevelBlocked);
    rui::text_recorder_note("Block Player", true);
    if (ImGui::IsItemHovered())
        rui::ui_tooltip("Hide their chat, hide them from the lists, and ask the matchmaker not "
                        "to pair you.");
    if (message_id && message_id[0] && m->netplay->report_message) {
        ImGui::Separator();
        if (rui::ui_menu_item("Report Message...")) {
            // Fills the report dialog's fields and opens it. Reason, note and status are cleared
            // so nothing from an earlier report carries over.
            std::snprintf(m->report_message_id, sizeof(m->report_message_id), "%.39s", message_id);
            std::snprintf(m->report_sender, sizeof(m->report_sender), "%.63s",
                          label.empty() ? "Player" : label.c_str());
            m->report_reason = 0;
            m->report_note[0] = '\0';
            m->report_status[0] = '\0';
            m->report_dialog_open = 1;
        }
        if (ImGui::IsItemHovered())
            rui::ui_tooltip("Send this line to the server's moderation queue. The server records "
                            "what IT relayed, not text from here.");
    }
    ImGui::Separator();
    if (rui::ui_menu_item("Moderation list...")) m->moderation_dialog_open = 1;
    ImGui::EndPopup();
}

void np_view_size_combo(LauncherModel* m) {
    if (!m->netplay_view_sizes || m->netplay_view_size_count <= 1) return;
    const int32_t count = m->netplay_view_size_count;
    // Clamped for display; the model's value is written when a size is picked. With 3 sizes a
    // stored 7 shows the label at index 2.
    const int32_t chosen = std::clamp(m->netplay_view_size, 0, count - 1);
    const char* shown = m->netplay_view_sizes[chosen] ? m->netplay_view_sizes[chosen] : "";
    ImGui::SetNextItemWidth(kViewSizeWidth);
    // The host's labels are drawn as data, never read as formats or ids.
    const bool open = rui::ui_combo_begin("Your display##netplay_view", "");
    if (ImGui::IsItemHovered())
        rui::ui_tooltip("Only changes your view. Other players can use a different size.");
    const ImVec2 a = ImGui::GetItemRectMin();
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::GetWindowDrawList()->AddText(
        ImVec2(a.x + style.FramePadding.x, a.y + style.FramePadding.y),
        ImGui::GetColorU32(ImGuiCol_Text), shown);
    rui::text_recorder_note(shown, false);
    if (open) {
        for (int32_t i = 0; i < count; ++i) {
            const char* label = m->netplay_view_sizes[i];
            // The index gives two equal or empty labels separate ids.
            ImGui::PushID(i);
            if (rui::ui_data_selectable(label ? label : "", i == chosen)) m->netplay_view_size = i;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::Spacing();
}

// An invisible button claims the card's area first, since its hover state decides the colours.
// Background, border and texts are then painted over it at positions counted from the top left
// corner, which is read before the button moves the cursor.
bool np_mode_card(const char* id, const char* title, const char* text, float width,
                  bool highlighted) {
    const LauncherTheme& th = *rui::g_th;
    ImGui::PushID(id);
    const ImVec2 a = ImGui::GetCursorScreenPos();
    const bool pressed = rui::ui_invisible_button("##card", ImVec2(width, kCardHeight));
    const bool hot = ImGui::IsItemHovered() || ImGui::IsItemFocused();
    const ImVec2 b(a.x + width, a.y + kCardHeight);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(a, b, rui::theme_u32(hot ? th.panel_raised : th.panel), kCardRadius);
    const LauncherColor& edge = hot ? (highlighted ? th.accent : th.focus) : th.border;
    dl->AddRect(a, b, rui::theme_u32(edge), kCardRadius, 0, hot ? kCardBorderHot : kCardBorderIdle);
    ImGui::SetCursorScreenPos(ImVec2(a.x + kCardTextX, a.y + kCardTitleY));
    rui::ui_text_colored(themed(highlighted ? th.link : th.text), title);
    ImGui::SetCursorScreenPos(ImVec2(a.x + kCardTextX, a.y + kCardBodyY));
    ImGui::PushStyleColor(ImGuiCol_Text, themed(th.text_muted));
    rui::ui_text_wrapped(text, width - kCardWrapInset);
    ImGui::PopStyleColor();
    // Placing the text moved the cursor into the card; this puts it 164 pixels below the card's
    // top, its height plus the gap, ready for the next card.
    ImGui::SetCursorScreenPos(ImVec2(a.x, b.y + kCardAfter));
    ImGui::PopID();
    return pressed;
}

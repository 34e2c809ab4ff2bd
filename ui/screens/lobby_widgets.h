// The lobby screens' shared widgets: the live emoji conversion of text fields, the country flag
// beside a player's name, the chat panel, the player menu and the mode cards.
#pragma once

#include "launcher/launcher_netplay_callbacks.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct ImGuiInputTextCallbackData;

// An input field's edit callback (ImGuiInputTextFlags_CallbackEdit): emoji typed or pasted into
// the field become their sprite characters at once, and the cursor stays behind the same text.
// A field whose converted text would not fit is left alone.
int emoji_input_callback(ImGuiInputTextCallbackData* data);

// A country flag for a two-letter code (either case; anything else draws nothing): the flag's
// sprite when the flag sheet has it, with the letters as hover text, else "[XY]" in the dim
// colour. The cursor stays on the line, 6 pixels on.
void np_draw_country_flag(const char* code);

struct LauncherModel;

// One chat's three slots of the back end's table (the lobby's or the server's).
struct LobbyChatSlots {
    LauncherNetplaySlot send;
    LauncherNetplaySlot count;
    LauncherNetplaySlot get;
};
struct ChatPanelTexts {
    const char* id;
    const char* title;
    const char* subtitle; // drawn dim under the title; null for none
    const char* empty;    // shown while the chat has no lines; null for nothing
    const char* hint;
    const char* failure; // the status line after a refused send
};
// What the caller keeps for one chat: its input, the stamp of the last line seen and whether the
// input takes the keyboard focus on the next frame.
struct ChatPanelState {
    char* input;
    size_t input_size;
    uint32_t* stamp;
    uint8_t* refocus;
};

// A chat: its log (scrolled to the end whenever a new line arrives) and an input with "Send".
void draw_chat_panel(LauncherModel* model, const LobbyChatSlots& slots, const ChatPanelTexts& texts,
                     const ChatPanelState& state);
// The input text as it is sent: without leading and trailing spaces, emoji restored; empty for
// nothing to send.
std::string chat_text_to_send(const char* input);
// The ignore, block and report menu of the player drawn just before, opened by a right-click in
// online browsing. `message_id` is null outside a chat line.
void np_player_menu(LauncherModel* model, const char* account, const char* name,
                    const char* message_id);
// The player's own display size for the match, when the host offers more than one: a combo over the
// host's labels editing the model's choice.
void np_view_size_combo(LauncherModel* model);
// A clickable card `width` x 150 with a title and a wrapped text; true when pressed.
bool np_mode_card(const char* id, const char* title, const char* text, float width,
                  bool highlighted);

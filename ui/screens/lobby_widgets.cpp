#include "screens/lobby_widgets.h"

#include "launcher_statics.h"
#include "launcher_widgets.h"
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
constexpr size_t kFlagTextBytes = 32;
// A regional indicator is U+1F1E6 + the letter's index: F0 9F 87 A6 + index in UTF-8.
constexpr char kRegionalLead[] = "\xF0\x9F\x87";
constexpr unsigned char kRegionalA = 0xA6;
// The system renderer that draws no flags.
constexpr const char* kFlaglessRenderer = "directwrite";

bool ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char upper(char c) {
    return c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool flag_drawable(char first, char second) {
    if (recomp_emoji_flags_has(first, second)) return true;
    return recomp_emoji_backend_available() &&
           std::strcmp(recomp_emoji_backend_name(), kFlaglessRenderer) != 0;
}

} // namespace

int emoji_input_callback(ImGuiInputTextCallbackData* data) {
    if (!data || !data->Buf) return 0;
    const std::string shown = shown_text(data->Buf);
    if (shown == data->Buf || shown.size() >= static_cast<size_t>(data->BufSize)) return 0;
    const int cursor = std::clamp(
        data->CursorPos, 0, std::min(data->BufTextLen, static_cast<int>(kEmojiRestoreSize) - 1));
    const std::string head(data->Buf, static_cast<size_t>(cursor));
    const int new_cursor = static_cast<int>(shown_text(head.c_str()).size());
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, shown.c_str());
    data->CursorPos = new_cursor;
    data->SelectionStart = new_cursor;
    data->SelectionEnd = new_cursor;
    return 0;
}

void np_draw_country_flag(const char* code) {
    if (!code || !ascii_letter(code[0]) || !ascii_letter(code[1]) || code[2] != '\0') return;
    const char letters[] = {upper(code[0]), upper(code[1]), '\0'};
    if (flag_drawable(letters[0], letters[1])) {
        std::string pair;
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
    ImGui::SameLine(0.0f, kFlagGap);
}

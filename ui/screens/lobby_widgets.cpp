#include "screens/lobby_widgets.h"

#include "screens/lobby_emoji.h"

#include <imgui.h>

#include <algorithm>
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

// The lobby screens' shared widgets: for now the live emoji conversion of text fields.
#pragma once

struct ImGuiInputTextCallbackData;

// An input field's edit callback (ImGuiInputTextFlags_CallbackEdit): emoji typed or pasted into
// the field become their sprite characters at once, and the cursor stays behind the same text.
// A field whose converted text would not fit is left alone.
int emoji_input_callback(ImGuiInputTextCallbackData* data);

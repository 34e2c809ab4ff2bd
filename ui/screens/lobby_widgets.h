// The lobby screens' shared widgets: the live emoji conversion of text fields and the country flag
// beside a player's name.
#pragma once

struct ImGuiInputTextCallbackData;

// An input field's edit callback (ImGuiInputTextFlags_CallbackEdit): emoji typed or pasted into
// the field become their sprite characters at once, and the cursor stays behind the same text.
// A field whose converted text would not fit is left alone.
int emoji_input_callback(ImGuiInputTextCallbackData* data);

// A country flag for a two-letter code (either case; anything else draws nothing): the flag's
// sprite when the flag sheet has it, with the letters as hover text, else "[XY]" in the dim
// colour. The cursor stays on the line, 6 pixels on.
void np_draw_country_flag(const char* code);

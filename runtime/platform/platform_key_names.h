// The one rule for the key names of the keyboard binds files, shared by the game, which reads
// keybinds.ini at start, and by the launcher, which edits it: SDL's scancode names, "None", the
// mouse buttons "Mouse1" to "Mouse5" and a few aliases. Codes are SDL scancodes 1..511, 0 for
// unbound and 513..517 for the mouse buttons.
#pragma once

#include <cstdint>

inline constexpr int32_t kKeyCodeMouseFirst = 513;
inline constexpr int32_t kKeyCodeMouseLast = 517;
inline constexpr int32_t kKeyCodeScancodeLast = 511;

// The code a name binds: SDL's scancode when SDL knows the name, else an alias (compared without
// case over the first 31 characters); 0 for an empty, "None" or unknown name.
int32_t psx_kb_name_to_scancode(const char* name);
// The text the files hold for a code: "None" for 0 and for codes SDL has no name for, "Mouse1" to
// "Mouse5" for the mouse buttons, else SDL's scancode name. The text stays valid until the next
// call.
const char* psx_kb_scancode_to_name(int32_t code);

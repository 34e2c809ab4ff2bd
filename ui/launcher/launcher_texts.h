// The launcher's interface language: English texts looked up in a Portuguese ("pt") or an Italian
// ("it") table when that language is set; any other code, or a text without a row, stays English.
#pragma once

#include <string>

// The program file this build makes, for the texts that tell the player which program is open.
inline constexpr const char* kLauncherProgramName = "marrowline";

// Stores the language code (null: "en"), cut to 15 characters.
void launcher_i18n_set_language(const char* code);
// The current code ("en" until set).
const char* launcher_i18n_language();
// The text in the current language; "" for null.
const char* launcher_i18n_text(const char* english);
// `portuguese` when the language is exactly "pt", else `english`.
const char* launcher_i18n_pair(const char* english, const char* portuguese);
// `text` (null: "") with every "{program}" replaced by the program's name.
std::string launcher_with_program_name(const char* text);

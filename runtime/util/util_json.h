// The one JSON string writer for texts a report or a reply echoes.
#pragma once

#include <string>

// `text` as a quoted JSON string: quote and backslash get a backslash, control characters
// become \u00XX (upper-case hexadecimal).
std::string json_quote(const std::string& text);

// Outside bytes shown in a message: control bytes as \xNN, so that a NUL cannot cut the message
// short on its way through C strings and a line break cannot split it.
#pragma once

#include <string>
#include <string_view>

std::string util_escape_controls(std::string_view text);

/*
 * Gives the text of an optional string, with unset and empty both read as null.
 */
#include "psx/trace/debug_env.h"

const char* debug_env_nonempty(const std::optional<std::string>& text) {
    return text && !text->empty() ? text->c_str() : nullptr;
}

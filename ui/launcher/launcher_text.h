// Small text and file helpers the launcher model's operations share.
#pragma once

#include <cstddef>
#include <cstdio>

// Copies `text` (null as empty) into `out`, cut to `cap` - 1 bytes and always terminated.
inline void lm_copy_text(char* out, size_t cap, const char* text) {
    std::snprintf(out, cap, "%s", text ? text : "");
}

// Non-null and non-empty.
inline bool lm_given(const char* text) {
    return text && text[0];
}

// A non-empty path that opens for reading.
inline bool lm_file_opens(const char* path) {
    if (!lm_given(path)) return false;
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

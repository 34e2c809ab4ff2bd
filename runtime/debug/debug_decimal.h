// Decimal arguments of the debug commands, read in one of two forms.
#pragma once

enum class DebugDecimalForm {
    // Blanks, double quotes and colons after the key are skipped; the value counts only when it
    // then begins with a digit, a point or a minus sign (so "0.5" in quotes reads as 0.5).
    lenient_key,
    // Read from the text right after the first colon that follows the key, leading blanks
    // skipped; a text that does not begin a number (a quoted value too) reads as 0.
    after_colon,
};

// True with the value in *out when the quoted key is in the line and, in the lenient form, its
// value begins a number.
bool debug_json_decimal(const char* line, const char* key, DebugDecimalForm form, double* out);

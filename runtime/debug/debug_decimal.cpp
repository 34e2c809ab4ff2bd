/*
 * Finds a quoted key by plain text search, not by parsing the JSON, and converts the text after it
 * with strtod.
 */
#include "debug/debug_decimal.h"

#include <cstdlib>
#include <cstring>
#include <string>

bool debug_json_decimal(const char* line, const char* key, DebugDecimalForm form, double* out) {
    if (line == nullptr || key == nullptr) return false;
    const std::string quoted = std::string("\"") + key + "\"";
    const char* p = std::strstr(line, quoted.c_str());
    if (p == nullptr) return false;
    p += quoted.size();
    if (form == DebugDecimalForm::lenient_key) {
        while (*p == ' ' || *p == '\t' || *p == '"' || *p == ':')
            ++p;
        // The terminating null fails this test too, so a bare key returns false and leaves *out
        // untouched.
        if (!(*p >= '0' && *p <= '9') && *p != '.' && *p != '-') return false;
    } else {
        p = std::strchr(p, ':');
        if (p == nullptr) return false;
        ++p;
        while (*p == ' ' || *p == '\t')
            ++p;
    }
    *out = std::strtod(p, nullptr);
    return true;
}

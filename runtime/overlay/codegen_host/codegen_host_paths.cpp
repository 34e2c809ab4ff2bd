/*
 * Splits, joins and tests paths and reads or escapes small texts for the rest of the
 * code-generation host, without any shared state. Both "/" and "\\" count as separators when a
 * path is taken apart, but joining adds "/".
 */
#include "overlay/codegen_host/codegen_host_paths.h"

#include <cstdio>
#include <sys/stat.h>

namespace {

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

} // namespace

// "/a/b//" loses its trailing separators, then "b", then the separator before it, which gives
// "/a". "/a" runs down to nothing and yields "/", while "a" yields ".".
std::string codegen_parent_folder(const std::string& path) {
    size_t end = path.size();
    while (end > 0 && is_separator(path[end - 1]))
        --end;
    while (end > 0 && !is_separator(path[end - 1]))
        --end;
    while (end > 0 && is_separator(path[end - 1]))
        --end;
    if (end == 0) {
        // A path that started at the root keeps it.
        return !path.empty() && is_separator(path[0]) ? path.substr(0, 1) : ".";
    }
    return path.substr(0, end);
}

bool codegen_join_path(std::string& out, size_t size, const std::string& folder,
                       const std::string& name) {
    std::string joined = folder;
    if (!folder.empty() && !is_separator(folder.back())) joined += '/';
    joined += name;
    // The extra byte is the terminating NUL: a limit of 1100 accepts at most 1099 characters. On
    // failure out keeps its previous value.
    if (joined.size() + 1 > size) return false;
    out = std::move(joined);
    return true;
}

std::string codegen_last_component(const std::string& path) {
    size_t end = path.size();
    while (end > 0 && is_separator(path[end - 1]))
        --end;
    size_t begin = end;
    while (begin > 0 && !is_separator(path[begin - 1]))
        --begin;
    return path.substr(begin, end - begin);
}

bool codegen_is_file(const std::string& path) {
    struct stat st {};
    // Anything that exists and is not a directory counts, devices and pipes included; stat follows
    // symbolic links, so a dangling link does not count.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool codegen_is_dir(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string codegen_json_str(const char* text) {
    constexpr unsigned char kFirstPrintable = 0x20;
    std::string out = "\"";
    for (const char* p = text ? text : ""; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += *p;
        } else if (c < kFirstPrintable) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += *p;
        }
    }
    out += '"';
    return out;
}

std::string codegen_trim_right(const std::string& text) {
    size_t end = text.size();
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r' ||
                       text[end - 1] == '\n'))
        --end;
    return text.substr(0, end);
}

bool codegen_read_first_line(const std::string& path, size_t limit, std::string& out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    out.clear();
    int c = 0;
    while ((c = std::fgetc(f)) != EOF && c != '\n') {
        if (c == '\r') continue;
        // Characters past the limit are read and dropped, so the line is cut without an error. An
        // empty file gives an empty line and true.
        if (out.size() < limit) out += static_cast<char>(c);
    }
    std::fclose(f);
    return true;
}

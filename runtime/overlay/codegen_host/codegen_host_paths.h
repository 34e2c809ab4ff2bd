// Path and text helpers of the code-generation host. Paths that do not fit their limit make the
// step that forms them fail: they are never used truncated.
#pragma once

#include <cstddef>
#include <string>

// The limits callers rely on (bytes, terminating NUL included).
constexpr size_t kCodegenRootBytes = 1024;
constexpr size_t kCodegenPathBytes = 1100;
constexpr size_t kCodegenToolchainBytes = 1400;

// The folder that holds `path`: trailing separators dropped, then the last component and the
// separators before it; "." when nothing is left.
std::string codegen_parent_folder(const std::string& path);
// folder + "/" + name (no "/" when folder is empty or already ends in one); false when the
// result does not fit `size` bytes.
bool codegen_join_path(std::string& out, size_t size, const std::string& folder,
                       const std::string& name);
// The last path component, trailing separators ignored.
std::string codegen_last_component(const std::string& path);
bool codegen_is_file(const std::string& path);
bool codegen_is_dir(const std::string& path);
// `text` as a JSON string: quotes, backslashes and control characters escaped; null is "".
std::string codegen_json_str(const char* text);
// Text after trailing spaces, tabs, CR and LF are removed.
std::string codegen_trim_right(const std::string& text);
// The first line of a file (CR and LF dropped), at most `limit` characters; false when the file
// cannot be read.
bool codegen_read_first_line(const std::string& path, size_t limit, std::string& out);

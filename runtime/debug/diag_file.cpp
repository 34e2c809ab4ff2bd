#include "debug/diag_file.h"

#include <cstring>
#include <string>

namespace {

constexpr size_t DIAG_NAME_MAX = 255;

std::string s_folder;

} // namespace

bool diag_file_name_ok(const char* name) {
    if (name == nullptr) return false;
    size_t n = std::strlen(name);
    if (n == 0 || n > DIAG_NAME_MAX) return false;
    if (std::strchr(name, '/') != nullptr || std::strchr(name, '\\') != nullptr) return false;
    return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

std::FILE* diag_file_create(const char* name) {
    if (!diag_file_name_ok(name)) return nullptr;
    if (s_folder.empty()) return std::fopen(name, "w");
    const std::string path = s_folder + "/" + name;
    return std::fopen(path.c_str(), "w");
}

void diag_file_set_folder(const char* folder) {
    s_folder = folder != nullptr ? folder : "";
}

const char* diag_file_folder() {
    return s_folder.c_str();
}

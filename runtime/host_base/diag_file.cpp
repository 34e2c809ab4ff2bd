/*
 * Checks bare file names, places them in one shared folder and writes dumps there, either directly
 * or through a temporary file renamed over the target. The folder and the temporary serial are
 * plain globals without a lock, so calls must not overlap across threads.
 */
#include "host_base/diag_file.h"

#include "platform/platform_fs.h"

#include <cstring>
#include <string>

namespace {

constexpr size_t DIAG_NAME_MAX = 255;

// Exclusive creation fails on a leftover temporary of the same name; the next serial is tried.
constexpr unsigned kTempAttempts = 64;

std::string s_folder;
// Runs on across calls, so successive publications try different temporary names.
unsigned s_temp_serial = 0;

std::string folder_path(const char* name) {
    return s_folder.empty() ? std::string(name) : s_folder + "/" + name;
}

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
    // Opens the target itself, so an older dump is lost at once, unlike with publishing. The
    // caller closes the stream.
    return std::fopen(folder_path(name).c_str(), "w");
}

namespace {

// Publishes the file `target` whole or not at all through a sibling temporary file.
DiagPublish publish_path(const std::string& target,
                         bool (*write)(std::FILE* file, const void* context), const void* context) {
    std::FILE* file = nullptr;
    std::string temp;
    for (unsigned attempt = 0; file == nullptr && attempt < kTempAttempts; ++attempt) {
        // For target "a.txt" and serial 7 this is "a.txt.7.tmp", in the same folder so that the
        // rename stays within one file system.
        temp = target + "." + std::to_string(s_temp_serial++) + ".tmp";
        file = platform_fs_create_exclusive(temp);
    }
    if (file == nullptr) return DiagPublish::cannot_create;
    bool ok = write(file, context) && platform_fs_sync_stream(file);
    // fclose stands on the left so that the stream is closed even after a failed write; its own
    // error also fails the publication.
    ok = std::fclose(file) == 0 && ok;
    if (ok && std::rename(temp.c_str(), target.c_str()) == 0) return DiagPublish::ok;
    std::remove(temp.c_str());
    return DiagPublish::write_failed;
}

} // namespace

DiagPublish diag_file_publish(const char* name, bool (*write)(std::FILE* file, const void* context),
                              const void* context) {
    if (!diag_file_name_ok(name)) return DiagPublish::refused;
    return publish_path(folder_path(name), write, context);
}

DiagPublish diag_file_publish_in(const char* folder, const char* name,
                                 bool (*write)(std::FILE* file, const void* context),
                                 const void* context) {
    // The folder obeys the file name rule too, which keeps it one level deep.
    if (!diag_file_name_ok(folder) || !diag_file_name_ok(name)) return DiagPublish::refused;
    const std::string dir = folder_path(folder);
    if (!platform_fs_is_real_dir(dir)) return DiagPublish::cannot_create;
    return publish_path(dir + "/" + name, write, context);
}

void diag_file_set_folder(const char* folder) {
    s_folder = folder != nullptr ? folder : "";
}

const char* diag_file_folder() {
    // The pointer holds only until the folder is next set.
    return s_folder.c_str();
}

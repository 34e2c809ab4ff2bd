/*
 * Makes scratch folders that clean up after themselves, and gives tests whole-file reads and
 * writes and a captured shell command. A TempDir enters its folder in a process-wide list when
 * made and takes it off when destroyed; what is still listed at exit() is deleted then. Both
 * clean-ups compare process ids, because a forked child inherits the objects and the list.
 */
#include "support/test_support_files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <sys/wait.h>
#include <system_error>
#include <utility>

#include <stdlib.h>
#include <unistd.h>

namespace fenwarp_test {

namespace {

// The folders of live TempDir objects, with the process that made each. Made before the first
// folder, so it is destroyed after every static TempDir and removes, at exit(), the folders
// whose objects were never destroyed.
class LiveFolders {
  public:
    ~LiveFolders() {
        const pid_t self = ::getpid();
        std::error_code ec;
        for (const auto& [path, owner] : folders_)
            if (owner == self) fs::remove_all(path, ec);
    }
    void add(const fs::path& path, pid_t owner) {
        const std::lock_guard<std::mutex> lock(mutex_);
        folders_.emplace_back(path, owner);
    }
    void remove(const fs::path& path) {
        const std::lock_guard<std::mutex> lock(mutex_);
        std::erase_if(folders_, [&](const auto& folder) { return folder.first == path; });
    }

  private:
    std::mutex mutex_;
    std::vector<std::pair<fs::path, pid_t>> folders_;
};

LiveFolders& live_folders() {
    static LiveFolders folders;
    return folders;
}

} // namespace

TempDir::TempDir(std::string_view tag) : owner_(::getpid()) {
    LiveFolders& live = live_folders();
    std::string pattern =
        (fs::temp_directory_path() / ("fenwarp-" + std::string(tag) + "-XXXXXX")).string();
    // mkdtemp replaces the X's in place, so after it succeeds the pattern holds the real path.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    path_ = pattern;
    live.add(path_, owner_);
}

TempDir::~TempDir() {
    // In a forked child this edits only the child's own copy of the list, so it can come before
    // the owner check.
    live_folders().remove(path_);
    if (::getpid() != owner_) return;
    // The error_code overload reports file system errors there instead of throwing out of a
    // destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

namespace {

std::ofstream open_for_write(const fs::path& path) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    return std::ofstream(path, std::ios::binary | std::ios::trunc);
}

} // namespace

void write_file(const fs::path& path, std::string_view content) {
    open_for_write(path).write(content.data(), static_cast<std::streamsize>(content.size()));
}

void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    open_for_write(path).write(reinterpret_cast<const char*>(bytes.data()),
                               static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const fs::path& path) {
    // A file that cannot be opened makes the first iterator equal the end iterator, which gives
    // the empty result.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

int fuzz_rounds() {
    constexpr long kMaxRounds = 1000;
    const char* value = std::getenv("FENWARP_FUZZ_ROUNDS");
    if (value == nullptr) return 1;
    // Text without a number reads as 0 and becomes 1; 5000 becomes 1000.
    return static_cast<int>(std::clamp(std::strtol(value, nullptr, 10), 1L, kMaxRounds));
}

std::string run_capture(const std::string& command, int* status) {
    constexpr size_t kChunk = 512;
    std::string out;
    *status = -1;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    std::array<char, kChunk> buffer;
    size_t n;
    // Output is drained before pclose closes the reading end, since a command still writing then
    // could be ended by SIGPIPE.
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        out.append(buffer.data(), n);
    // This is a wait status, not an exit code: on Linux exit 3 arrives as 768.
    const int raw = pclose(pipe);
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

} // namespace fenwarp_test

// Scratch folders and whole-file helpers shared by the test binaries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace fenwarp_test {

namespace fs = std::filesystem;

// A fresh, uniquely named folder under the system temporary folder ("fenwarp-<tag>-XXXXXX"),
// removed with the object; throws when it cannot be made. Outside the source tree, so lookups
// that walk up from it never meet this repository's own files. Only the process that made it
// removes it: a child forked for a death test leaves its parent's folders alone. A process that
// ends through exit() with folders of its own still alive (a death-test child dying inside its
// test, its fixture never destroyed) removes them as it exits.
class TempDir {
  public:
    explicit TempDir(std::string_view tag = "test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const fs::path& rel) const { return path_ / rel; }

  private:
    fs::path path_;
    pid_t owner_;
};

// Write the whole file, replacing it; missing parent folders are created.
void write_file(const fs::path& path, std::string_view content);
void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes);

// The whole file; empty when it cannot be read.
std::string read_file(const fs::path& path);
std::vector<uint8_t> read_bytes(const fs::path& path);

// How many rounds a fuzz test runs: FENWARP_FUZZ_ROUNDS (the sanitizer build sets more), else 1.
int fuzz_rounds();

// Runs a shell command and answers its standard output; `status` gets the exit status (-1 when
// it did not exit normally or could not start).
std::string run_capture(const std::string& command, int* status);

} // namespace fenwarp_test

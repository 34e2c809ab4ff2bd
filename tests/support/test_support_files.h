// Scratch folders and whole-file helpers shared by the test binaries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fenwarp_test {

namespace fs = std::filesystem;

// Creates a fresh, uniquely named folder under the system temporary folder
// ("fenwarp-<tag>-XXXXXX"); the caller removes it. Throws when it cannot be made.
fs::path make_temp_dir(std::string_view tag);

// A fresh folder (see make_temp_dir) removed with the object. Outside the source tree, so lookups
// that walk up from it never meet this repository's own files.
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

#include "support/test_support_files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/wait.h>
#include <system_error>

#include <stdlib.h>

namespace fenwarp_test {

fs::path make_temp_dir(std::string_view tag) {
    std::string pattern =
        (fs::temp_directory_path() / ("fenwarp-" + std::string(tag) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    return pattern;
}

TempDir::TempDir(std::string_view tag) : path_(make_temp_dir(tag)) {}

TempDir::~TempDir() {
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
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        out.append(buffer.data(), n);
    const int raw = pclose(pipe);
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

} // namespace fenwarp_test

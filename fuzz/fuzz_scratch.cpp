/*
 * Keeps one temporary folder per process and puts the targets' inputs in it as files. The first
 * scratch_dir call makes the folder and registers its removal, so write_scratch needs no setup
 * before it. gate_passed stands apart: it touches only the file the environment names.
 */
#include "fuzz_scratch.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>

namespace fuzz {

namespace {

std::filesystem::path make_scratch() {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / "fenwarp-fuzz-XXXXXX").string();
    // Replaces the X's in place, so pattern holds the real folder name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("fuzz: cannot make a scratch folder");
        std::abort();
    }
    return pattern;
}

} // namespace

const std::filesystem::path& scratch_dir() {
    // Never destroyed, so the exit handler that removes the folder can still name it.
    static const std::filesystem::path* dir = [] {
        const auto* made = new std::filesystem::path(make_scratch());
        // abort skips exit handlers, so an aborted run leaves its folder behind.
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(scratch_dir(), ec);
        });
        return made;
    }();
    return *dir;
}

std::filesystem::path write_scratch(const std::filesystem::path& name, const uint8_t* data,
                                    size_t size) {
    const std::filesystem::path path = scratch_dir() / name;
    std::error_code ec;
    // Makes the subfolders of a name such as pack/config.yaml; an error here shows up as a failed
    // open below.
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) {
        std::fprintf(stderr, "fuzz: cannot write %s\n", path.c_str());
        std::abort();
    }
    return path;
}

void clear_scratch(const std::filesystem::path& folder) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        std::filesystem::remove_all(entry.path(), ec);
}

void gate_passed() {
    static const char* const out = std::getenv("FENWARP_FUZZ_GATE_OUT");
    static bool marked = false;
    if (out == nullptr || marked) return;
    std::ofstream mark(out, std::ios::trunc);
    // Stays false when the file could not be opened, so the next call tries again.
    marked = static_cast<bool>(mark);
}

} // namespace fuzz

/*
 * Reads a whole file into a vector, with the size checked before any memory is taken and the
 * handle closed on every path.
 */
#include "content/content_file.h"

#include <cstdio>
#include <memory>
#include <new>

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

bool read_whole(std::FILE* file, std::vector<uint8_t>* out) {
    if (std::fseek(file, 0, SEEK_END) != 0) return false;
    const long size = std::ftell(file);
    // Also catches the -1 of a failed ftell, before the cast could turn it into a huge size.
    if (size <= 0 || static_cast<uint64_t>(size) > kContentFileMaxBytes ||
        std::fseek(file, 0, SEEK_SET) != 0)
        return false;
    out->resize(static_cast<size_t>(size));
    // A file that shrank leaves the buffer short; one that grew still has a byte to read.
    return std::fread(out->data(), 1, out->size(), file) == out->size() && std::fgetc(file) == EOF;
}

} // namespace

bool content_file_read(const std::filesystem::path& path, std::vector<uint8_t>* out) {
    out->clear();
    // unique_ptr skips its deleter for null, so a failed open does not reach fclose.
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    bool ok = false;
    try {
        ok = file && read_whole(file.get(), out);
    } catch (const std::bad_alloc&) {
    }
    // Swapping with a fresh vector releases the memory too, which clear() would keep.
    if (!ok) std::vector<uint8_t>().swap(*out);
    return ok;
}

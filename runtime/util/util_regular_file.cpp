/*
 * Opens a path first and judges it afterwards on the descriptor, then hands the descriptor over to
 * a stdio stream that closes itself. The mode bits are turned into words in one place, for an
 * opened descriptor and for a bare path alike.
 */
#include "util/util_regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* kind_of(mode_t mode) {
    if (S_ISREG(mode)) return nullptr;
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

} // namespace

void UtilFileCloser::operator()(std::FILE* file) const {
    if (file != nullptr) std::fclose(file);
}

const char* util_path_kind(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return nullptr;
    return kind_of(st.st_mode);
}

UtilFile util_open_regular_file(const std::filesystem::path& path, uint64_t* size,
                                const char** kind) {
    // Cleared up front, so a failing fdopen leaves it null.
    if (kind != nullptr) *kind = nullptr;
    // O_NONBLOCK only matters for what is refused below: a regular file reads the same with it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // A socket, for one, cannot be opened at all; it is still named for what it is.
        if (kind != nullptr) *kind = util_path_kind(path);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (kind != nullptr) *kind = kind_of(st.st_mode);
        ::close(fd);
        return nullptr;
    }
    // On success the stream owns the descriptor and fclose closes it; only after a failure must it
    // be closed by hand.
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        ::close(fd);
        return nullptr;
    }
    if (size != nullptr) *size = static_cast<uint64_t>(st.st_size);
    return UtilFile(file);
}

bool util_read_at(std::FILE* file, uint64_t offset, void* dest, size_t size) {
    const bool ok = ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0 &&
                    std::fread(dest, 1, size, file) == size;
    // The result is already taken, so clearing the marks cannot hide a short read.
    std::clearerr(file);
    return ok;
}

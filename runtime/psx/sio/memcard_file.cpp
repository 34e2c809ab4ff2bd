// A card file is only ever written as a complete, flushed temporary copy beside it that is then
// moved into place, so a crash or a kill at any moment leaves either the old file or the new one.
#include "psx/sio/memcard_file.h"

#include "platform/platform_fs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

namespace {

// Each try takes the next counter value, so a temporary name that cannot be created costs one try,
// and the publish gives up after the last.
constexpr int PUBLISH_ATTEMPTS = 32;
constexpr int RESULT_FAILED = -1;
// The directory entries of save blocks 1 to 15, then the 20 broken-sector entries.
constexpr uint32_t FIRST_BROKEN_FRAME = 16;
constexpr uint32_t LAST_BROKEN_FRAME = 35;
constexpr uint32_t HEADER_COPY_FRAME = 63;
// 64 frames of 128 bytes are the first 8192 bytes of the card; the 15 save blocks fill the
// remaining 122880.
constexpr uint32_t FIRST_DATA_FRAME = 64;
constexpr uint8_t BLOCK_FREE = 0xA0;

// Never reset, so two publishes of one card in the same process get different temporary names; the
// process id in the name separates processes.
unsigned s_publish_counter = 0;

// Call it last, once the other bytes of the frame are set, since the check covers them all.
void format_frame_check(uint8_t* frame) {
    frame[MEMCARD_FRAME - 1] = memcard_frame_check(frame);
}

// A rename lasts through a power loss only once the folder holding the name is synced too. A bare
// name such as "card1.mcd" has an empty parent, so the current folder is synced.
bool fsync_parent(const std::string& path) {
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    std::string dir = parent.empty() ? "." : parent.string();
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

uint8_t memcard_frame_check(const uint8_t* frame) {
    uint8_t x = 0;
    for (uint32_t i = 0; i < MEMCARD_FRAME - 1; ++i)
        x ^= frame[i];
    return x;
}

int memcard_publish_file(const std::string& path, const uint8_t* image, const uint8_t* ext,
                         size_t ext_len, bool replace) {
    FILE* f = nullptr;
    std::string tmp;
    for (int attempt = 0; attempt < PUBLISH_ATTEMPTS && f == nullptr; ++attempt) {
        char name[MEMCARD_PATH_MAX + 64];
        std::snprintf(name, sizeof(name), "%s.tmp.%lu.%u", path.c_str(),
                      static_cast<unsigned long>(::getpid()), s_publish_counter++);
        tmp = name;
        f = platform_fs_create_exclusive(tmp);
    }
    if (f == nullptr) return RESULT_FAILED;
    bool ok = std::fwrite(image, 1, MEMCARD_SIZE, f) == MEMCARD_SIZE;
    if (ok && ext_len > 0) ok = std::fwrite(ext, 1, ext_len, f) == ext_len;
    // fflush hands the buffered bytes to the system and fsync forces them to disk. Both must come
    // before the move, or the final name could point at incomplete data after a power loss.
    if (ok) ok = std::fflush(f) == 0 && ::fsync(fileno(f)) == 0;
    if (std::fclose(f) != 0) ok = false;
    if (ok) {
        if (replace)
            ok = std::rename(tmp.c_str(), path.c_str()) == 0;
        else
            ok = platform_fs_move_noreplace(tmp, path);
    }
    if (!ok) {
        const int saved = errno; // the caller reports why (an existing file: EEXIST)
        std::remove(tmp.c_str());
        errno = saved;
        return RESULT_FAILED;
    }
    return fsync_parent(path) ? 0 : RESULT_FAILED;
}

void memcard_format(uint8_t* out) {
    std::memset(out, 0, MEMCARD_SIZE);
    out[0] = 'M';
    out[1] = 'C';
    format_frame_check(out);
    for (uint32_t f = 1; f <= MEMCARD_BLOCKS; ++f) {
        uint8_t* d = out + f * MEMCARD_FRAME;
        d[0] = BLOCK_FREE;
        d[8] = 0xFF;
        d[9] = 0xFF;
        // Here the check is 0xA0, as the two 0xFF bytes cancel out.
        format_frame_check(d);
    }
    for (uint32_t f = FIRST_BROKEN_FRAME; f <= LAST_BROKEN_FRAME; ++f) {
        uint8_t* d = out + f * MEMCARD_FRAME;
        std::memset(d, 0xFF, 4);
        d[8] = 0xFF;
        d[9] = 0xFF;
        format_frame_check(d);
    }
    // Copied after the header's check byte is set, so the copy carries it too. Frames 36 to 62
    // stay zero, which matches their check of 0.
    std::memcpy(out + HEADER_COPY_FRAME * MEMCARD_FRAME, out, MEMCARD_FRAME);
    std::memset(out + FIRST_DATA_FRAME * MEMCARD_FRAME, 0xFF,
                MEMCARD_SIZE - FIRST_DATA_FRAME * MEMCARD_FRAME);
}

int memcard_publish_formatted(const std::string& path, bool replace) {
    std::vector<uint8_t> image(MEMCARD_SIZE);
    memcard_format(image.data());
    return memcard_publish_file(path, image.data(), nullptr, 0, replace) == 0 ? 0 : RESULT_FAILED;
}

int memcard_create_formatted_file(const char* path) {
    if (path == nullptr || path[0] == '\0' || std::strlen(path) > MEMCARD_PATH_MAX)
        return RESULT_FAILED;
    return memcard_publish_formatted(path, false);
}

int memcard_read_stream(FILE* f, MemcardFileContents* out) {
    out->image.assign(MEMCARD_SIZE, 0);
    out->tail.clear();
    out->tail_dropped = false;
    size_t n = std::fread(out->image.data(), 1, MEMCARD_SIZE, f);
    out->file_size = n;
    if (n != MEMCARD_SIZE) {
        if (std::ferror(f)) return MEMCARD_READ_FAILED;
        return MEMCARD_READ_SHORT;
    }
    try {
        // One byte more than is kept, to detect a longer tail: 131072 further bytes are kept,
        // 131073 are dropped.
        out->tail.resize(MEMCARD_SIZE + 1);
    } catch (const std::bad_alloc&) {
        out->tail.clear();
        out->tail_dropped = true;
        return 0;
    }
    n = std::fread(out->tail.data(), 1, out->tail.size(), f);
    // A read error in the tail still returns 0, because the image is whole; only the flag tells
    // the caller that bytes are lacking.
    if (std::ferror(f) || n > MEMCARD_SIZE) {
        out->tail.clear();
        out->tail_dropped = true;
        out->file_size += n;
        return 0;
    }
    out->tail.resize(n);
    out->file_size += n;
    return 0;
}

int memcard_read_file(const std::string& path, MemcardFileContents* out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return MEMCARD_READ_FAILED;
    int result = memcard_read_stream(f, out);
    // fclose may change errno, which the caller needs to name the reason.
    int saved = errno;
    std::fclose(f);
    errno = saved;
    return result;
}

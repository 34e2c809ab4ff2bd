// The card file format and its crash-safe writing: a formatted empty image, and the publish of an
// image to its file through a flushed temporary copy (shared by the card store and the launcher's
// "New" card action).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr uint32_t MEMCARD_SIZE = 131072;
constexpr uint32_t MEMCARD_FRAME = 128;
constexpr uint32_t MEMCARD_SECTORS = 1024;
constexpr uint32_t MEMCARD_BLOCKS = 15;
constexpr size_t MEMCARD_PATH_MAX = 511;

// The check byte of a directory frame: the XOR of its first 127 bytes.
uint8_t memcard_frame_check(const uint8_t* frame);
// A formatted card with every save block free, into MEMCARD_SIZE bytes.
void memcard_format(uint8_t* out);
// Whether a card image is formatted: its header frame begins "MC".
inline bool memcard_is_formatted(const uint8_t* image) {
    return image[0] == 'M' && image[1] == 'C';
}
// Writes the image (and the bytes that follow it in the file) to a fresh temporary file beside
// `path`, forces it to disk and moves it over `path` in one step. With `replace` false an existing
// file is never replaced. 0 on success, -1 on failure with nothing left over and errno telling why
// (EEXIST: the file exists and was not replaced).
int memcard_publish_file(const std::string& path, const uint8_t* image, const uint8_t* ext,
                         size_t ext_len, bool replace);
// A formatted card published to `path` (see memcard_publish_file).
int memcard_publish_formatted(const std::string& path, bool replace);
// Creates a new formatted card file; never touches an existing one. 0 created, -1 failed (a null,
// empty or too long path, or an existing file included).
int memcard_create_formatted_file(const char* path);

// What a card file holds: its image, then up to MEMCARD_SIZE further bytes kept; more are dropped
// and flagged (a card whose tail was dropped must never be written back).
struct MemcardFileContents {
    std::vector<uint8_t> image;
    std::vector<uint8_t> tail;
    bool tail_dropped = false;
    uint64_t file_size = 0; // bytes read; for a short file its whole length
};
constexpr int MEMCARD_READ_FAILED = -1; // errno tells why
constexpr int MEMCARD_READ_SHORT = -2;  // fewer than MEMCARD_SIZE bytes
// Reads a card from an open stream or a file: 0, or one of the two codes above.
int memcard_read_stream(FILE* f, MemcardFileContents* out);
int memcard_read_file(const std::string& path, MemcardFileContents* out);

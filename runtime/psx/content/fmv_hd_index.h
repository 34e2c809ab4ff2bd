// The files of an HD FMV pack: the movie list "liste.txt" and a movie's "index.bin" of
// source-frame fingerprints (read through content_file_read).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The budget of all movies' index data together.
constexpr uint64_t kFmvHdIndexBudget = 64ull << 20;

struct FmvHdIndex {
    bool v3 = false;
    uint32_t frames = 0;     // source frames n
    uint32_t fp_w = 0;       // fingerprint columns
    uint32_t fp_h = 0;       // fingerprint rows
    uint32_t per_source = 0; // HD frames per source frame r
    uint32_t rate_num = 0;   // source frame rate (0: no sub-frame stepping)
    uint32_t rate_den = 0;   // 0 counts as 1
    uint32_t crop_w = 0;     // 0: the whole width
    uint32_t crop_h = 0;     // 0: the whole height
    uint32_t ref_w = 0;      // 0: the source's active width
    uint32_t ref_h = 0;      // 0: the source's height
    int32_t crop_x = 0;      // -1 centres
    int32_t crop_y = 0;      // -1 centres
    int32_t lba_first = 0;   // version 3: the stream LBAs the movie plays from
    int32_t lba_last = 0;
    std::vector<uint8_t> fingerprints; // per source frame, fp_h rows of fp_w mean-luma bytes
    std::vector<uint32_t> lbas;        // version 3: delivered LBA of each source frame
};

// The movie folder names of a list, in order: CR/LF separated, without empty lines, "#" lines,
// names holding "/", "\" or ":", and "." or "..".
std::vector<std::string> fmv_hd_parse_list(const std::string& text);
// Checks and reads an index; version 2 ("FMVHD002") only when `legacy`. False for any violation.
bool fmv_hd_parse_index(const uint8_t* data, size_t size, bool legacy, FmvHdIndex& out);
// Bytes of index data the movie holds (fingerprints and LBA table).
uint64_t fmv_hd_index_bytes(const FmvHdIndex& index);

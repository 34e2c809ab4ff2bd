// Cue sheets: FILE entries resolved next to the sheet, and tracks with their INDEX, PREGAP and
// POSTGAP positions in frames (75 per second) from the start of their file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace FenwarpV4 {

struct CueFileRef {
    std::string name;           // as the sheet writes it
    std::filesystem::path path; // resolved next to the sheet
    bool binary = false;        // type BINARY, any letter case
    bool exists = false;        // `path` is an existing non-directory entry
};

struct CueTrackRef {
    int32_t number = 0;
    bool audio = false;
    size_t file_index = 0;
    int32_t index1 = 0;
    int32_t index0 = 0;
    bool has_index0 = false;
    int32_t pregap = 0;
    int32_t postgap = 0;
    uint32_t sector_size = 0; // 2352 for audio; else 2048, 2336, 2352 from the type, or 0
};

struct CueSheet {
    bool ok = false;
    std::vector<CueFileRef> files;
    std::vector<CueTrackRef> tracks;
    // The first FILE line (as written) whose name holds a NUL byte; such a sheet is not usable.
    std::string nul_name_line;

    bool usable() const;
    // Why a sheet with `nul_name_line` is refused: the line, its control bytes escaped.
    std::string nul_name_refusal() const;
    bool has_non_binary_file() const;
    size_t data_file_index() const;
};

// The sheet is read only when it is a regular file; `ok` is false otherwise.
CueSheet parse_cue_sheet(const std::filesystem::path& sheet);

// Compares the path's extension (with its dot) to `ext`, letter case ignored.
bool path_has_extension_ci(const std::filesystem::path& path, const std::string& ext);

// The path of a FILE name next to the sheet; backslashes count as separators and a name whose
// letter case differs from the file on disk is found by scanning the folder.
std::filesystem::path resolve_cue_relative_file(const std::filesystem::path& dir,
                                                const std::string& name);

} // namespace FenwarpV4

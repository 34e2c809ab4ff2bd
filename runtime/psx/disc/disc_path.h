// Turns the disc image a player chose into what is mounted: a bare track file is replaced by
// the cue sheet that owns it (so CD audio tracks are present), and an unusable cue sheet falls
// back to its data file, with a sentence for the player either way.
#pragma once

#include <filesystem>
#include <string>

namespace FenwarpV4 {

struct DiscPathResolution {
    std::filesystem::path requested_path;
    std::filesystem::path mount_path;
    std::filesystem::path data_path;
    bool uses_cue = false;
    bool cue_found_for_image = false;
    bool fell_back_from_cue = false;
    std::string message;
};

DiscPathResolution resolve_disc_path(const std::filesystem::path& chosen);

std::filesystem::path absolute_or_self(const std::filesystem::path& path);

// The usable cue sheet beside `image` that lists it as one of its files, or an empty path.
std::filesystem::path find_owning_cue(const std::filesystem::path& image);

bool same_file_path(const std::filesystem::path& a, const std::filesystem::path& b);

} // namespace FenwarpV4

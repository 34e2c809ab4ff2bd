// Helpers of derived-disc preparation: the data file behind an image, the decoder that turns a
// stock image and a VCDIFF patch into the derived disc, and the cache check.
#pragma once

#include <filesystem>
#include <string>

#include "mods/mod_resolution.h"

namespace FenwarpV4 {

// The data file of a disc image: a cue sheet's first FILE entry, any other image itself. Empty
// with a sentence in `error` when the sheet cannot be read or names no file.
std::filesystem::path raw_image_path(const std::filesystem::path& image, std::string* error);

// The decoder: FENWARP_XDELTA3 when set and not empty, else "xdelta3" beside the mods root; made
// absolute because the child-process layer searches PATH for a bare name.
std::filesystem::path xdelta_decoder_path(const std::filesystem::path& mods_root);

// Runs `decoder -f -n -d -s source patch output` as a child process (an argument vector, no
// shell) and waits for it. False with the sentence in `error` when it cannot start or fails.
bool run_xdelta_decode(const std::filesystem::path& decoder, const std::filesystem::path& source,
                       const std::filesystem::path& patch, const std::filesystem::path& output,
                       std::string* error);

// A regular file of exactly the declared output size.
bool valid_cached_disc(const std::filesystem::path& path, const ModResolution::DerivedDisc& disc);

} // namespace FenwarpV4

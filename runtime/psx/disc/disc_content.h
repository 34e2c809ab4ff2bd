// Whether a disc image is the supported original: its content digest (SHA-256 of the data-track
// file, or of every raw sector of a CHD) and the check against the game's required digests and
// table-of-contents fingerprints, with the sentence shown to the player on refusal.
#pragma once

#include <string>
#include <vector>

namespace FenwarpV4 {

// Lower-case hex digest of the image's content; an empty path gives true and an empty digest.
bool disc_content_sha256(const std::string& path, std::string& digest, std::string* error);

bool required_disc_content_matches(const std::string& path, const std::vector<std::string>& hashes,
                                   std::string* why, const std::vector<std::string>& fingerprints);

// The game's required content digests and TOC fingerprints, filled by start-up from the game
// configuration; empty lists require nothing.
std::vector<std::string>& required_disc_sha256();
std::vector<std::string>& required_disc_fps();
bool required_original_disc_matches(const std::string& path, std::string* why);

} // namespace FenwarpV4

// Donor media: a file of the player's own that a feature resource names, checked against the
// declared format, size and SHA-256 and handed out as one shared read-only buffer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace FenwarpV4 {

using ModMediaBuffer = std::shared_ptr<const std::vector<uint8_t>>;

// Formats: "file" (the bytes), "n64-rom" (big-endian ROM), "psx-disc" (2,048-byte user data of
// the data track), "psx-mode2" (subheader and data of every raw sector of the data track).
bool load_mod_media(const std::filesystem::path& path, const std::string& format,
                    uint64_t declared_size, const std::string& declared_sha256, ModMediaBuffer& out,
                    std::string* error);

} // namespace FenwarpV4

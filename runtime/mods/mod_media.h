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

// A read-only view over a "psx-mode2" donor buffer (2,336 bytes per sector: an 8-byte subheader
// and the user data) that finds and reads files of the donor's own ISO9660 volume.
struct ModMode2Disc {
    const uint8_t* data = nullptr;
    size_t size = 0;

    // "/" and "\" separate components, compared without case and without a ";" version; "."
    // and ".." are refused.
    bool find(const std::string& path, uint32_t& start_sector, uint32_t& byte_count) const;
    bool read(const std::string& path, std::vector<uint8_t>& out) const;
};

} // namespace FenwarpV4

/*
 * Writes the track layout as text and hashes it, so images with the same layout share a
 * fingerprint whatever their sectors hold.
 */
#include "psx/disc/disc_toc.h"

#include <cstdio>

#include "util/psx_hash.h"

namespace FenwarpV4 {

// The text is the hash input: changing a label, separator or the field order changes every
// fingerprint.
std::string disc_toc_text(const PS1::ISOReader& reader) {
    const int count = reader.TrackCount() > 0 ? reader.TrackCount() : 1;
    std::string text = "fenwarp-toc-v1\ntracks=" + std::to_string(count) +
                       "\nleadout=" + std::to_string(reader.GetSectorCount()) + "\n";
    for (int i = 1; i <= count; ++i) {
        text += "t=" + std::to_string(i) + ",a=" + (reader.TrackIsAudio(i) ? "1" : "0") +
                ",start=" + std::to_string(reader.TrackStartLBA(i)) +
                ",pregap=" + std::to_string(reader.TrackPregapLBA(i)) + "\n";
    }
    return text;
}

std::string disc_toc_fingerprint(const PS1::ISOReader& reader) {
    const std::string text = disc_toc_text(reader);
    uint8_t digest[32];
    psx_sha256_compute(text.data(), text.size(), digest);
    std::string hex;
    // Two digits and the terminator; %02x keeps the leading zero, so 10 becomes "0a".
    char pair[3];
    for (uint8_t b : digest) {
        std::snprintf(pair, sizeof(pair), "%02x", b);
        hex += pair;
    }
    return hex;
}

} // namespace FenwarpV4

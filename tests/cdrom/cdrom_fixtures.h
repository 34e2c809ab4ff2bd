// Disc images for the drive tests: the shared ISO9660 fixtures (data track plus a CD audio
// track), and a small raw image with XA audio sectors made by our encoder.
#pragma once

#include <cstdint>
#include <string>

namespace cdrom_test {

// Cue sheet: data track 1 (raw Mode 2 Form 1 ISO9660) and audio track 2.
std::string data_audio_cue();
// Cue sheet of a 24-sector Mode 2 image: form-1 data sectors 0..15 (byte 0 of each = its LBA),
// then XA audio: 16..17 37,800 Hz stereo (file 1, channel 0), 18..19 18,900 Hz mono (file 1,
// channel 1), 20 an 8-bit XA sector (coding 0x10), 21 an end-of-file audio sector, then data.
std::string xa_cue();
inline constexpr uint32_t kXaFirstSector = 16;

} // namespace cdrom_test

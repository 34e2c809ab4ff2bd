/*
 * Turns encoded image bytes into RGBA pixels, or into one refusal text. Both public functions run
 * probe_impl, which picks the format by signature, has the library read the header and applies the
 * size limits; texture_image_decode then allocates from the probed dimensions and lets
 * decode_pixels fill the buffer. Inside, a refusal travels as a pointer to a constant text, null
 * meaning success, and becomes the caller's string at the end. The functions share no mutable
 * state.
 */
#include "content/texture_image.h"

#include <cstring>
#include <exception>

#include <stb/stb_image.h>
#include <webp/decode.h>

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint8_t kJpegStart[2] = {0xFF, 0xD8};
constexpr size_t kRiffHeaderBytes = 12;
constexpr size_t kRiffFormatOffset = 8;
constexpr size_t kRiffTagBytes = 4;
constexpr uint32_t kMaxSide = 8192;
// Tighter than the side limit: 8192 x 2048 is exactly 16777216 pixels and passes, 8192 x 2049 does
// not.
constexpr uint64_t kMaxPixels = 16ull * 1024 * 1024;
constexpr int kRgbaChannels = 4;

constexpr const char* kEmpty = "texture image is empty";
constexpr const char* kTooLarge = "texture image exceeds 64 MiB encoded limit";
constexpr const char* kUnknownFormat = "texture image must be PNG, JPEG, or WebP";
constexpr const char* kBadPng = "malformed PNG texture image header";
constexpr const char* kBadJpeg = "malformed JPEG texture image header";
constexpr const char* kBadWebp = "malformed WebP texture image header";
constexpr const char* kAnimatedWebp = "animated WebP texture images are unsupported";
constexpr const char* kBadSide = "texture image dimensions exceed 8192 pixels per side";
constexpr const char* kOverBudget = "texture image exceeds decoded RGBA budget (maximum 64 MiB)";
constexpr const char* kBadWebpPayload = "malformed WebP texture image payload";
constexpr const char* kBadStbPayload = "malformed PNG/JPEG texture image payload";
constexpr const char* kChanged = "texture dimensions changed during decode";
constexpr const char* kNoMemory = "texture image allocation failed";

// Header check shared by probe and decode; returns the refusal text, or null on success.
const char* probe_impl(const uint8_t* data, size_t size, uint64_t budget, TextureImageProbe& out) {
    if (data == nullptr || size == 0) return kEmpty;
    if (size > kTextureImageMaxBytes) return kTooLarge;
    // Fits, since the limit above caps the size at 67108864; stb_image takes an int length.
    const int length = static_cast<int>(size);
    int w = 0, h = 0, channels = 0;
    // The length is tested first, so a file shorter than the signature is not read past its end.
    if (size >= sizeof kPngSignature &&
        std::memcmp(data, kPngSignature, sizeof kPngSignature) == 0) {
        if (stbi_info_from_memory(data, length, &w, &h, &channels) == 0) return kBadPng;
        out.format = kTextureImagePng;
    } else if (size < sizeof kJpegStart) {
        // Must come before the JPEG comparison, which reads two bytes.
        return kUnknownFormat;
    } else if (std::memcmp(data, kJpegStart, sizeof kJpegStart) == 0) {
        if (stbi_info_from_memory(data, length, &w, &h, &channels) == 0) return kBadJpeg;
        out.format = kTextureImageJpeg;
    } else if (size >= kRiffHeaderBytes && std::memcmp(data, "RIFF", kRiffTagBytes) == 0 &&
               std::memcmp(data + kRiffFormatOffset, "WEBP", kRiffTagBytes) == 0) {
        WebPBitstreamFeatures features;
        if (WebPGetFeatures(data, size, &features) != VP8_STATUS_OK) return kBadWebp;
        if (features.has_animation) return kAnimatedWebp;
        w = features.width;
        h = features.height;
        out.format = kTextureImageWebp;
    } else {
        return kUnknownFormat;
    }
    if (w < 1 || h < 1 || static_cast<uint32_t>(w) > kMaxSide ||
        static_cast<uint32_t>(h) > kMaxSide)
        return kBadSide;
    const uint64_t pixels = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    // The pixel cap holds whatever budget the caller gives. A 1024 x 1024 image needs 4194304
    // bytes and is refused under a budget of 4194303.
    if (pixels > kMaxPixels || pixels * kRgbaChannels > budget) return kOverBudget;
    out.width = static_cast<uint32_t>(w);
    out.height = static_cast<uint32_t>(h);
    return nullptr;
}

// Hands the refusal text over; a text that cannot be stored leaves the error empty rather than
// letting an exception out.
void set_error(std::string* error, const char* text) {
    if (error == nullptr) return;
    try {
        *error = text;
    } catch (...) {
        error->clear();
    }
}

void reset(DecodedTextureImage& image) {
    image.width = 0;
    image.height = 0;
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<uint8_t>().swap(image.pixels);
}

// Decodes into `pixels` (already sized); the refusal text or null.
const char* decode_pixels(const uint8_t* data, size_t size, const TextureImageProbe& probe,
                          std::vector<uint8_t>& pixels) {
    const int stride = static_cast<int>(probe.width) * kRgbaChannels;
    if (probe.format == kTextureImageWebp) {
        // libwebp writes straight into the buffer and returns null when the data is bad or the
        // buffer too small.
        if (WebPDecodeRGBAInto(data, size, pixels.data(), pixels.size(), stride) == nullptr)
            return kBadWebpPayload;
        return nullptr;
    }
    int w = 0, h = 0, channels = 0;
    stbi_uc* decoded =
        stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &channels, kRgbaChannels);
    if (decoded == nullptr) return kBadStbPayload;
    // The copy below takes its length from the probed size, so the decoded size must match or it
    // would read past stb_image's buffer.
    const bool same =
        static_cast<uint32_t>(w) == probe.width && static_cast<uint32_t>(h) == probe.height;
    if (same) std::memcpy(pixels.data(), decoded, pixels.size());
    stbi_image_free(decoded);
    return same ? nullptr : kChanged;
}

} // namespace

bool texture_image_probe(const uint8_t* data, size_t size, uint64_t decoded_budget,
                         TextureImageProbe* probe, std::string* error) {
    // probe_impl sets the format before it checks the dimensions, so it works on a local record;
    // the caller's stays zero when a later check refuses.
    TextureImageProbe found;
    if (probe != nullptr) *probe = found;
    if (error != nullptr) error->clear();
    const char* refusal = probe_impl(data, size, decoded_budget, found);
    if (refusal != nullptr) {
        set_error(error, refusal);
        return false;
    }
    if (probe != nullptr) *probe = found;
    return true;
}

bool texture_image_decode(const uint8_t* data, size_t size, uint64_t decoded_budget,
                          DecodedTextureImage* image, std::string* error) {
    if (error != nullptr) error->clear();
    if (image != nullptr) reset(*image);
    const char* refusal = nullptr;
    try {
        TextureImageProbe probe;
        refusal = probe_impl(data, size, decoded_budget, probe);
        if (refusal == nullptr) {
            // Reached after the header passed the limits, so at most 8192 x 2048 x 4 = 67108864
            // bytes are requested.
            std::vector<uint8_t> pixels(static_cast<size_t>(probe.width) * probe.height *
                                        kRgbaChannels);
            refusal = decode_pixels(data, size, probe, pixels);
            // With a null image the pixels are still decoded, so the result tells whether decoding
            // works.
            if (refusal == nullptr && image != nullptr) {
                image->width = probe.width;
                image->height = probe.height;
                image->pixels = std::move(pixels);
            }
        }
    } catch (const std::exception&) { // allocation: the only thing that can throw here
        refusal = kNoMemory;
    }
    if (refusal == nullptr) return true;
    set_error(error, refusal);
    return false;
}

// The texture image gate: format detection, limits, budget and decoding of real images.
#include "content/content_fixtures.h"
#include "content/texture_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace content_test;

namespace {

// 64 MiB is what a 4096 x 4096 image needs at four bytes per pixel: 4096 * 4096 * 4 = 67108864.
// The tests below rely on that exact equality.
constexpr uint64_t kBudget = 67108864;

// One refused input with the budget passed for it and the exact message expected. The name is used
// only in failure output.
struct Refusal {
    const char* name;
    std::vector<uint8_t> bytes;
    uint64_t budget;
    const char* message;
};

// Twelve bytes, enough to reach the form type at offset 8, so the refusal has to come from reading
// WAVE there. The eleven-byte row in the table stops one byte short of that field.
std::vector<uint8_t> riff_not_webp() {
    std::vector<uint8_t> b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    return b;
}

// The rows also pin the order of checks. 8193 x 1 with a budget of 0 breaks two rules and must
// report the side limit, so that one is tested before the budget. 4097 x 4096 needs 67125248 bytes
// and is refused even with a budget of ~0, so a caller can lower the 64 MiB ceiling but not raise
// it.
TEST(TextureImage, RefusalsCarryTheirMessageAndLeaveTheProbeZero) {
    const Refusal cases[] = {
        {"one byte", {0x42}, kBudget, "texture image must be PNG, JPEG, or WebP"},
        {"one zero byte", {0x00}, kBudget, "texture image must be PNG, JPEG, or WebP"},
        {"eleven RIFF bytes",
         {'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'E', 'B'},
         kBudget,
         "texture image must be PNG, JPEG, or WebP"},
        {"RIFF but not WEBP", riff_not_webp(), kBudget, "texture image must be PNG, JPEG, or WebP"},
        {"PNG signature alone",
         {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A},
         kBudget,
         "malformed PNG texture image header"},
        {"FF D8 FF", {0xFF, 0xD8, 0xFF}, kBudget, "malformed JPEG texture image header"},
        {"animated WebP", animated_webp_header(), kBudget,
         "animated WebP texture images are unsupported"},
        {"8193 x 1", png_header_only(8193, 1), kBudget,
         "texture image dimensions exceed 8192 pixels per side"},
        {"4097 x 4096", png_header_only(4097, 4096), ~0ull,
         "texture image exceeds decoded RGBA budget (maximum 64 MiB)"},
        {"8192 x 8192", png_header_only(8192, 8192), ~0ull,
         "texture image exceeds decoded RGBA budget (maximum 64 MiB)"},
        {"4096 x 4096 one byte over budget", png_header_only(4096, 4096), kBudget - 1,
         "texture image exceeds decoded RGBA budget (maximum 64 MiB)"},
        {"8193 x 1 with no budget", png_header_only(8193, 1), 0,
         "texture image dimensions exceed 8192 pixels per side"},
    };
    for (const Refusal& c : cases) {
        // Non-zero fields and a stale error make the checks below meaningful: a refusal that
        // returned false without writing its outputs would fail them.
        TextureImageProbe probe{7, 7, 7};
        std::string error = "stale";
        EXPECT_FALSE(texture_image_probe(c.bytes.data(), c.bytes.size(), c.budget, &probe, &error))
            << c.name;
        EXPECT_EQ(error, c.message) << c.name;
        EXPECT_EQ(probe.width, 0u) << c.name;
        EXPECT_EQ(probe.height, 0u) << c.name;
        EXPECT_EQ(probe.format, 0u) << c.name;
    }
}

// A null pointer with a length and a real pointer with length 0 both count as empty.
TEST(TextureImage, EmptyAndOversizedInputsAreRefusedBeforeTheFormat) {
    std::string error;
    TextureImageProbe probe;
    EXPECT_FALSE(texture_image_probe(nullptr, 10, kBudget, &probe, &error));
    EXPECT_EQ(error, "texture image is empty");
    // This is the first byte of the PNG signature, but with length 0 the emptiness message must
    // come before any verdict on the format.
    const uint8_t byte = 0x89;
    EXPECT_FALSE(texture_image_probe(&byte, 0, kBudget, &probe, &error));
    EXPECT_EQ(error, "texture image is empty");
    // A valid PNG padded past the encoded limit is refused by size alone.
    std::vector<uint8_t> big = png_image(4, 4);
    big.resize(kTextureImageMaxBytes + 1);
    EXPECT_FALSE(texture_image_probe(big.data(), big.size(), kBudget, &probe, &error));
    EXPECT_EQ(error, "texture image exceeds 64 MiB encoded limit");
    // Dropping one byte lands exactly on the limit, which is inclusive. The zeros that resize
    // appended after the PNG do not make the probe fail.
    big.resize(kTextureImageMaxBytes);
    EXPECT_TRUE(texture_image_probe(big.data(), big.size(), kBudget, &probe, &error)) << error;
}

// Together with the kBudget - 1 row above, this fixes the budget comparison as inclusive: needing
// exactly the budget passes, needing one byte more does not.
TEST(TextureImage, LargestImageFitsTheFullBudgetExactly) {
    const std::vector<uint8_t> header = png_header_only(4096, 4096);
    TextureImageProbe probe;
    std::string error;
    ASSERT_TRUE(texture_image_probe(header.data(), header.size(), kBudget, &probe, &error));
    EXPECT_EQ(probe.width, 4096u);
    EXPECT_EQ(probe.height, 4096u);
    // The braces compare as uint32_t and reject a narrowing constant at compile time.
    EXPECT_EQ(probe.format, uint32_t{kTextureImagePng});
}

// The sides differ, so swapped width and height would be caught.
TEST(TextureImage, RealImagesOfEveryFormatDecodeToRgba) {
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t format;
    } cases[] = {
        {"PNG", png_image(64, 32), kTextureImagePng},
        {"JPEG", jpeg_image(64, 32), kTextureImageJpeg},
        {"WebP", webp_image(64, 32), kTextureImageWebp},
    };
    for (const auto& c : cases) {
        TextureImageProbe probe;
        std::string error;
        ASSERT_TRUE(texture_image_probe(c.bytes.data(), c.bytes.size(), kBudget, &probe, &error))
            << c.name << ": " << error;
        EXPECT_EQ(probe.format, c.format) << c.name;
        DecodedTextureImage image;
        // ASSERT ends the whole test, so after a failure the remaining formats are not tried.
        ASSERT_TRUE(texture_image_decode(c.bytes.data(), c.bytes.size(), kBudget, &image, &error))
            << c.name << ": " << error;
        EXPECT_EQ(image.width, 64u);
        EXPECT_EQ(image.height, 32u);
        // 64 * 32 * 4 = 8192: JPEG, which stores no alpha, must also expand to four bytes per
        // pixel.
        EXPECT_EQ(image.pixels.size(), 8192u) << c.name;
    }
}

// The same image object goes through all three decodes, so whatever the first one stored must be
// cleared by the failure that follows.
TEST(TextureImage, FailedDecodeResetsAnImageThatHeldPixels) {
    const std::vector<uint8_t> good = png_image(8, 8);
    DecodedTextureImage image;
    std::string error;
    ASSERT_TRUE(texture_image_decode(good.data(), good.size(), kBudget, &image, &error));
    // Same header, payload cut off: the header passes, the pixels do not.
    std::vector<uint8_t> cut(good.begin(), good.begin() + 40);
    // The 40 bytes cover the 8-byte signature and the 25-byte IHDR chunk, plus 7 bytes of what
    // comes next.
    EXPECT_FALSE(texture_image_decode(cut.data(), cut.size(), kBudget, &image, &error));
    EXPECT_EQ(error, "malformed PNG/JPEG texture image payload");
    EXPECT_EQ(image.width, 0u);
    EXPECT_EQ(image.height, 0u);
    EXPECT_TRUE(image.pixels.empty());
    // The budget refuses before any decode.
    EXPECT_FALSE(texture_image_decode(good.data(), good.size(), 8 * 8 * 4 - 1, &image, &error));
    // An 8 x 8 image needs 256 bytes and the call allows 255. The text is fixed and names 64 MiB
    // whatever budget was passed.
    EXPECT_EQ(error, "texture image exceeds decoded RGBA budget (maximum 64 MiB)");
}

TEST(TextureImage, BrokenWebpPayloadIsRefused) {
    std::vector<uint8_t> webp = webp_image(16, 16);
    // The length and the first 40 bytes stay as they were, so the RIFF signature and the container
    // size still match the data.
    for (size_t i = 40; i < webp.size(); ++i)
        webp[i] = 0xFF;
    DecodedTextureImage image;
    std::string error;
    EXPECT_FALSE(texture_image_decode(webp.data(), webp.size(), kBudget, &image, &error));
    // Either wording is accepted, because the damage may be noticed while reading the header or
    // only while decoding the pixels.
    EXPECT_TRUE(error == "malformed WebP texture image payload" ||
                error == "malformed WebP texture image header")
        << error;
    EXPECT_TRUE(image.pixels.empty());
}

} // namespace

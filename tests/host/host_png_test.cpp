// The PNG writer and the screenshot request.
#include "host_base/diag_file.h"
#include "host_base/host_png.h"
#include "host_base/host_session.h"
#include "psx/ports/host_shot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Small images go through png_write_rgb into a temporary file, and the bytes come back to be split
// into chunks and stored deflate blocks, so that expectations can name exact bytes. The screenshot
// tests drive one pending request through its life: accepted, taken with its folder, reported
// done. That request and g_host_session are global, so the fixture clears both around each test.
std::vector<uint8_t> write_png(const std::vector<uint8_t>& rgb, int w, int h) {
    std::FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    EXPECT_TRUE(png_write_rgb(f, rgb.data(), w, h));
    std::vector<uint8_t> bytes(static_cast<size_t>(std::ftell(f)));
    std::rewind(f);
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    return bytes;
}

uint32_t be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The data of the chunk of that type.
std::vector<uint8_t> chunk(const std::vector<uint8_t>& png, const char* type) {
    // The walk starts past the 8-byte signature. A chunk is 12 bytes (length, type, CRC) plus its
    // data: the 13-byte IHDR at 8 puts the next chunk at 33.
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t n = be32(&png[at]);
        if (std::string(png.begin() + at + 4, png.begin() + at + 8) == type)
            return {png.begin() + at + 8, png.begin() + at + 8 + n};
        at += 12 + n;
    }
    return {};
}

// The stored blocks' headers of an IDAT stream.
std::vector<std::vector<uint8_t>> block_headers(const std::vector<uint8_t>& idat) {
    std::vector<std::vector<uint8_t>> headers;
    // Two zlib header bytes come first. Each block header is a final flag, then the length and its
    // complement, low byte first, so 94 75 reads as 0x7594.
    for (size_t at = 2; at + 5 <= idat.size();) {
        headers.emplace_back(idat.begin() + at, idat.begin() + at + 5);
        const size_t len = idat[at + 1] | idat[at + 2] << 8;
        if (idat[at] == 1) break;
        at += 5 + len;
    }
    return headers;
}

TEST(PngWriter, OnePixelFile) {
    const std::vector<uint8_t> png = write_png({'a', 'b', 'c'}, 1, 1);
    // The row is a filter byte 0 and three samples, hence length 4 and complement 0xFFFB. The
    // Adler-32 sums over 00 61 62 63 end at 295 (0x0127) and 590 (0x024E), stored with the second
    // sum first.
    EXPECT_EQ(chunk(png, "IDAT"),
              (std::vector<uint8_t>{0x78, 0x01, 0x01, 0x04, 0x00, 0xFB, 0xFF, 0x00, 0x61, 0x62,
                                    0x63, 0x02, 0x4E, 0x01, 0x27}));
    ASSERT_GE(png.size(), 12u);
    EXPECT_EQ(std::vector<uint8_t>(png.end() - 12, png.end()),
              (std::vector<uint8_t>{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));
    EXPECT_EQ(std::vector<uint8_t>(png.begin(), png.begin() + 8),
              (std::vector<uint8_t>{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}));
    EXPECT_EQ(chunk(png, "IHDR"), (std::vector<uint8_t>{0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0}));
}

TEST(PngWriter, StoredBlocksHoldAtMost65535Bytes) {
    struct Case {
        int w, h;
        std::vector<std::vector<uint8_t>> headers;
    };
    // Each row adds one filter byte: 100 x (1 + 300) = 30,100 fits one block, while 4096 x (1 +
    // 15) = 65,536 needs a full block and a final one of a single byte.
    const Case cases[] = {
        {100, 100, {{0x01, 0x94, 0x75, 0x6B, 0x8A}}},                                // 30,100 bytes
        {5, 4096, {{0x00, 0xFF, 0xFF, 0x00, 0x00}, {0x01, 0x01, 0x00, 0xFE, 0xFF}}}, // 65,536
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        std::vector<uint8_t> rgb(static_cast<size_t>(c.w) * c.h * 3);
        for (size_t i = 0; i < rgb.size(); ++i)
            rgb[i] = static_cast<uint8_t>(i * 7);
        EXPECT_EQ(block_headers(chunk(write_png(rgb, c.w, c.h), "IDAT")), c.headers);
    }
}

class Screenshot : public testing::Test {
  protected:
    void SetUp() override {
        g_host_session.headless = false;
        g_host_session.vk_active = 0;
        drain();
    }
    void TearDown() override {
        drain();
        g_host_session.headless = false;
        g_host_session.vk_active = 0;
        diag_file_set_folder(nullptr);
    }
    // Taking the request is what clears it; the path is thrown away, so one cut to 16 bytes does
    // no harm.
    static void drain() {
        char path[16];
        present_shot_take(path, sizeof path);
    }
};

TEST_F(Screenshot, RequestsAreBareNamesAndRefusedWhileHeadlessOrOnVulkan) {
    const uint32_t seq = present_shot_seq();
    struct Case {
        const char* name;
        const char* path;
        int accepted;
    };
    const std::string long_name(600, 'x');
    const Case cases[] = {{"null", nullptr, 0},           {"empty", "", 0},
                          {"folder", "sub/shot.png", 0},  {"dot-dot", "..", 0},
                          {"long", long_name.c_str(), 0}, {"bare", "shot.png", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(present_shot_request(c.path), c.accepted);
        EXPECT_EQ(psx_video_telemetry_capture(c.path), c.accepted);
        drain();
    }
    g_host_session.headless = true;
    EXPECT_EQ(present_shot_request("shot.png"), 0);
    g_host_session.headless = false;
    g_host_session.vk_active = 1;
    EXPECT_EQ(present_shot_request("shot.png"), 0);
    // Accepted requests that are only drained leave the number alone; it moves when
    // present_shot_done is called.
    EXPECT_EQ(present_shot_seq(), seq);
}

TEST_F(Screenshot, TheNewestRequestWinsAndIsTakenOnceWithItsFolder) {
    diag_file_set_folder("/tmp/diag");
    ASSERT_EQ(present_shot_request("old.png"), 1);
    ASSERT_EQ(present_shot_request("new.png"), 1);
    char path[64];
    // A null buffer or a zero size fails without using up the request, which the next valid take
    // still returns.
    EXPECT_EQ(present_shot_take(nullptr, 10), 0);
    EXPECT_EQ(present_shot_take(path, 0), 0);
    ASSERT_EQ(present_shot_take(path, sizeof path), 1);
    EXPECT_STREQ(path, "/tmp/diag/new.png");
    EXPECT_EQ(present_shot_take(path, sizeof path), 0);
    ASSERT_EQ(present_shot_request("cut.png"), 1);
    char small[8];
    // Eight bytes hold seven characters and the terminator: the path is cut, yet the take
    // succeeds.
    ASSERT_EQ(present_shot_take(small, sizeof small), 1);
    EXPECT_STREQ(small, "/tmp/di");

    const uint32_t seq = present_shot_seq();
    present_shot_done(0);
    EXPECT_EQ(present_shot_ok(), 0);
    // A result of 5 reads back as 1, and both the failed and the successful shot raise the
    // sequence number.
    present_shot_done(5);
    EXPECT_EQ(present_shot_ok(), 1);
    EXPECT_EQ(present_shot_seq(), seq + 2);
}

} // namespace

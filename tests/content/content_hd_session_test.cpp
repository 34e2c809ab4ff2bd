// The HD texture session over a test-owned VRAM image, with a renderer double that records the
// calls the session makes and answers a configurable cache hit.
#include "content/content_fixtures.h"
#include "content/gpu_hd_textures.h"
#include "content/gpu_hd_textures_state.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using fenwarp_test::TempDir;
using fenwarp_test::write_file;
namespace fs = std::filesystem;

namespace {

// The renderer table holds plain function pointers without a context argument, so the recorded
// calls and the cache answer live in globals. SetUp clears the list and the hit switch; the sizes
// count only while g_hit is set.
std::vector<std::string> g_calls;
bool g_hit = false;
int g_hit_width = 0;
int g_hit_height = 0;

void record_clear() {
    g_calls.push_back("clear");
}
// Records the key before answering, so a miss shows up in the list too. On a miss the width and
// height are left untouched.
int record_cached(uint64_t key, uint64_t, int* width, int* height) {
    g_calls.push_back("cached " + std::to_string(key));
    if (!g_hit) return 0;
    *width = g_hit_width;
    *height = g_hit_height;
    return 1;
}
void record_mode(int mode) {
    g_calls.push_back("mode " + std::to_string(mode));
}
void record_sync(const char* reason) {
    g_calls.push_back(std::string("sync ") + reason);
}

// The entries are positional: clear, cache question, mode, sync.
constexpr GpuHdTextureRenderer kRecorder = {record_clear, record_cached, record_mode, record_sync};

// Serves a whole 64 x 64 upload of zero words drawn in 15-bit mode, which is what the tests with
// this pack upload and draw.
constexpr const char* kC16 = "texupload-C16-620797930AB0991A-64x64-0-0-64x64.png";

struct PayloadFree {
    void operator()(uint8_t* p) const { std::free(p); }
};

// The session is process-wide, so it is reset both before and after each test. The test owns the
// VRAM image: upload() writes to it between the two session hooks, and draw() then asks for a
// replacement and keeps the result in image_.
class HdSession : public ::testing::Test {
  protected:
    void SetUp() override {
        // The reset comes before the list is cleared, so nothing it may record counts as a call
        // made by the test.
        gpu_hd_textures_reset_for_tests();
        g_calls.clear();
        g_hit = false;
        gpu_hd_textures_set_renderer(&kRecorder);
        gpu_hd_textures_set_vram(vram_.data());
    }
    void TearDown() override {
        // The image can hold a lease on decoded pixels, so it is given back before the session
        // goes.
        gpu_hd_textures_release_image(&image_);
        gpu_hd_textures_reset_for_tests();
        gpu_hd_textures_set_renderer(nullptr);
    }
    std::string hashed_pack(const std::string& name, const std::vector<std::string>& files) {
        const fs::path root = dir_ / name;
        write_file(root / "Hashes.ini", "");
        for (const std::string& f : files)
            write_file(root / "x-texture-replacements" / f, bytes(content_test::png_image(16, 16)));
        return root.string();
    }
    // The replacement is 128 x 128 for a 64 x 64 upload, twice the size on each side, so tests can
    // tell its size from the upload's.
    std::string texpack(const std::string& name) {
        const fs::path root = dir_ / name;
        write_file(root / "replacements" / kC16, bytes(content_test::png_image(128, 128)));
        return root.string();
    }
    static std::string bytes(const std::vector<uint8_t>& b) { return {b.begin(), b.end()}; }
    int configure(const std::string& path, int replacements, int dump) {
        char err[512] = {};
        const int r = gpu_hd_textures_configure(path.c_str(), replacements, dump, err, sizeof err);
        last_error_ = err;
        return r;
    }
    // The order matters: the first hook runs while VRAM still has its old words, the second after
    // the new ones are in. Neither is handed any pixels, so the tracking depends on what vram_
    // holds at that moment.
    void upload(int x, int y, int w, int h, uint16_t word = 0) {
        gpu_hd_textures_begin_upload(x, y, w, h);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                vram_[size_t((y + r) & 511) * 1024 + size_t((x + c) & 1023)] = word;
        gpu_hd_textures_track_upload(x, y, w, h);
    }
    // The result 0 covers both a refused draw and one whose image is still being decoded. Tests
    // therefore set wait only where they expect 1; waiting for a refusal would take the full ten
    // seconds or so.
    int draw(uint16_t attribute, int u0, int v0, int u1, int v1, uint32_t window = 0,
             bool wait = false) {
        const int32_t uv[4] = {u0, v0, u1, v1};
        // The previous image goes back first, as the acquire below fills the same struct again.
        gpu_hd_textures_release_image(&image_);
        int r = gpu_hd_textures_acquire_gl_draw(attribute, 0, 480, uv, window, 0, &image_);
        for (int i = 0; wait && r == 0 && i < 2000; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            r = gpu_hd_textures_acquire_gl_draw(attribute, 0, 480, uv, window, 0, &image_);
        }
        return r;
    }
    // An empty vector means that nothing was saved, as with no session or with a texupload pack.
    std::vector<uint8_t> residency() {
        uint8_t* data = nullptr;
        size_t size = 0;
        if (gpu_hd_textures_residency_save(&data, &size) != 1) return {};
        std::unique_ptr<uint8_t, PayloadFree> owned(data);
        return std::vector<uint8_t>(data, data + size);
    }
    // Needs a configured session with a hash-named pack, since the session pointer is followed
    // without a check.
    size_t hashed_uploads() {
        return hd_texture_pack_tracking_upload_count(gpu_hd_globals().session->hashed.get());
    }
    TempDir dir_;
    std::vector<uint16_t> vram_ = std::vector<uint16_t>(kGpuHdVramWords, 0);
    GpuHdTextureImage image_;
    std::string last_error_;
};

TEST_F(HdSession, ConfigureCallOrderAndGeneration) {
    const std::string a = hashed_pack("a", {"1-0.png"});
    ASSERT_EQ(configure(a, 0, 0), 1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"mode 0", "clear"}));
    EXPECT_EQ(gpu_hd_textures_active(), 0); // installed but inactive
    g_calls.clear();
    ASSERT_EQ(configure(a, 1, 0), 1);
    // Step 8 clears before flushing the current session; step 9 switches and clears again.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"clear", "mode 1", "clear"}));
    const uint64_t before = gpu_hd_globals().generation;
    g_calls.clear();
    // The generation rises on shutdown as well, not only when a new session is installed.
    gpu_hd_textures_shutdown();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"mode 0", "clear"}));
    EXPECT_GT(gpu_hd_globals().generation, before);
    EXPECT_EQ(gpu_hd_textures_active(), 0);
    // A failing configure changes nothing.
    ASSERT_EQ(configure(a, 1, 0), 1);
    const uint64_t generation = gpu_hd_globals().generation;
    g_calls.clear();
    // The folder name has the suffix of a hash-named pack but does not exist. The error text is
    // set, while the generation, the renderer and the session installed before all stay as they
    // were.
    EXPECT_EQ(configure((dir_ / "missing-texture-replacements").string(), 1, 0), 0);
    EXPECT_FALSE(last_error_.empty());
    EXPECT_EQ(gpu_hd_globals().generation, generation);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(gpu_hd_globals().session->path, a);
}

TEST_F(HdSession, LayoutChoice) {
    // A folder named *-texture-replacements, a parent with Hashes.ini, or a texupload folder.
    write_file(dir_ / "direct-texture-replacements" / "1-0.png", "");
    write_file(dir_ / "parent" / "Hashes.ini", "");
    write_file(dir_ / "parent" / "inner" / "2-0.png", "");
    // Format 1 is the hash-named layout and format 2 the texupload one; both are found from the
    // folder's name or surroundings alone.
    const struct {
        fs::path path;
        int format;
    } cases[] = {{dir_ / "direct-texture-replacements", 1},
                 {dir_ / "parent" / "inner", 1},
                 {fs::path(texpack("plain")), 2},
                 {fs::path(texpack("chosen")) / "replacements", 2}};
    for (const auto& c : cases) {
        ASSERT_EQ(configure(c.path.string(), 0, 0), 1) << c.path << last_error_;
        GpuHdTextureDiag d;
        gpu_hd_textures_get_diag(&d);
        EXPECT_EQ(d.format, c.format) << c.path;
    }
    // When the "replacements" folder itself is chosen, its parent counts as the pack root, so the
    // dumps folder is made beside it and not inside.
    EXPECT_TRUE(fs::is_directory(dir_ / "chosen" / "dumps"));
    EXPECT_FALSE(fs::exists(dir_ / "chosen" / "replacements" / "dumps"));
}

TEST_F(HdSession, RenderContextNames) {
    ASSERT_EQ(configure(hashed_pack("a", {"1-0.png"}), 1, 0), 1);
    g_calls.clear();
    GpuHdTextureDiag d;
    gpu_hd_textures_get_diag(&d);
    char text[64];
    gpu_hd_textures_debug_uploads_at(0, 0, text, sizeof text);
    const std::vector<uint8_t> payload = residency();
    gpu_hd_textures_residency_load(payload.data(), payload.size());
    gpu_hd_textures_set_dump_enabled(1);
    // Each entry that looks at or changes the tracking syncs the renderer first and gives its own
    // reason. For the dump switch, the sync also has to come before the mode change.
    EXPECT_EQ(g_calls,
              (std::vector<std::string>{"sync hd_diag", "sync hd_uploads", "sync hd_residency_save",
                                        "sync hd_residency_load", "sync hd_set_dump", "mode 1"}));
}

// SetUp leaves no session installed. The texts must still be empty strings and not null, and
// without a session the renderer is not even asked to sync.
TEST_F(HdSession, NoSessionAnswers) {
    GpuHdTextureDiag d;
    gpu_hd_textures_get_diag(&d);
    EXPECT_STREQ(d.root, "");
    EXPECT_STREQ(d.diagnostic, "");
    EXPECT_EQ(d.format, 0);
    EXPECT_EQ(residency(), std::vector<uint8_t>{});
    const uint8_t bytes[16] = {};
    EXPECT_EQ(gpu_hd_textures_residency_load(bytes, sizeof bytes), 0);
    EXPECT_EQ(draw(0x100, 0, 0, 7, 7), 0);
    EXPECT_TRUE(g_calls.empty());
    gpu_hd_textures_release_image(&image_);
    gpu_hd_textures_release_image(nullptr);
}

TEST_F(HdSession, DiagTextsAreKeptOnce) {
    ASSERT_EQ(configure(texpack("p"), 1, 0), 1);
    GpuHdTextureDiag a;
    GpuHdTextureDiag b;
    gpu_hd_textures_get_diag(&a);
    gpu_hd_textures_get_diag(&b);
    // Both fields are C strings, so this compares addresses, not characters: asking twice must
    // return the same stored text and not add a second copy.
    EXPECT_EQ(a.diagnostic, b.diagnostic);
    EXPECT_EQ(gpu_hd_globals().session->diagnostic_texts.size(), 1u);
}

TEST_F(HdSession, AcquireRefusalsAndTextureWindow) {
    ASSERT_EQ(configure(hashed_pack("a", {"D8F49994-0.png"}), 1, 0), 1);
    upload(0, 0, 64, 64);
    // The 64 x 64 upload bounds what can match: u up to 255 leaves it and is refused. With window
    // 31 the same u range is masked to its low three bits, 0 to 7, and fits again. Reversed limits
    // such as 8 to 7 are refused.
    const struct {
        uint16_t attribute;
        int u0, v0, u1, v1;
        uint32_t window;
        int result;
    } cases[] = {
        {0x100, 0, 0, 63, 63, 0, 1},  {0x180, 0, 0, 7, 7, 0, 0},     // mode 3
        {0x100, 0, 0, 256, 7, 0, 0},  {0x100, -1, 0, 7, 7, 0, 0},    // out of the page
        {0x100, 8, 0, 7, 7, 0, 0},    {0x100, 0, 0, 255, 63, 31, 1}, // window: u 0..7 only
        {0x100, 0, 0, 255, 63, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(draw(c.attribute, c.u0, c.v0, c.u1, c.v1, c.window, c.result == 1), c.result)
            << c.attribute << " " << c.u0 << ".." << c.u1 << " window " << c.window;
    const int32_t uv[4] = {0, 0, 7, 7};
    EXPECT_EQ(gpu_hd_textures_acquire_gl_draw(0x100, 0, 0, nullptr, 0, 0, &image_), 0);
    EXPECT_EQ(gpu_hd_textures_acquire_gl_draw(0x100, 0, 0, uv, 0, 0, nullptr), 0);
    // The upload is still tracked, but without a VRAM image to read the draw must be refused.
    gpu_hd_textures_bind_vram(nullptr);
    EXPECT_EQ(draw(0x100, 0, 0, 7, 7), 0);
}

TEST_F(HdSession, CachedSinglePartSkipsDecoding) {
    ASSERT_EQ(configure(texpack("p"), 1, 0), 1);
    upload(0, 0, 64, 64);
    g_hit = true;
    g_hit_width = 256;
    g_hit_height = 256;
    g_calls.clear();
    // No waiting is asked for: a cached image answers at the first call, since nothing has to be
    // decoded.
    ASSERT_EQ(draw(0x100, 0, 0, 63, 63), 1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"cached 1"}));
    EXPECT_EQ(image_.pixels, nullptr);
    // The size comes from the renderer's answer and not from the 128 x 128 PNG, and the stride
    // follows from it: 256 pixels of four bytes are 1024.
    EXPECT_EQ(image_.width, 256u);
    EXPECT_EQ(image_.stride, 1024u);
    EXPECT_EQ(image_.kind, kGpuHdTexturePart);
    // The draw without the renderer flag decodes instead.
    gpu_hd_textures_release_image(&image_);
    const int32_t uv[4] = {0, 0, 63, 63};
    int r = 0;
    for (int i = 0; r == 0 && i < 2000; ++i) {
        r = gpu_hd_textures_acquire_draw(0x100, 0, 0, uv, 0, 0, &image_);
        if (r == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(r, 1);
    EXPECT_NE(image_.pixels, nullptr);
    gpu_hd_textures_release_image(&image_);
    // The second release finds an empty image and must do nothing.
    gpu_hd_textures_release_image(&image_);
    EXPECT_EQ(image_.lease, nullptr);
}

// Without a registered renderer the session still serves draws: nothing is cached, so the draw
// for the renderer decodes its image, and no renderer service of an earlier table is called.
TEST_F(HdSession, WithoutARendererEveryDrawIsDecoded) {
    gpu_hd_textures_set_renderer(nullptr);
    // The recorder would still claim a 256 x 256 hit, so a width of 128 below shows that the PNG
    // was decoded and the old table not consulted.
    g_hit = true;
    g_hit_width = 256;
    g_hit_height = 256;
    ASSERT_EQ(configure(texpack("p"), 1, 0), 1);
    upload(0, 0, 64, 64);
    ASSERT_EQ(draw(0x100, 0, 0, 63, 63, 0, true), 1);
    EXPECT_NE(image_.pixels, nullptr);
    EXPECT_EQ(image_.width, 128u);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(HdSession, DumpSwitchAndSuppression) {
    ASSERT_EQ(configure(hashed_pack("a", {"D8F49994-0.png"}), 0, 0), 1);
    upload(0, 0, 64, 64); // tracked although inactive: the GPU would not call the hooks
    ASSERT_EQ(hashed_uploads(), 1u);
    gpu_hd_textures_set_dump_enabled(1);
    EXPECT_EQ(hashed_uploads(), 0u); // switching dumps on with replacements off resets
    EXPECT_EQ(gpu_hd_textures_dump_enabled(), 1);
    EXPECT_EQ(gpu_hd_textures_active(), 1);
    // With replacements off, acquire only offers the dump.
    EXPECT_EQ(draw(0x100, 0, 0, 7, 7), 0);
    g_calls.clear();
    gpu_hd_textures_set_dump_enabled(1);
    EXPECT_TRUE(g_calls.empty()); // no change, nothing done
}

TEST_F(HdSession, RestageListLimits) {
    const uint16_t zero = 0;
    char one_word[32];
    // The pack needs a key for both kinds of upload used below, the 64 x 64 one and the single
    // word, both zero. The name for the single word is computed from its CRC.
    std::snprintf(one_word, sizeof one_word, "%08X-0.png", hd_texture_crc32_words_le(&zero, 1));
    ASSERT_EQ(configure(hashed_pack("a", {"D8F49994-0.png", one_word}), 1, 0), 1);
    GpuHdSession& s = *gpu_hd_globals().session;
    upload(0, 0, 64, 64);
    upload(0, 0, 64, 64);
    EXPECT_EQ(s.restage.size(), 1u); // a repeated rectangle is listed once
    // 128 rectangles of 64 x 64 fill the 524,288-pixel limit; one more drops the oldest.
    for (int i = 1; i < 128; ++i)
        upload((i % 16) * 64, (i / 16) * 64, 64, 64);
    EXPECT_EQ(s.restage.size(), 128u);
    // The rectangles so far fill all of VRAM as 16 columns by 8 rows. This one overlaps some of
    // them but equals none, so it is a new entry; the one at 0, 0 goes and x 64 becomes the front.
    upload(8, 8, 64, 64);
    ASSERT_EQ(s.restage.size(), 128u);
    EXPECT_EQ(s.restage.front().x, 64);
    EXPECT_EQ(s.restage.back().x, 8);
    // 257 distinct small rectangles keep the newest 256.
    s.restage.clear();
    for (int i = 0; i < 257; ++i)
        upload(i, 100, 1, 1);
    ASSERT_EQ(s.restage.size(), 256u);
    // The rectangle at x 0 was the oldest of the 257, so the list now starts at 1.
    EXPECT_EQ(s.restage.front().x, 1);
    // Restaging after a reset tracks again what VRAM still holds.
    gpu_hd_textures_reset_tracking();
    // The reset empties the tracking but keeps the restage list, which is what the restage works
    // from.
    EXPECT_EQ(hashed_uploads(), 0u);
    gpu_hd_textures_restage();
    EXPECT_EQ(hashed_uploads(), 256u);
    EXPECT_EQ(s.restage.size(), 256u);
}

TEST_F(HdSession, ResidencyRefusalsAndGoldenPayload) {
    const std::string a = hashed_pack("a", {"0A1B2C3D-00FF00FF.png"});
    ASSERT_EQ(configure(a, 1, 0), 1);
    const std::vector<uint8_t> payload = residency();
    // Taken with zero VRAM and no uploads, so the bytes depend only on the format, the VRAM image
    // and the pack's key set.
    const std::vector<uint8_t> golden = {0x50, 0x48, 0x44, 0x52, 2,    0,    0,    0,    0x1C, 0xEA,
                                         0x38, 0xA7, 0x05, 0x20, 0x58, 0xBB, 0x48, 0x44, 0x54, 0x31,
                                         1,    0,    0,    0,    1,    0,    0,    0,    0,    0,
                                         0,    0,    0,    0,    0,    0,    0,    0,    0,    0};
    EXPECT_EQ(payload, golden);
    EXPECT_EQ(gpu_hd_textures_residency_load(payload.data(), payload.size()), 1);
    // Changes one byte of a fresh copy, so each check below tests a single field and leaves the
    // good payload as it was.
    const auto refused = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> bad = payload;
        bad[at] = value;
        return gpu_hd_textures_residency_load(bad.data(), bad.size()) == 0;
    };
    EXPECT_TRUE(refused(0, 0));  // magic
    EXPECT_TRUE(refused(4, 3));  // version
    EXPECT_TRUE(refused(8, 0));  // VRAM CRC
    EXPECT_TRUE(refused(12, 0)); // pack identity
    EXPECT_TRUE(refused(20, 2)); // blob
    EXPECT_EQ(gpu_hd_textures_residency_load(payload.data(), 15), 0);
    EXPECT_EQ(gpu_hd_textures_residency_load(nullptr, 40), 0);
    // Another pack refuses it.
    ASSERT_EQ(configure(hashed_pack("b", {"1-0.png"}), 1, 0), 1);
    // The VRAM has not changed since the payload was saved; the key set has, and with it the pack
    // identity.
    EXPECT_EQ(gpu_hd_textures_residency_load(payload.data(), payload.size()), 0);
    // A texupload session has no hash-named pack: nothing to save.
    ASSERT_EQ(configure(texpack("p"), 1, 0), 1);
    EXPECT_EQ(residency(), std::vector<uint8_t>{});
    // The size starts at 9 to show that the refused save sets it to 0.
    size_t size = 9;
    EXPECT_EQ(gpu_hd_textures_residency_save(nullptr, &size), 0);
    EXPECT_EQ(size, 0u);
}

TEST_F(HdSession, ReloadCarriesTrackingAndRaisesGeneration) {
    const std::string a = hashed_pack("a", {"D8F49994-0.png"});
    ASSERT_EQ(configure(a, 1, 0), 1);
    upload(8, 4, 64, 64);
    ASSERT_EQ(draw(0x100, 16, 8, 47, 40, 0, true), 1);
    // Kept now, because the next draw releases image_ and fills it again.
    const uint64_t first = image_.generation;
    char err[64] = {};
    ASSERT_EQ(gpu_hd_textures_reload(err, sizeof err), 1) << err;
    // Nothing is uploaded after the reload, so this draw can only match if the tracking was
    // carried over. Its u 16 to 47 and v 8 to 40 lie inside the upload, which spans 8 to 71 and 4
    // to 67.
    ASSERT_EQ(draw(0x100, 16, 8, 47, 40, 0, true), 1);
    EXPECT_GT(image_.generation, first);
    EXPECT_EQ(gpu_hd_globals().session->restage.size(), 1u);
}

} // namespace

// The decode cache: requests answered by the worker, lending, failures, budgets and preloading.
#include "content/content_fixtures.h"
#include "content/texpack_decode.h"
#include "content/texpack_pack.h"
#include "content/texpreload.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using fenwarp_test::TempDir;
using fenwarp_test::write_bytes;
using fenwarp_test::write_file;
using namespace content_test;

namespace {

// A bound for a decode on the workers of a loaded machine.
constexpr auto kSettleBound = std::chrono::seconds(30);

// The name says 64x64, but open() stores a 128 x 128 image under it. The sizes the tests expect,
// 128 pixels across and 65,536 bytes, come from the PNG and not from the name.
constexpr const char* kBig = "texupload-C16-620797930AB0991A-64x64-0-0-64x64.png";
constexpr const char* kEmpty = "texupload-C16-B2987A9D949E807C-16x16-0-0-16x16.png";

struct PackCloser {
    void operator()(TexPack* pack) const { texpack_destroy(pack); }
};
using PackPtr = std::unique_ptr<TexPack, PackCloser>;

// Asks until the answer is not 0 or a loaded machine's bound passed.
int request_until_settled(TexPack* pack, uint64_t id) {
    // A steady clock keeps the bound right even if the system time is changed while the test
    // waits.
    const auto deadline = std::chrono::steady_clock::now() + kSettleBound;
    int r = texpack_request_decode(pack, id);
    while (r == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        r = texpack_request_decode(pack, id);
    }
    // After a timeout this is still 0, so a caller comparing with 1 or -1 fails instead of
    // hanging.
    return r;
}

// Each test gets its own folder. The pack is a local of the test body, so it is destroyed before
// dir_ goes.
class Decode : public ::testing::Test {
  protected:
    // Entry 1: a 128 x 128 PNG; entry 2: an empty file.
    PackPtr open(const std::string& yaml = "") {
        write_bytes(dir_ / "replacements" / kBig, png_image(128, 128));
        write_file(dir_ / "replacements" / kEmpty, "");
        // Without yaml no config file is written, and the pack runs on its default settings.
        if (!yaml.empty()) write_file(dir_ / "config.yaml", yaml);
        TexPack* pack = nullptr;
        // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value.
        // If creation leaves pack null, the returned pointer is empty and the closer isn't called.
        EXPECT_EQ(texpack_create(dir_.path().string().c_str(), &pack, nullptr, 0), 1);
        return PackPtr(pack);
    }
    TempDir dir_{"decode"};
};

TEST_F(Decode, RequestsAreDecodedOnTheWorkerAndLent) {
    PackPtr pack = open();
    TexPackPixels pixels;
    EXPECT_EQ(texpack_acquire_decoded(pack.get(), 1, &pixels), 0); // never requested
    EXPECT_EQ(texpack_request_decode(pack.get(), 1), 0);
    ASSERT_EQ(request_until_settled(pack.get(), 1), 1);
    ASSERT_EQ(texpack_acquire_decoded(pack.get(), 1, &pixels), 1);
    EXPECT_EQ(pixels.width, 128u);
    EXPECT_EQ(pixels.height, 128u);
    // 128 pixels of 4 bytes each make a row of 512 bytes.
    EXPECT_EQ(pixels.stride, 512u);
    ASSERT_NE(pixels.pixels, nullptr);
    // The lent pixels survive the cache dropping the image.
    texpack_set_decode_budget(pack.get(), 0);
    EXPECT_EQ(pixels.pixels[3], 3 * 7); // still readable: the fixture pattern's fourth byte
    texpack_pixels_release(&pixels);
    EXPECT_EQ(pixels.handle, nullptr);
    // Releasing null must be harmless.
    texpack_pixels_release(nullptr);

    TexPackInfo info;
    texpack_get_info(pack.get(), &info);
    // The image still counts as decoded after it is dropped. Setting the budget to 0 evicted it,
    // which gives one eviction and no bytes held.
    EXPECT_EQ(info.decoded_images, 1u);
    EXPECT_EQ(info.decode_evictions, 1u);
    EXPECT_EQ(info.decoded_bytes, 0u);
}

TEST_F(Decode, BadIdsAndFailedFilesAnswerMinusOne) {
    PackPtr pack = open();
    // The pack has ids 1 and 2, so 0 and 3 lie just outside either end.
    EXPECT_EQ(texpack_request_decode(pack.get(), 0), -1);
    EXPECT_EQ(texpack_request_decode(pack.get(), 3), -1);
    EXPECT_EQ(texpack_request_decode(nullptr, 1), -1);
    // An empty file isn't refused up front: the first request answers 0, and -1 comes only once
    // the decode has failed.
    EXPECT_EQ(texpack_request_decode(pack.get(), 2), 0);
    EXPECT_EQ(request_until_settled(pack.get(), 2), -1);
    TexPackPixels pixels;
    EXPECT_EQ(texpack_acquire_decoded(pack.get(), 2, &pixels), -1);
    EXPECT_EQ(texpack_acquire_decoded(pack.get(), 2, nullptr), -1);
}

TEST_F(Decode, ZeroBudgetDisablesDecoding) {
    PackPtr pack = open("MaxReplacementCacheVRAMUsage: 0\n");
    EXPECT_EQ(texpack_request_decode(pack.get(), 1), -1);
    TexPackPreloadStats st;
    // The 1 GiB cap passed here doesn't override the zero budget: nothing becomes resident, yet
    // the call itself answers 0.
    EXPECT_EQ(texpack_preload(pack.get(), 1u << 30, 4, &st), 0);
    EXPECT_EQ(st.resident, 0u);
}

TEST_F(Decode, ImagesOverTheBudgetFail) {
    // 600 x 600 RGBA needs more than the 1 MiB budget even with nothing else held.
    write_bytes(dir_ / "replacements" / kBig, png_image(600, 600)); // 1,440,000 bytes decoded
    write_file(dir_ / "config.yaml", "MaxReplacementCacheVRAMUsage: 1\n");
    TexPack* raw = nullptr;
    // Created directly, since open() would write the 128 x 128 image over the large one.
    ASSERT_EQ(texpack_create(dir_.path().string().c_str(), &raw, nullptr, 0), 1);
    PackPtr pack(raw);
    EXPECT_EQ(request_until_settled(pack.get(), 1), -1);
}

TEST_F(Decode, PreloadPinsWithinTheCap) {
    PackPtr pack = open();
    TexPackPreloadStats st;
    // With a cap of 0 the good PNG is counted as over budget, while the empty file counts as not
    // loaded whatever the cap.
    EXPECT_EQ(texpack_preload(pack.get(), 0, 4, &st), 0);
    EXPECT_EQ(st.candidates, 2u);
    EXPECT_EQ(st.over_budget, 1u);
    EXPECT_EQ(st.not_loaded, 1u);
    EXPECT_EQ(st.resident_bytes, 0u);
    EXPECT_EQ(texpack_preload(pack.get(), 536870912, 4, &st), 0);
    EXPECT_EQ(st.resident, 1u);
    EXPECT_EQ(st.not_loaded, 1u);
    // 128 x 128 x 4 bytes; the next cap tried, 65,535, is one byte short of it.
    EXPECT_EQ(st.resident_bytes, 65536u);
    EXPECT_EQ(texpack_request_decode(pack.get(), 1), 1); // pinned and ready at once
    // A cap below what is pinned refuses and reports the pinned images.
    EXPECT_EQ(texpack_preload(pack.get(), 65535, 4, &st), -1);
    EXPECT_EQ(st.resident, 1u);
    EXPECT_EQ(st.resident_bytes, 65536u);
    EXPECT_EQ(texpack_preload(nullptr, 0, 1, &st), -1);
}

TEST_F(Decode, DestroyingWithWaitingRequestsEndsTheWorker) {
    PackPtr pack = open();
    // Nothing waits for either answer, so the pack may be destroyed with work queued or running. A
    // worker that failed to stop would hang the test.
    EXPECT_EQ(texpack_request_decode(pack.get(), 1), 0);
    EXPECT_EQ(texpack_request_decode(pack.get(), 2), 0);
    pack.reset(); // joins the worker
}

TEST(TexPreload, EveryIndexRunsOnceAndErrorsAreCounted) {
    // With 0 workers the items must still be run.
    for (unsigned workers : {0u, 1u, 4u}) {
        std::vector<std::atomic<int>> runs(100);
        const size_t errors = psx_texpreload::run(runs.size(), workers, [&](size_t i) {
            // Counted before the throw, so failing items are also proved to have run exactly once.
            runs[i].fetch_add(1);
            // Hits 0, 10, 20 and so on up to 90: ten errors out of 100 items, none of which may
            // stop the others.
            if (i % 10 == 0) throw std::runtime_error("bad item");
        });
        EXPECT_EQ(errors, 10u);
        for (const std::atomic<int>& r : runs)
            EXPECT_EQ(r.load(), 1);
    }
    EXPECT_EQ(psx_texpreload::run(0, 4, [](size_t) {}), 0u);
}

} // namespace

// The Vulkan entry points of a system without Vulkan: every answer sends the caller elsewhere.
#include <gtest/gtest.h>

#include <string>

#include "gl/vk_renderer.h"
#include "psx/gpu/gr_backend.h"

namespace {

TEST(VkRenderer, EveryEntryPointDeclines) {
    EXPECT_EQ(vk_renderer_init_context(nullptr), 0);
    EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0), 0);
    EXPECT_EQ(vk_renderer_present_wide(0, 0, 240, 0), 0);
    EXPECT_EQ(vk_backend_get(), nullptr);
    ::testing::internal::CaptureStdout();
    // Request 2 asks for Vulkan. The refusal goes to stdout, so the capture has to begin before
    // this call, and the selection ends at 0, software.
    gr_set_backend(2);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("vulkan requested but unavailable"),
              std::string::npos);
    EXPECT_EQ(gr_backend(), 0);
}

TEST(VkRenderer, PerfJsonNeedsRoomForTheEmptyList) {
    struct Case {
        size_t size;
        int result;
        std::string text;
    };
    const Case cases[] = {{2, 0, "xy"}, {3, 2, "[]"}, {16, 2, "[]"}};
    for (const Case& c : cases) {
        // The prefilled text shows that a refused call writes nothing: size 2 cannot hold "[]" and
        // its terminator, so "xy" survives. Size 3 just fits, and the result 2 leaves the
        // terminator out.
        char buf[16] = {'x', 'y', '\0'};
        EXPECT_EQ(vk_perf_json(buf, c.size, 7), c.result) << c.size;
        EXPECT_EQ(std::string(buf), c.text) << c.size;
    }
}

} // namespace

// hd_textures: the report without a session, the refusals of bad switches and of switches without
// a pack, and the switches on a configured hash-named pack.
#include "content/content_fixtures.h"
#include "content/gpu_hd_textures.h"
#include "support/test_support_files.h"

#include "debug_test_serve.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

namespace {

// Compared byte for byte, id included, so it fits only requests sent with id 1.
constexpr const char* kNoSession =
    "{\"id\":1,\"ok\":true,\"root\":\"\",\"active\":false,\"replacements\":false,"
    "\"dump\":false,\"format\":0,\"backend\":\"software\","
    "\"replacement_backend_supported\":false,\"replacement_count\":0,\"draw_queries\":0,"
    "\"matched_draws\":0,\"ready_draws\":0,\"applied_draws\":0,\"dumped_textures\":0,"
    "\"pending_dump_sources\":0,\"composition_hits\":0,\"composition_builds\":0,"
    "\"composition_pixels\":0,\"gl_uploads\":0,\"gl_evictions\":0,\"decoded_images\":0,"
    "\"decode_evictions\":0,\"decoded_bytes\":0,\"diagnostic\":\"\"}\n";

class HdTexturesCommand : public ::testing::Test {
  protected:
    void SetUp() override { gpu_hd_textures_reset_for_tests(); }
    void TearDown() override {
        // The session is shut down while dir_ still exists, since members are destroyed only after
        // TearDown has run.
        gpu_hd_textures_shutdown();
        gpu_hd_textures_reset_for_tests();
    }
    // Parsing throws on a reply that is not valid JSON, which fails the calling test.
    static nlohmann::json ask(const std::string& line) {
        return nlohmann::json::parse(debug_test_serve(line));
    }
    fenwarp_test::TempDir dir_{"debug-hd"};
};

TEST_F(HdTexturesCommand, WithoutSessionOnlyReportsAndRefusesSwitches) {
    EXPECT_EQ(debug_test_serve(R"({"cmd":"hd_textures","id":1})"), kNoSession);
    struct Case {
        const char* request;
        const char* error;
    };
    // The range check comes before the pack check: replacements 2 and dump -2 are refused for
    // their value although no pack is configured, and only valid switches reach the second
    // message.
    const Case cases[] = {
        {R"({"cmd":"hd_textures","id":2,"replacements":2})",
         "replacements and dump must be 0 or 1"},
        {R"({"cmd":"hd_textures","id":2,"dump":-2})", "replacements and dump must be 0 or 1"},
        {R"({"cmd":"hd_textures","id":2,"dump":1})",
         "no texture pack is configured; enable the mod and click Play"},
        {R"({"cmd":"hd_textures","id":2,"reload":1})",
         "no texture pack is configured; enable the mod and click Play"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(debug_test_serve(c.request),
                  std::string("{\"id\":2,\"ok\":false,\"error\":\"") + c.error + "\"}\n")
            << c.request;
    // The same report as at the start shows that the refused switches left nothing behind.
    EXPECT_EQ(debug_test_serve(R"({"cmd":"hd_textures","id":1})"), kNoSession);
}

TEST_F(HdTexturesCommand, SwitchesTheConfiguredPack) {
    const auto folder = dir_ / "a-texture-replacements";
    // The only image in the folder, which is why replacement_count is 1 below.
    fenwarp_test::write_bytes(folder / "0A1B2C3D-00FF00FF.png", content_test::png_image(16, 8));
    char err[512] = {};
    // Starts with replacements on and dumping off, as the first report confirms; the call answers
    // 1 on success and otherwise leaves its reason in err.
    ASSERT_EQ(gpu_hd_textures_configure(folder.string().c_str(), 1, 0, err, sizeof err), 1) << err;
    nlohmann::json r = ask(R"({"cmd":"hd_textures","id":3})");
    EXPECT_EQ(r["root"], folder.string());
    EXPECT_EQ(r["active"], true);
    EXPECT_EQ(r["replacements"], true);
    EXPECT_EQ(r["dump"], false);
    EXPECT_EQ(r["format"], 1);
    EXPECT_EQ(r["replacement_count"], 1);
    // Names one switch only; the other has to keep its value, so replacements stays on here.
    r = ask(R"({"cmd":"hd_textures","id":3,"dump":1})");
    EXPECT_EQ(r["dump"], true);
    EXPECT_EQ(r["replacements"], true);
    // Replacements off keeps the dump switch that is on.
    r = ask(R"({"cmd":"hd_textures","id":3,"replacements":0})");
    EXPECT_EQ(r["ok"], true);
    EXPECT_EQ(r["replacements"], false);
    EXPECT_EQ(r["dump"], true);
    EXPECT_EQ(r["root"], folder.string());
    // Reloads while replacements are off, and the pack still has to count as active afterwards.
    r = ask(R"({"cmd":"hd_textures","id":3,"reload":1})");
    EXPECT_EQ(r["ok"], true);
    EXPECT_EQ(r["active"], true);
}

} // namespace

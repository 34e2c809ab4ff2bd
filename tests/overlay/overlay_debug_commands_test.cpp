// The debug commands of native overlay code served as the emulation thread serves them, with the
// loader idle: switches, the blocked list, the probe, event granularity, the dumps, the capture
// and autocompile commands and the rescan.
#include "debug/debug_test_serve.h"
#include "debug/diag_file.h"
#include "overlay/overlay_autocompile.h"
#include "overlay/overlay_loader.h"
#include "psx_cycles.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// A reply's JSON object (the text up to its first line feed).
nlohmann::json reply_json(const std::string& reply) {
    return nlohmann::json::parse(reply.substr(0, reply.find('\n')));
}

TEST(OverlayDebugCommands, SwitchesAndFixedReplies) {
    autocompile_reset_for_tests();
    const std::pair<const char*, std::string> cases[] = {
        {R"({"cmd":"overlay_native_on","id":1})", "{\"id\":1,\"ok\":true,\"native_exec\":1}\n\n"},
        {R"({"cmd":"overlay_native_off","id":2})", "{\"id\":2,\"ok\":true,\"native_exec\":0}\n\n"},
        {R"({"cmd":"overlay_diff_on","id":3})", "{\"id\":3,\"ok\":true,\"diff_mode\":1}\n\n"},
        {R"({"cmd":"overlay_diff_off","id":4})", "{\"id\":4,\"ok\":true,\"diff_mode\":0}\n\n"},
        {R"({"cmd":"overlay_irq_suppress_on","id":5})",
         "{\"id\":5,\"ok\":true,\"irq_suppress\":1}\n\n"},
        {R"({"cmd":"overlay_irq_suppress_off","id":6})",
         "{\"id\":6,\"ok\":true,\"irq_suppress\":0,\"was_suppressed\":0}\n\n"},
        {R"({"cmd":"overlay_irq_ratelimit","id":7,"n":0})",
         "{\"id\":7,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":1}\n\n"},
        {R"({"cmd":"overlay_irq_ratelimit","id":8,"n":5})",
         "{\"id\":8,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":5}\n\n"},
        {R"({"cmd":"overlay_native_event_granularity","id":9})",
         "{\"id\":9,\"ok\":false,\"error\":\"missing mode (conservative|normal)\"}\n"},
        {R"({"cmd":"overlay_native_event_granularity","id":10,"mode":"conservative"})",
         "{\"id\":10,\"ok\":true,\"event_granularity\":\"conservative\"}\n\n"},
        {R"({"cmd":"overlay_native_event_granularity","id":11,"mode":"conservativ"})",
         "{\"id\":11,\"ok\":true,\"event_granularity\":\"normal\"}\n\n"},
        {R"({"cmd":"overlay_cps_probe","id":12,"addr":"80180000"})",
         "{\"id\":12,\"ok\":true,\"probe_pc\":\"0x00180000\",\"count\":0,\"chosen_addr\":"
         "\"0x00000000\",\"ci\":-2,\"chosen_nranges\":-1,\"cands_in_range\":0,\"crc_matched\":-1,"
         "\"outcome\":-1}\n\n"},
        {R"({"cmd":"overlay_capture_dump","id":13})",
         "{\"id\":13,\"ok\":true,\"capture_entries\":0}\n\n"},
        {R"({"cmd":"autocompile_run","id":14})",
         "{\"id\":14,\"ok\":true,\"started\":0,\"backend\":\"gcc\"}\n\n"},
        {R"({"cmd":"overlay_rescan","id":15})", "{\"id\":15,\"ok\":true}\n\n"},
    };
    for (const auto& [request, reply] : cases)
        EXPECT_EQ(debug_test_serve(request), reply);
    g_event_step_conservative = 0;
    overlay_loader_set_native_exec(1);
    overlay_loader_set_irq_suppress(0, 0);
}

TEST(OverlayDebugCommands, BlockedList) {
    debug_test_serve(R"({"cmd":"overlay_native_block","id":1,"clear":1})");
    debug_test_serve(R"({"cmd":"overlay_native_block","id":1,"addr":"80180000"})");
    nlohmann::json r =
        reply_json(debug_test_serve(R"({"cmd":"overlay_native_block","id":1,"addr":"80180000"})"));
    EXPECT_EQ(r["count"], 1);
    EXPECT_EQ(r["blocked"], nlohmann::json::array({"0x00180000"}));
    for (int i = 1; i <= 64; ++i) {
        char request[96];
        std::snprintf(request, sizeof request,
                      R"({"cmd":"overlay_native_block","id":1,"addr":"%X"})", 0x180000 + i * 4);
        r = reply_json(debug_test_serve(request));
    }
    EXPECT_EQ(r["count"], 64);
    EXPECT_EQ(r["blocked"].size(), 64u);
    EXPECT_EQ(std::count(r["blocked"].begin(), r["blocked"].end(), "0x00180100"), 0);
    EXPECT_EQ(debug_test_serve(R"({"cmd":"overlay_native_block","id":2,"clear":1})"),
              "{\"id\":2,\"ok\":true,\"count\":0,\"hits\":0,\"blocked\":[]}\n\n");
}

TEST(OverlayDebugCommands, DumpsAndStatusAreJson) {
    autocompile_reset_for_tests();
    const std::string all = debug_test_serve(R"({"cmd":"overlay_candidates","id":1})");
    EXPECT_EQ(debug_test_serve(R"({"cmd":"overlay_candidates","id":1,"lazy":1})"), all);
    EXPECT_TRUE(reply_json(all)["candidates"].is_array());
    EXPECT_TRUE(reply_json(debug_test_serve(R"({"cmd":"overlay_shadow_dump","id":2})"))["shadow"]
                    .is_object());
    EXPECT_TRUE(reply_json(debug_test_serve(R"({"cmd":"overlay_shadow_detail","id":3})"))["detail"]
                    .is_object());
    const std::string ring = debug_test_serve(R"({"cmd":"overlay_native_ring","id":4})");
    EXPECT_EQ(ring.substr(ring.size() - 2), "}\n"); // no empty line after it
    EXPECT_TRUE(reply_json(ring)["ring"].is_object());

    const nlohmann::json st =
        reply_json(debug_test_serve(R"({"cmd":"autocompile_status","id":5})"));
    EXPECT_EQ(st["autocapture"]["gate"], "none");
    EXPECT_EQ(st["autocapture"]["wedged"], 0);
    EXPECT_EQ(st["compile"]["state"], "idle");
    EXPECT_EQ(st["compile"]["configured"], 0);
}

TEST(OverlayDebugCommands, StaticEntriesWithAnEmptyTopList) {
    const std::string reply =
        debug_test_serve(R"({"cmd":"overlay_static_entries","id":6,"limit":0})");
    EXPECT_EQ(reply.substr(reply.size() - 2), "}\n"); // no empty line after it
    const nlohmann::json r = reply_json(reply);
    EXPECT_EQ(r["range_lo"], "0x00000000");
    EXPECT_EQ(r["range_hi"], "0x20000000");
    EXPECT_EQ(r["top"], nlohmann::json::array());
    EXPECT_EQ(r["range_hits"], r["total_hits"]); // the default range covers every entry
    const nlohmann::json cut = reply_json(debug_test_serve(
        R"({"cmd":"overlay_static_entries","id":6,"addr_lo":"80010000","addr_hi":"A0020000"})"));
    EXPECT_EQ(cut["range_lo"], "0x00010000");
    EXPECT_EQ(cut["range_hi"], "0x00020000");
}

TEST(OverlayDebugCommands, FingerprintFileTakesOnlyABareName) {
    fenwarp_test::TempDir dir("ovlfp");
    diag_file_set_folder(dir.path().c_str());
    const std::string absolute = (dir / "fp.json").string();
    testing::internal::CaptureStderr();
    const std::string refused =
        debug_test_serve(R"({"cmd":"overlay_fp_dump","id":9,"path":")" + absolute + R"("})");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "fenwarp: debug server refused path '" +
                                                          absolute +
                                                          "': only a bare file name is accepted\n");
    EXPECT_EQ(refused, "{\"id\":9,\"ok\":true,\"file\":\"" + absolute + "\",\"entries\":0}\n\n");
    EXPECT_FALSE(fs::exists(absolute));

    const nlohmann::json r =
        reply_json(debug_test_serve(R"({"cmd":"overlay_fp_dump","id":9,"path":"fp.json"})"));
    EXPECT_EQ(r["file"], "fp.json");
    EXPECT_EQ(r["entries"], 0);
    EXPECT_EQ(fenwarp_test::read_file(dir / "fp.json").substr(0, 1), "[");
    diag_file_set_folder(nullptr);
}

} // namespace

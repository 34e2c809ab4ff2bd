// The debug commands of native overlay code served as the emulation thread serves them, with the
// loader idle: switches, the blocked list, the probe, event granularity, the dumps, the capture
// and autocompile commands and the rescan.
#include "debug/debug_test_serve.h"
#include "host_base/diag_file.h"
#include "overlay/overlay_last_msg.h"
#include "overlay_loader/overlay_autocompile.h"
#include "overlay_loader/overlay_loader.h"
#include "psx/core/psx_code_tracking.h"
#include "psx/core/psx_memory.h"
#include "psx_cycles.h"
#include "support/test_support_files.h"
#include "util/psx_hash.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A reply's JSON object (the text up to its first line feed).
nlohmann::json reply_json(const std::string& reply) {
    // A reply ends in one or two line feeds depending on the command, so the text is cut at the
    // first one before parsing. If there is none, find returns npos and the whole reply is parsed.
    // Text that is not JSON makes parse throw, which fails the calling test.
    return nlohmann::json::parse(reply.substr(0, reply.find('\n')));
}

// Compares whole replies byte for byte, including the trailing line feeds: the error reply ends in
// one, the successful ones in two. The rows also pin how odd arguments are handled. A rate limit
// of 0 is answered as 1, a misspelt mode falls back to "normal" instead of failing, and probe
// address 80180000 is reported as 0x00180000.
TEST(OverlayDebugCommands, SwitchesAndFixedReplies) {
    // The autocompile_run row expects an exact answer, so the autocompile state is reset before
    // any request is served.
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
    // The requests run in table order and change shared settings, so a row sees what earlier rows
    // left behind. Moving a row can change the expected text of another one.
    for (const auto& [request, reply] : cases)
        EXPECT_EQ(debug_test_serve(request), reply);
    // The settings outlive the test. The rows above leave native execution off and interrupt
    // suppression on with a rate limit of 5, so these calls put back values that the other tests
    // can start from.
    g_event_step_conservative = 0;
    overlay_loader_set_native_exec(1);
    overlay_loader_set_irq_suppress(0, 0);
}

// A program without the loader answers every overlay command with JSON: nothing active, nothing
// blocked, no dumps, no provider.
TEST(OverlayDebugCommands, WithoutTheLoaderRepliesStayJson) {
    // The destructor registers the loader again when the test body is left, even if reply_json
    // throws on a malformed reply. Without it, the tests that follow would run with no loader
    // table.
    struct Reinstall {
        ~Reinstall() { overlay_loader_register(); }
    } reinstall;
    // A null table stands for a program built without the loader. It is installed only after the
    // guard above exists, so no path leaves the table empty.
    overlay_loader_table_install(nullptr);
    const char* const commands[] = {
        "overlay_native_on",    "overlay_irq_suppress_off", "overlay_diff_on",
        "overlay_native_block", "overlay_cps_probe",        "overlay_capture_dump",
        "overlay_candidates",   "overlay_shadow_dump",      "overlay_shadow_detail",
        "overlay_native_ring",  "overlay_fp_dump",          "overlay_rescan",
        "autocompile_status",   "autocompile_run",          "overlay_loader_status",
    };
    std::map<std::string, nlohmann::json> replies;
    for (const char* command : commands) {
        // The raw string pieces join to a request such as {"cmd":"overlay_rescan","id":1}. No
        // command gets an argument here, so each one has to answer from its defaults.
        const std::string request = std::string(R"({"cmd":")") + command + R"(","id":1})";
        const nlohmann::json reply = reply_json(debug_test_serve(request));
        EXPECT_EQ(reply["ok"], true) << command;
        // Replies are kept by command name, so the checks after the loop can look at single fields
        // without serving the commands again.
        replies[command] = reply;
    }
    // The two kinds of "nothing" differ: the blocked list is still an array, only empty, while
    // dumps such as the candidates and the ring are null. A client that iterates over the blocked
    // list needs no special case.
    EXPECT_EQ(replies["overlay_native_block"]["blocked"], nlohmann::json::array());
    EXPECT_EQ(replies["overlay_cps_probe"]["probe_pc"], "0x00000000");
    EXPECT_EQ(replies["overlay_capture_dump"]["capture_entries"], 0);
    EXPECT_TRUE(replies["overlay_candidates"]["candidates"].is_null());
    EXPECT_TRUE(replies["overlay_native_ring"]["ring"].is_null());
    EXPECT_EQ(replies["overlay_fp_dump"]["entries"], 0);
    // The gate tells a missing loader from an idle one: it is "disabled" here, but "none" in
    // DumpsAndStatusAreJson, where the loader is registered.
    EXPECT_EQ(replies["autocompile_status"]["autocapture"]["gate"], "disabled");
    EXPECT_TRUE(replies["autocompile_status"]["compile"].is_null());
    // The backend name is empty without a provider, whereas the same command answers "gcc" in
    // SwitchesAndFixedReplies.
    EXPECT_EQ(replies["autocompile_run"]["backend"], "");
    EXPECT_EQ(replies["overlay_loader_status"]["active"], 0);
    EXPECT_EQ(replies["overlay_loader_status"]["cache_dir"], "");
}

TEST(OverlayDebugCommands, BlockedList) {
    // The list persists between requests, so it is emptied first. The counts checked below hold
    // only from an empty start.
    debug_test_serve(R"({"cmd":"overlay_native_block","id":1,"clear":1})");
    // The same address is sent twice, here and in the next request. The count must stay at 1,
    // which shows that duplicates are not added, and the address is listed as 0x00180000 without
    // its segment bits.
    debug_test_serve(R"({"cmd":"overlay_native_block","id":1,"addr":"80180000"})");
    nlohmann::json r =
        reply_json(debug_test_serve(R"({"cmd":"overlay_native_block","id":1,"addr":"80180000"})"));
    EXPECT_EQ(r["count"], 1);
    EXPECT_EQ(r["blocked"], nlohmann::json::array({"0x00180000"}));
    // One address is already blocked, so of these 64 new ones (0x180004 to 0x180100 in steps of 4)
    // only 63 fit into the 64 places. The last, 0x180000 + 64 * 4 = 0x180100, finds the list full.
    for (int i = 1; i <= 64; ++i) {
        char request[96];
        std::snprintf(request, sizeof request,
                      R"({"cmd":"overlay_native_block","id":1,"addr":"%X"})", 0x180000 + i * 4);
        r = reply_json(debug_test_serve(request));
    }
    // r holds the reply to the last request, the one for the address that no longer fitted. That
    // reply still carries the full list, and the count stays at 64.
    EXPECT_EQ(r["count"], 64);
    EXPECT_EQ(r["blocked"].size(), 64u);
    EXPECT_EQ(std::count(r["blocked"].begin(), r["blocked"].end(), "0x00180100"), 0);
    // Checks the clear reply exactly, with the hit counter at zero too, and also leaves the list
    // empty for whatever test runs next.
    EXPECT_EQ(debug_test_serve(R"({"cmd":"overlay_native_block","id":2,"clear":1})"),
              "{\"id\":2,\"ok\":true,\"count\":0,\"hits\":0,\"blocked\":[]}\n\n");
}

TEST(OverlayDebugCommands, DumpsAndStatusAreJson) {
    autocompile_reset_for_tests();
    const std::string all = debug_test_serve(R"({"cmd":"overlay_candidates","id":1})");
    // With the loader idle, the lazy flag must make no difference. Both requests use the same id
    // so that the complete reply texts can be compared.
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
    // These values depend on the reset at the top of the test: no gate is holding back the
    // capture, and the compile side is idle and not configured.
    EXPECT_EQ(st["autocapture"]["gate"], "none");
    EXPECT_EQ(st["autocapture"]["wedged"], 0);
    EXPECT_EQ(st["compile"]["state"], "idle");
    EXPECT_EQ(st["compile"]["configured"], 0);
}

TEST(OverlayDebugCommands, StaticEntriesWithAnEmptyTopList) {
    // A limit of 0 empties only the "top" list. The range and the hit totals are still reported,
    // and they are checked below.
    const std::string reply =
        debug_test_serve(R"({"cmd":"overlay_static_entries","id":6,"limit":0})");
    EXPECT_EQ(reply.substr(reply.size() - 2), "}\n"); // no empty line after it
    const nlohmann::json r = reply_json(reply);
    EXPECT_EQ(r["range_lo"], "0x00000000");
    EXPECT_EQ(r["range_hi"], "0x20000000");
    EXPECT_EQ(r["top"], nlohmann::json::array());
    EXPECT_EQ(r["range_hits"], r["total_hits"]); // the default range covers every entry
    // The bounds come from two different segments, 80010000 and A0020000. Both lose their top
    // three bits, giving 0x00010000 and 0x00020000, so an address selects the same entries
    // whichever segment it is written in.
    const nlohmann::json cut = reply_json(debug_test_serve(
        R"({"cmd":"overlay_static_entries","id":6,"addr_lo":"80010000","addr_hi":"A0020000"})"));
    EXPECT_EQ(cut["range_lo"], "0x00010000");
    EXPECT_EQ(cut["range_hi"], "0x00020000");
}

TEST(OverlayDebugCommands, FingerprintFileTakesOnlyABareName) {
    fenwarp_test::TempDir dir("ovlfp");
    // Bare file names are resolved against this folder, so the accepted request further down
    // writes into the temporary directory.
    diag_file_set_folder(dir.path().c_str());
    const std::string absolute = (dir / "fp.json").string();
    // The capture encloses only the refused request, so the text compared below is exactly what
    // that one request printed.
    testing::internal::CaptureStderr();
    const std::string refused =
        debug_test_serve(R"({"cmd":"overlay_fp_dump","id":9,"path":")" + absolute + R"("})");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "fenwarp: debug server refused path '" +
                                                          absolute +
                                                          "': only a bare file name is accepted\n");
    // A refused path still gives "ok":true and echoes the name it was sent. The refusal shows only
    // in the error output and in the file not being there.
    EXPECT_EQ(refused, "{\"id\":9,\"ok\":true,\"file\":\"" + absolute + "\",\"entries\":0}\n\n");
    EXPECT_FALSE(fs::exists(absolute));

    const nlohmann::json r =
        reply_json(debug_test_serve(R"({"cmd":"overlay_fp_dump","id":9,"path":"fp.json"})"));
    EXPECT_EQ(r["file"], "fp.json");
    EXPECT_EQ(r["entries"], 0);
    // The file is written even with zero entries. Its first character shows that an array was
    // begun; the rest is not checked.
    EXPECT_EQ(fenwarp_test::read_file(dir / "fp.json").substr(0, 1), "[");
    // The folder setting is global, so it is cleared while dir still exists and does not go on
    // naming this test's directory.
    diag_file_set_folder(nullptr);
}

TEST(OverlayDebugCommands, LoaderStatusKeysInOrderAndEscapedTexts) {
    // The message holds double quotes and, once the C++ escapes are resolved, a single backslash.
    // Both must be escaped in the reply, or it would not parse as JSON.
    overlay_loader_set_msg("publication rejected: \"q\" in C:\\x");
    const std::string reply = debug_test_serve(R"({"cmd":"overlay_loader_status","id":1})");
    EXPECT_EQ(reply.substr(reply.size() - 3), "}\n\n");
    // The plain json type sorts its keys by name. ordered_json keeps them as they appear in the
    // reply, which the order check below depends on.
    const nlohmann::ordered_json r =
        nlohmann::ordered_json::parse(reply.substr(0, reply.find('\n')));
    std::vector<std::string> keys;
    for (const auto& item : r.items())
        keys.push_back(item.key());
    // This is the complete key list in order, so adding, removing or moving a status field means
    // changing it here as well.
    const std::vector<std::string> expected = {"id",
                                               "ok",
                                               "active",
                                               "registered",
                                               "regions_checked",
                                               "last_crc",
                                               "file_found",
                                               "cache_dir",
                                               "game_id",
                                               "last_msg",
                                               "regions",
                                               "loads",
                                               "invalidations",
                                               "revalidations",
                                               "unregistered_funcs",
                                               "dispatch_native",
                                               "dispatch_interp_fallback",
                                               "stale_blocked",
                                               "last_write_pc",
                                               "last_write_addr",
                                               "last_write_size",
                                               "r0_valid",
                                               "r0_writes_since_invalid",
                                               "r0_fn_lo",
                                               "r0_fn_hi",
                                               "r0_crc_live",
                                               "reval_attempts",
                                               "reval_crc_miss",
                                               "last_reval_crc",
                                               "gen_fastpath",
                                               "range_links",
                                               "range_index_overflow",
                                               "lazy_manifests",
                                               "lazy_manifest_overflow",
                                               "candidate_overflow",
                                               "pair_aliases",
                                               "segment_alias_interp",
                                               "segment_native",
                                               "irq_need_defer",
                                               "irq_need_delivery",
                                               "irq_skip_none",
                                               "irq_skip_sr",
                                               "irq_skip_cooldown",
                                               "irq_skip_nested",
                                               "ci_skip_unit",
                                               "ci_skip_supp",
                                               "ci_skip_none",
                                               "ci_skip_sr",
                                               "ci_skip_deliv",
                                               "ci_enter",
                                               "call_unit_depth",
                                               "image_warm_loaded",
                                               "image_warm_pending",
                                               "static_checks",
                                               "static_hits",
                                               "static_variant_misses",
                                               "static_address_misses",
                                               "static_rehashes",
                                               "static_crc_misses",
                                               "static_gen_fastpath"};
    EXPECT_EQ(keys, expected); // "checked" only while regions were checked
    // Comparing after parsing shows that the escaped text comes back unchanged.
    EXPECT_EQ(r["last_msg"], "publication rejected: \"q\" in C:\\x");
    EXPECT_EQ(r["active"], 0);
    EXPECT_EQ(r["cache_dir"], "");
    // The last message is shared state and is shown in later status replies, so it is set back to
    // empty.
    overlay_loader_set_msg("%s", "");
}

// The dump of written RAM pages: runs of written pages from "lo" on, each in a file named by its
// CRC-32 inside a bare-named folder of the diagnostics folder.
class OverlayDumpTest : public testing::Test {
  protected:
    // Size of the RAM page that one bit of the written-page bitmap stands for.
    static constexpr uint32_t kPage = 4096;

    // The diagnostics folder is a subfolder of the temporary directory, so a path such as "../x"
    // would still land where a test can look for it. RAM is zeroed so that page contents, and with
    // them the checksums, depend only on write_pages.
    void SetUp() override {
        fs::create_directory(diag_);
        diag_file_set_folder(diag_.c_str());
        std::memset(memory_get_ram_ptr(), 0, g_memory_bus.g_psx_ram_size);
    }
    // Clears the bitmap, RAM and folder setting, all of which are global. This runs before the
    // members are destroyed, so the folder is unset while the temporary directory still exists.
    void TearDown() override {
        dirty_ram_set_bitmap_words(nullptr, 0);
        std::memset(memory_get_ram_ptr(), 0, g_memory_bus.g_psx_ram_size);
        diag_file_set_folder(nullptr);
    }
    // Marks the pages written and fills each with its own byte.
    static void write_pages(std::initializer_list<uint32_t> pages) {
        // The vector covers the whole bitmap and starts at zero, so a call describes the full set
        // of written pages instead of adding to an earlier one.
        std::vector<uint32_t> words(dirty_ram_get_bitmap_word_count());
        for (uint32_t page : pages) {
            // One bit per page, 32 pages to a word: page 0x98 is 152, which is word 4, bit 24. The
            // bit is set by hand because the memset below writes through the raw pointer.
            words[page / 32] |= 1u << (page % 32);
            std::memset(memory_get_ram_ptr() + page * kPage, static_cast<int>(page & 0xFF), kPage);
        }
        dirty_ram_set_bitmap_words(words.data(), static_cast<uint32_t>(words.size()));
    }
    // Builds the entry expected for a run of pages, so region(0x98, 2) has address 0x00098000 and
    // size 8192. The checksum is taken from RAM as it is now, so call this only after write_pages.
    static nlohmann::json region(uint32_t page, uint32_t pages) {
        const uint32_t crc = crc32_compute(memory_get_ram_ptr() + page * kPage, pages * kPage);
        char name[16], hex[16], addr[16];
        std::snprintf(name, sizeof name, "%08X.bin", crc);
        std::snprintf(hex, sizeof hex, "0x%08X", crc);
        std::snprintf(addr, sizeof addr, "0x%08X", page * kPage);
        return {{"addr", addr}, {"size", pages * kPage}, {"crc32", hex}, {"file", name}};
    }
    // dir_ has to be declared before diag_, because members are initialised in declaration order
    // and diag_ is built from dir_.
    fenwarp_test::TempDir dir_{"ovldump"};
    const fs::path diag_ = dir_ / "diag";
};

TEST_F(OverlayDumpTest, RegionsFromTheFirstPageOnAndTheirFiles) {
    // Pages 0x98 and 0x99 adjoin and form one run, and the unwritten page 0x9A separates them from
    // 0x9B. Page 0x10 lies below the default start, so it is missing from the first reply.
    write_pages({0x10, 0x98, 0x99, 0x9B});
    const std::string reply = debug_test_serve(R"({"cmd":"overlay_dump","id":8})");
    EXPECT_EQ(reply.substr(reply.size() - 3), "}\n\n");
    const nlohmann::json r = reply_json(reply);
    EXPECT_EQ(r["regions"], nlohmann::json::array({region(0x98, 2), region(0x9B, 1)}));
    // Each file must hold exactly the bytes of its region. Comparing strings built with an
    // explicit length also catches a file that is too short or too long, and zero bytes do not end
    // the comparison.
    for (const auto& entry : r["regions"]) {
        const uint32_t address = std::stoul(entry["addr"].get<std::string>(), nullptr, 16);
        const std::string bytes = fenwarp_test::read_file(diag_ / "overlays" / entry["file"]);
        EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(memory_get_ram_ptr()) + address,
                                     entry["size"].get<size_t>()));
    }
    // A start of 0x99000 cuts into the run 0x98 to 0x99, leaving a region of one page. A start of
    // 0 brings page 0x10 back. The last two starts lie beyond every written page, one of them
    // wider than 32 bits, and give an empty list. Each case has its own folder, so its files can
    // be checked separately.
    const std::pair<const char*, nlohmann::json> cases[] = {
        {R"({"cmd":"overlay_dump","id":8,"lo":"0x99000","dir":"b"})",
         nlohmann::json::array({region(0x99, 1), region(0x9B, 1)})},
        {R"({"cmd":"overlay_dump","id":8,"lo":"0","dir":"c"})",
         nlohmann::json::array({region(0x10, 1), region(0x98, 2), region(0x9B, 1)})},
        {R"({"cmd":"overlay_dump","id":8,"lo":"0x800000","dir":"d"})", nlohmann::json::array()},
        {R"({"cmd":"overlay_dump","id":8,"lo":"0xFFFFFFFFFFFF","dir":"e"})",
         nlohmann::json::array()},
    };
    for (const auto& [request, regions] : cases)
        EXPECT_EQ(reply_json(debug_test_serve(request))["regions"], regions) << request;
    // The shortened run has its own checksum and therefore its own file name, different from that
    // of the two-page run.
    EXPECT_TRUE(fs::exists(diag_ / "b" / region(0x99, 1)["file"]));
    // The folder is created even when there is no region to put into it.
    EXPECT_TRUE(fs::is_empty(diag_ / "d"));
}

TEST_F(OverlayDumpTest, NothingWrittenGivesAnEmptyListAndOnlyTheFolder) {
    // No page may be marked as written when this is served. SetUp does not touch the bitmap;
    // TearDown clears it after each test of this fixture.
    EXPECT_EQ(reply_json(debug_test_serve(R"({"cmd":"overlay_dump","id":8})"))["regions"],
              nlohmann::json::array());
    EXPECT_TRUE(fs::is_directory(diag_ / "overlays"));
    EXPECT_TRUE(fs::is_empty(diag_ / "overlays"));
}

TEST_F(OverlayDumpTest, RefusedFoldersListTheRegionsAndWriteNothing) {
    write_pages({0x98});
    fenwarp_test::TempDir elsewhere("ovldump-elsewhere");
    // "link" passes as a bare name but leads out of the diagnostics folder, so checking the name
    // alone would let the dump write elsewhere.
    fs::create_directory_symlink(elsewhere.path(), diag_ / "link");
    // The two refusals differ in what they print: a name with a path in it is reported, while the
    // link is turned down without a message.
    const std::string cases[][2] = {
        {"../x", "fenwarp: debug server refused path '../x': only a bare file name is accepted\n"},
        {"link", ""},
    };
    for (const auto& [folder, error] : cases) {
        testing::internal::CaptureStderr();
        const nlohmann::json r = reply_json(
            debug_test_serve(R"({"cmd":"overlay_dump","id":8,"dir":")" + folder + R"("})"));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), error);
        // Only the writing is refused. The reply still lists the region with its checksum and file
        // name, so the list does not prove that files exist.
        EXPECT_EQ(r["regions"], nlohmann::json::array({region(0x98, 1)})) << folder;
    }
    // This is where "../x" would end up when resolved from the diagnostics folder.
    EXPECT_FALSE(fs::exists(dir_ / "x"));
    // Looks at the link's target itself, to show that nothing was written through it.
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

} // namespace

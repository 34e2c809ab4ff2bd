// The GPU-state, PGXP, widescreen, presentation and render-switch commands on state made by the
// real writers: the PGXP rings' filters and windows, the switches' mapped values without OpenGL,
// the two decimal readers, and the NCLIP tables' reset.
#include "debug/debug_decimal.h"
#include "host_base/host_frame_count.h"
#include "psx/geometry/gte_nclip.h"
#include "psx/gpu/gpu.h"
#include "psx/gpu/gpu_diag.h"
#include "psx/trace/host_rings.h"

#include "../geometry/pgxp_fixture.h"
#include "debug_test_serve.h"
#include "support/diag_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
using namespace pgxp_test;
using fenwarp_test::DiagFolder;
namespace fs = fenwarp_test::fs;

json ask(const std::string& line) {
    return json::parse(debug_test_serve(line));
}

// Keeps the order of the reply, so comparing the result with a list also checks that records come
// oldest first.
std::vector<uint64_t> sequences(const json& list) {
    std::vector<uint64_t> out;
    for (const json& e : list)
        out.push_back(e["seq"].get<uint64_t>());
    return out;
}

// A prepared triangle of frame `frame` with all three vertices at (x, y).
void note_triangle(uint32_t frame, int16_t x, int16_t y) {
    PgxpTriangleRecord r{};
    r.frame = frame;
    r.address = 0x00016000;
    r.opcode = 0x24;
    for (int v = 0; v < 3; ++v) {
        r.x[v] = x;
        r.y[v] = y;
    }
    // Only vertex 0 gets a hit and a precise x. The other two keep zeros, which lets the ring test
    // tell a filled vertex from an empty one.
    r.hit[0] = 1;
    r.px[0] = fixed(x + 0.5);
    pgxp_note_triangle_detail(&r);
}

// Gives these tests a suite name of their own while keeping the setup of PgxpTest.
class PgxpCommands : public PgxpTest {};

TEST_F(PgxpCommands, TriangleRingFilters) {
    constexpr uint32_t kFrame = 900001;
    // The total before the test's own records. Expected sequence numbers are counted from it, so
    // records left by earlier tests do not matter.
    const uint64_t base = pgxp_tri_ring(nullptr, nullptr);
    note_triangle(kFrame, 10, 20);   // base + 1
    note_triangle(kFrame, 300, 200); // base + 2
    pgxp_checkpoint_begin();         // an extra pass holds a checkpoint open
    note_triangle(kFrame, 12, 22);   // base + 3, pass 1
    // Ends the extra pass, so the next triangle is noted outside it. The ring record is not taken
    // back: base + 3 is still expected below.
    pgxp_checkpoint_rollback();
    note_triangle(kFrame + 1, 10, 20); // base + 4, another frame
    const std::string frame = std::to_string(kFrame);
    const struct {
        // Spliced in directly after the frame number, so each text that is not empty begins with
        // its own comma.
        std::string args;
        std::vector<uint64_t> seqs;
    } cases[] = {
        {"", {base + 1, base + 2, base + 3}},
        {R"(,"pass":1)", {base + 3}},
        {R"(,"pass":256)", {base + 1, base + 2}}, // compared with the low 8 bits
        {R"(,"x0":0,"y0":0,"x1":50,"y1":50)", {base + 1, base + 3}},
        {R"(,"x0":5000)", {}},
        {R"(,"y0":5000,"y1":6000)", {base + 1, base + 2, base + 3}}, // no box without x0
        {R"(,"count":2)", {base + 2, base + 3}},
        {R"(,"count":0)", {base + 3}}, // clamped to one
    };
    // The pass filter keeps the low 8 bits: 256 becomes 0, which matches the two triangles noted
    // before the checkpoint and not the one of pass 1. The box from 0 to 50 drops the triangle at
    // (300, 200). With a count of 2 the newest matches stay, so base + 1 falls out.
    for (const auto& c : cases) {
        const json reply = ask(R"({"cmd":"pgxp_tri_ring","id":1,"frame":)" + frame + c.args + "}");
        EXPECT_EQ(sequences(reply["tris"]), c.seqs) << c.args;
        EXPECT_EQ(reply["count"], c.seqs.size()) << c.args;
        // The total ignores the filters. It includes the triangle of the other frame, which none
        // of these rows lists.
        EXPECT_EQ(reply["total"], base + 4) << c.args;
    }
    // Without a frame filter the newest record of the whole ring answers, which is the one of the
    // next frame.
    const json one = ask(R"({"cmd":"pgxp_tri_ring","id":2,"count":1})");
    EXPECT_EQ(one["tris"][0]["f"], kFrame + 1);
    EXPECT_EQ(one["tris"][0]["a"], "0x00016000");
    EXPECT_EQ(one["tris"][0]["op"], "0x24");
    // The fifth element is the precise x with 16 fraction bits: 10.5 * 65536 = 688128. The seventh
    // is the hit flag. Vertex 1 has the same whole coordinates but zeros in both places.
    EXPECT_EQ(one["tris"][0]["v"][0], json::parse(R"([0,"0x00000000",10,20,688128,0,1,0])"));
    EXPECT_EQ(one["tris"][0]["v"][1], json::parse(R"([0,"0x00000000",10,20,0,0,0,0])"));
}

TEST_F(PgxpCommands, StoreRingWindow) {
    uint32_t pc = 0x80012340;
    const uint64_t frame = 4242;
    // The ring reads the program counter and frame through these pointers, so the assignment to pc
    // below changes what the later stores record.
    pgxp_set_trace_sources(&pc, &frame);
    // Gives register 8 a precise x of 3.5 beside its packed value (3, 4). The stores below write
    // that register, and the last check finds the precise x in the record.
    seed_register(8, sxy(3, 4), fixed(3.5), fixed(4), 100);
    const uint64_t base = pgxp_store_ring(nullptr, nullptr);
    store(itype(kOpSw, 0, 8, 0), 0x00100000); // base + 1
    pc = 0x80012344;
    store(itype(kOpSw, 0, 8, 0), 0x00100004); // base + 2
    store(itype(kOpSw, 0, 8, 0), 0x00100008); // base + 3
    // The sources point at locals of this test, so they are detached before those go out of scope.
    pgxp_set_trace_sources(nullptr, nullptr);
    const struct {
        // Placed after a comma already in the request, so unlike the triangle rows these texts
        // start without one.
        std::string args;
        std::vector<uint64_t> seqs;
    } cases[] = {
        {R"("frame":4242,"addr_lo":"100000","addr_hi":"10000C")", {base + 1, base + 2, base + 3}},
        {R"("frame":4242,"addr_lo":"100004","addr_hi":"100004")", {}}, // an empty window
        {R"("frame":4242,"addr_lo":"0x100004","addr_hi":"100008")", {base + 2}},
        {R"("frame":4242,"addr_lo":"100000","pc":"80012340")", {base + 1}},
        {R"("frame":4242,"addr_lo":"100000","addr_hi":"10000C","count":2)", {base + 2, base + 3}},
        {R"("frame":4243,"addr_lo":"100000")", {}},
    };
    // The upper bound is exclusive: 100004 to 100008 lists only the store at 0x00100004, and equal
    // bounds list nothing. Bounds are hexadecimal with or without 0x. Leaving out addr_hi leaves
    // the window open upwards, so the row with a pc is narrowed by that pc alone.
    for (const auto& c : cases) {
        const json reply = ask(R"({"cmd":"pgxp_store_ring","id":1,)" + c.args + "}");
        EXPECT_EQ(sequences(reply["stores"]), c.seqs) << c.args;
    }
    const json newest = ask(R"({"cmd":"pgxp_store_ring","id":2,"count":1})")["stores"][0];
    EXPECT_EQ(newest["pc"], "0x80012344");
    EXPECT_EQ(newest["a"], "0x00100008");
    // 0x2B is the major opcode of the MIPS instruction SW, which made all three stores.
    EXPECT_EQ(newest["op"], "0x2B");
    EXPECT_EQ(newest["x16"], fixed(3.5));
}

TEST_F(PgxpCommands, MissRingAndShadowSlots) {
    constexpr uint32_t kUntracked = 0x00150000;
    const uint64_t base = pgxp_miss_ring(nullptr, nullptr);
    // Each load from an address without a tracked value adds one entry to the miss ring. The null
    // outputs show that a caller may ask for none of the precise values.
    for (uint32_t i = 0; i < 3; ++i)
        pgxp_load_precise_word(kUntracked + 4 * i, i, nullptr, nullptr, nullptr);
    const uint64_t total = pgxp_miss_ring(nullptr, nullptr);
    ASSERT_EQ(total, base + 3);
    // A negative count gives an empty list here, while the triangle ring raises a count of 0 to
    // one record.
    EXPECT_EQ(debug_test_serve(R"({"cmd":"pgxp_miss_ring","id":1,"count":-5})"),
              "{\"id\":1,\"ok\":true,\"total\":" + std::to_string(total) + ",\"entries\":[]}\n");
    const json two = ask(R"({"cmd":"pgxp_miss_ring","id":2,"count":2})");
    EXPECT_EQ(sequences(two["entries"]), (std::vector<uint64_t>{total - 1, total}));
    // Entry 1 is the newest of the two, from the third load: 0x00150000 + 4 * 2 = 0x00150008.
    EXPECT_EQ(two["entries"][1]["addr"], "0x00150008");
    EXPECT_EQ(two["entries"][1]["reason"], "untracked");

    const struct {
        const char* request;
        // The expected keys show where each space ends. From gpr index 30 a count of 10 would
        // reach 39, but the list stops at 0x21, which is 33. The gte list stops at 31. An address
        // that has no shadow gives an empty list, and a count of 0 still gives one slot.
        std::vector<std::string> keys;
    } cases[] = {
        {R"({"cmd":"pgxp_shadow","id":3,"space":"gpr","index":30,"count":10})",
         {"0x0000001E", "0x0000001F", "0x00000020", "0x00000021"}},
        {R"({"cmd":"pgxp_shadow","id":4,"space":"gte","index":31,"count":3})", {"0x0000001F"}},
        {R"({"cmd":"pgxp_shadow","id":5,"addr":"BFC00000"})", {}},
        {R"({"cmd":"pgxp_shadow","id":6,"addr":"0x80010000","count":0})", {"0x80010000"}},
        {R"({"cmd":"pgxp_shadow","id":7,"space":"GPR","addr":"80010000","count":2})",
         {"0x80010000", "0x80010004"}}, // any other space is memory
    };
    for (const auto& c : cases) {
        std::vector<std::string> keys;
        const json reply = ask(c.request);
        for (const json& slot : reply["slots"])
            keys.push_back(slot["key"]);
        EXPECT_EQ(keys, c.keys) << c.request;
    }
}

// The switches keep their values between requests, so the rows have to run in this order: a row
// that leaves an argument out, or sends one that is not accepted, expects the value of the row
// before.
TEST_F(PgxpCommands, SwitchesApplyInOrder) {
    gte_geometry_correction_set(0);
    gpu_texture_correction_set(1);
    // Geometry alone sets texture correction again to its own value.
    json reply = ask(R"({"cmd":"pgxp","id":1,"geometry":1})");
    EXPECT_EQ(gte_geometry_correction_enabled(), 1);
    // Still 1 although geometry was switched on after it, so turning on one correction does not
    // clear the other.
    EXPECT_EQ(gpu_texture_correction_enabled(), 1);
    const struct {
        const char* request;
        float tolerance;
        int culling;
    } cases[] = {
        {R"({"cmd":"pgxp","id":2,"tolerance":0.5,"culling":1})", 0.5f, 1},
        {R"({"cmd":"pgxp","id":3,"tolerance":"0.25"})", 0.25f, 1},
        {R"({"cmd":"pgxp","id":4,"tolerance" : " -1.5"})", -1.5f, 1},
        {R"({"cmd":"pgxp","id":5,"tolerance":"x","culling":-1})", -1.5f, 1}, // both unchanged
        {R"({"cmd":"pgxp","id":6,"culling":0})", -1.5f, 0},
    };
    for (const auto& c : cases) {
        reply = ask(c.request);
        EXPECT_FLOAT_EQ(reply["tolerance"].get<float>(), c.tolerance) << c.request;
        EXPECT_EQ(reply["culling"], c.culling) << c.request;
    }
    const json geom = ask(R"({"cmd":"geom_correction","id":7})");
    EXPECT_EQ(geom["geometry_correction"], 1);
    // The sum comes to kPgxpStatCount + 1 members, so a new statistic has to appear in this reply
    // too.
    EXPECT_EQ(geom["pgxp"].size(), static_cast<size_t>(6 + kPgxpStatCount - 6 + 1));
    // Both switches are global to the process, so they are put back to off for the tests that
    // follow.
    gte_geometry_correction_set(0);
    gpu_texture_correction_set(0);
}

// The two forms differ on quoted values. The lenient form reads "0.5" as 0.5 and reports "x" as
// not found. The other form starts right after the colon, so a quoted number counts as found with
// the value 0, and only a missing key or colon is not found.
TEST(DecimalArguments, TheTwoForms) {
    const struct {
        const char* line;
        DebugDecimalForm form;
        bool found;
        double value;
    } cases[] = {
        {R"({"t":0.5})", DebugDecimalForm::lenient_key, true, 0.5},
        {R"({"t":"0.5"})", DebugDecimalForm::lenient_key, true, 0.5},
        {R"({"t" : ".25"})", DebugDecimalForm::lenient_key, true, 0.25},
        {R"({"t":-2})", DebugDecimalForm::lenient_key, true, -2},
        {R"({"t":"x"})", DebugDecimalForm::lenient_key, false, 0},
        {R"({"u":1})", DebugDecimalForm::lenient_key, false, 0},
        {R"({"t":1.5})", DebugDecimalForm::after_colon, true, 1.5},
        {R"({"t":  2})", DebugDecimalForm::after_colon, true, 2},
        {R"({"t":"1.0"})", DebugDecimalForm::after_colon, true, 0}, // a quoted value reads as 0
        {R"({"t"})", DebugDecimalForm::after_colon, false, 0},
        {R"({"u":1})", DebugDecimalForm::after_colon, false, 0},
    };
    for (const auto& c : cases) {
        // Set anew for each row, so a value read by an earlier row cannot make a later one pass.
        double v = 0;
        EXPECT_EQ(debug_json_decimal(c.line, "t", c.form, &v), c.found) << c.line;
        // The value column means nothing in rows that expect no number, so it is compared only
        // after a find.
        if (c.found) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.line;
        }
    }
}

// Without OpenGL the setters still store; each reply shows the value as the setter mapped it.
TEST(RenderSwitches, MappedValuesWithoutOpenGl) {
    const struct {
        const char* request;
        // A fragment of the reply. It includes the comma or brace after the value, so that
        // "mode":2 cannot match a longer number such as 20.
        const char* reply;
    } cases[] = {
        {R"({"cmd":"post_aa","id":1,"mode":7})", R"("mode":0,)"},
        {R"({"cmd":"post_aa","id":1,"mode":2})", R"("mode":2,)"},
        {R"({"cmd":"post_aa","id":1,"mode":-1})", R"("mode":2,)"},
        {R"({"cmd":"post_aa","id":1,"mode":"x"})", R"("mode":2,)"},
        {R"({"cmd":"post_aa","id":1,"mode":0})", R"("mode":0,)"},
        {R"({"cmd":"dithering","id":1,"mode":3})", R"("mode":0})"},
        {R"({"cmd":"dithering","id":1,"mode":2})", R"("mode":2})"},
        {R"({"cmd":"dithering","id":1,"mode":0})", R"("mode":0})"},
        {R"({"cmd":"gl_ws_ablate","id":1,"mode":9})", R"("mode":0})"},
        {R"({"cmd":"gl_ws_ablate","id":1,"mode":3})", R"("mode":3})"},
        {R"({"cmd":"gl_ws_ablate","id":1,"mode":0})", R"("mode":0})"},
        {R"({"cmd":"gl_wide_fast","id":1,"on":5})", R"("on":1})"},
        {R"({"cmd":"gl_texwin_batch","id":1,"on":7})", R"("on":1})"},
        {R"({"cmd":"gl_texwin_batch","id":1})", R"("on":1})"},
        {R"({"cmd":"gl_texwin_batch","id":1,"on":0})", R"("on":0})"},
        {R"({"cmd":"accurate_blending","id":1,"on":0})", R"("on":0})"},
        {R"({"cmd":"accurate_blending","id":1,"on":-1})", R"("on":0})"},
        {R"({"cmd":"accurate_blending","id":1,"on":1})", R"("on":1})"},
        {R"({"cmd":"fmv_chroma","id":1,"on":9})", R"("on":1,"frames":0})"},
        {R"({"cmd":"fmv_chroma","id":1,"on":0})", R"("on":0,"frames":0})"},
        {R"({"cmd":"texture_lod","id":1,"aniso":32})", R"("aniso":16})"},
        {R"({"cmd":"texture_lod","id":1,"mode":1})", R"("mode":1,"aniso":16})"},
        {R"({"cmd":"texture_lod","id":1})", R"("mode":1,"aniso":16})"},
        {R"({"cmd":"texture_lod","id":1,"mode":0,"aniso":0})", R"("mode":0,"aniso":1})"},
    };
    // The rows depend on each other. In post_aa, 7 is mapped to 0, while -1 and "x" leave the 2
    // set before them. For texture_lod an aniso of 32 is cut to 16 and stays there through the
    // next two rows, until 0 is raised to 1.
    for (const auto& c : cases) {
        const std::string reply = debug_test_serve(c.request);
        EXPECT_NE(reply.find(c.reply), std::string::npos) << c.request << " -> " << reply;
    }
    EXPECT_EQ(debug_test_serve(R"({"cmd":"gl_vram_diff","id":2})"),
              "{\"id\":2,\"ok\":false,\"error\":\"GL pipeline inactive\"}\n");
    // One message covers both causes, so the reply does not tell whether the inactive pipeline or
    // the zero width was refused.
    EXPECT_EQ(debug_test_serve(R"({"cmd":"gl_fbo_peek","id":3,"w":0})"),
              "{\"id\":3,\"ok\":false,\"error\":\"GL pipeline inactive or rect out of range\"}\n");
}

TEST(RenderSwitches, BloomStrengthAndThreshold) {
    const struct {
        const char* args;
        // The values in force after the request, carried from row to row: 2.5 leaves the strength
        // at 1.5. The threshold of 0.55 in the first row is the one held before any row sets it.
        double strength, threshold;
    } cases[] = {
        {R"("strength":1.5)", 1.5, 0.55},
        {R"("strength":2.5)", 1.5, 0.55}, // out of range: kept
        {R"("threshold":0)", 1.5, 0.55},  // not above 0: kept
        {R"("threshold":0.7,"time":5)", 1.5, 0.7},
        {R"("strength":"1.0")", 0, 0.7}, // quoted: reads as 0
        {"", 0, 0.7},
    };
    for (const auto& c : cases) {
        // The comma is added only when there are arguments, since a comma before the closing brace
        // would not be valid JSON.
        const json reply =
            ask(std::string(R"({"cmd":"bloom","id":1)") + (c.args[0] ? "," : "") + c.args + "}");
        EXPECT_DOUBLE_EQ(reply["strength"].get<double>(), c.strength) << c.args;
        // 0.55 and 0.7 have no exact binary form, so they are compared with a tolerance. The
        // strengths 1.5 and 0 are exact and need none.
        EXPECT_NEAR(reply["threshold"].get<double>(), c.threshold, 1e-6) << c.args;
        EXPECT_EQ(reply["us_mean"], 0.0);
        EXPECT_EQ(reply["reused"], 0);
    }
}

TEST(WidescreenCommands, BackdropAndMatchSwitches) {
    const struct {
        int margin;
        const char* mode;
    } margins[] = {
        {-2, "adaptive"}, {-1, "whole-row"}, {-7, "whole-row"}, {0, "off"}, {3, "widen-cols"}};
    // The last row leaves the margin at 3, which the check after the loop relies on. Among the
    // negative values only -2 is adaptive; -1 and -7 both give whole-row.
    for (const auto& m : margins) {
        const json reply =
            ask(R"({"cmd":"ws_backdrop_margin","id":1,"m":)" + std::to_string(m.margin) + "}");
        EXPECT_EQ(reply["margin"], m.margin);
        EXPECT_EQ(reply["mode"], m.mode);
    }
    // This value is not taken as a margin, and the reply shows the 3 set by the last row.
    EXPECT_EQ(ask(R"({"cmd":"ws_backdrop_margin","id":1,"m":-123456789})")["margin"], 3);
    EXPECT_EQ(ask(R"({"cmd":"ws_backdrop_stretch","id":2,"pct":40})")["pct"], 40);
    // A negative percentage leaves the 40 of the request before.
    EXPECT_EQ(ask(R"({"cmd":"ws_backdrop_stretch","id":2,"pct":-5})")["pct"], 40);
    const json match = ask(
        R"({"cmd":"ws_dbg_stretch","id":3,"mode":0,"lo":"0xA0010000","hi":"80020000","clut":"0x12345"})");
    EXPECT_EQ(match["mode"], 0);
    EXPECT_EQ(match["on"], 1); // mode 0 still switches the stretch on
    // The top address bits are dropped, so 0xA0010000 and 0x80020000 come back as plain offsets.
    // The clut keeps its low 16 bits: 0x12345 becomes 2345.
    EXPECT_EQ(match["lo"], "00010000");
    EXPECT_EQ(match["hi"], "00020000");
    EXPECT_EQ(match["clut"], "2345");
    EXPECT_EQ(ask(R"({"cmd":"ws_backdrop_stretch","id":4})")["mode"], 1);
    EXPECT_EQ(debug_test_serve(R"({"cmd":"ws_aspect","id":5,"den":3})"),
              "{\"id\":5,\"ok\":false,\"error\":\"need num>0 den>0 (4 3 = squash off)\"}\n");
    // Any nonzero "on" is stored as 1; here 5 comes back as 1.
    EXPECT_EQ(debug_test_serve(R"({"cmd":"ws_dome","id":6,"on":5,"num":4,"den":3})"),
              "{\"id\":6,\"ok\":true,\"on\":1,\"num\":4,\"den\":3}\n");
}

TEST(WidescreenCommands, CensusNamesAreCheckedAndEchoedEscaped) {
    // Has to live for the whole test, since the census file is looked up in it at the end.
    const DiagFolder folder;
    // A name that leads out of the folder gets the same answer as a file that cannot be opened.
    EXPECT_EQ(debug_test_serve(R"({"cmd":"ws_census","id":1,"start":0,"end":5,"out":"../c.csv"})"),
              "{\"id\":1,\"ok\":false,\"error\":\"census dump: cannot open file\"}\n");
    EXPECT_EQ(debug_test_serve(R"({"cmd":"ws_census","id":2,"end":5})"),
              "{\"id\":2,\"ok\":false,\"error\":\"missing start/end (or action on|off)\"}\n");
    // A name with a quote (the client sends it bare) comes back escaped.
    debug_test_serve(R"({"cmd":"ws_census","id":3,"action":"on"})");
    // One zeroed record, noted after recording was switched on. It falls in the range 0 to 5,
    // which gives the single row expected below.
    gpu_ws_census_record(GpuWsCensusRecord{});
    const std::string reply =
        debug_test_serve(R"({"cmd":"ws_census","id":3,"start":0,"end":5,"out":q"x.csv})");
    EXPECT_NE(reply.find(R"("rows":1,"path":"q\"x.csv")"), std::string::npos) << reply;
    // The escape belongs to the reply alone; the file on disk has the bare quote in its name.
    EXPECT_TRUE(fs::exists(folder / "q\"x.csv"));
    // The action decides even when a start is given as well, so this request switches recording
    // and writes no file.
    EXPECT_NE(debug_test_serve(R"({"cmd":"ws_census","id":4,"action":"on","start":-1})")
                  .find(R"("on":1,"seq":)"),
              std::string::npos);
    // Recording is global, so it is switched off before other tests run.
    debug_test_serve(R"({"cmd":"ws_census","id":5,"action":"off"})");
}

TEST(GpuStateCommands, DepthFollowsTheDisplayMode) {
    constexpr uint32_t kDisplayMode = 0x08000000u;
    constexpr uint32_t kDepth24 = 0x10u;
    // The 24-bit mode comes first, so the test ends with the display back in 15-bit mode.
    for (const auto& [mode, depth] : {std::pair{kDepth24, 24}, std::pair{0u, 15}}) {
        // The top byte of a GP1 word is the command, here 0x08 for the display mode, and bit 4 of
        // the rest selects 24-bit colour.
        gpu_write_gp1(kDisplayMode | mode);
        const json state = ask(R"({"cmd":"gpu_state","id":1})");
        EXPECT_EQ(state["depth"], depth);
        EXPECT_EQ(state["depth24"], depth == 24 ? 1 : 0);
        EXPECT_EQ(state["ws"]["cur_frame"], s_frame_count);
    }
}

TEST(GpuStateCommands, NclipResetAnswersTheCountsBefore) {
    // Clears what earlier tests counted, because the checks below expect exactly one site.
    gte_nclip_stats_reset();
    constexpr uint32_t kSite = 0x80034560;
    // Both calls name the same site, so they share one row with a count of 2, although the signs
    // of the values differ.
    gte_nclip_exact_sign(5, kSite);
    gte_nclip_exact_sign(-3, kSite);
    // The reply is made from the counts before they are cleared, so a client can read and reset in
    // one request without losing any.
    const json before = ask(R"({"cmd":"nclip_stats","id":1,"reset":1})");
    ASSERT_EQ(before["sites"].size(), 1u);
    EXPECT_EQ(before["sites"][0][0], "0x80034560");
    EXPECT_EQ(before["sites"][0][1], 2);
    // Sent without "reset", so the empty lists come from the request before.
    const json after = ask(R"({"cmd":"nclip_stats","id":2})");
    EXPECT_EQ(after["sites"], json::array());
    EXPECT_EQ(after["funcs"], json::array());
}

TEST(PresentationCommands, HostPresentRingNewestOldestFirst) {
    // Present events are numbered from the total before them: the first of the three is base
    // itself and the last is base + 2. The PGXP rings above give their first new record base + 1.
    const uint64_t base = present_ring_total();
    for (int i = 0; i < 3; ++i) {
        s_frame_count = 500 + static_cast<uint64_t>(i);
        // Only the first present is blank, so its name shows whether a reply reaches back to it.
        present_ring_commit(i == 0 ? kPresentBlank : kPresentStandard, 320, 240, i ? 320 : 0);
    }
    const json two = ask(R"({"cmd":"present_ring","id":1,"n":2})");
    EXPECT_EQ(two["total"], base + 3);
    ASSERT_EQ(two["events"].size(), 2u);
    // The two newest are listed oldest first, so the first row is the second present, of frame
    // 501.
    EXPECT_EQ(two["events"][0][0], base + 1);
    EXPECT_EQ(two["events"][0][1], 501);
    EXPECT_EQ(two["events"][0][2], "canonical");
    // A request for 0 events is raised to one.
    EXPECT_EQ(ask(R"({"cmd":"present_ring","id":2,"n":0})")["events"].size(), 1u);
    // Three events reach back to the first present, the blank one.
    EXPECT_EQ(ask(R"({"cmd":"present_ring","id":3,"n":3})")["events"][0][2], "blank");
    // Without OpenGL: no frame timing, no members of the frame generator.
    EXPECT_EQ(debug_test_serve(R"({"cmd":"frame_gen","id":4})")
                  .rfind("{\"id\":4,\"ok\":true,\"enabled\":", 0),
              0u);
    EXPECT_EQ(debug_test_serve(R"({"cmd":"hd_uploads","id":5,"x":3})"),
              "{\"id\":5,\"ok\":true,\"count\":0,\"uploads\":[]}\n");
}

} // namespace

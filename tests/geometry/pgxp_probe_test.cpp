// The pgxp-probe tool end to end: scripts that drive the hooks, the GTE and session arming and
// print what the precision layer answers.
#include "probe_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Runs the pgxp-probe tool on short scripts and searches its printed output for the expected
// answers. Most scripts seed a precise vertex, store it to guest memory through the SWC2 hook, and
// then either look it up or move it through further loads, ALU steps and stores. Others arm a
// session under chosen environment variables or run the GTE's NCLIP on seeded vertices. A script
// runs line by line, so the order of its commands is part of what each test checks.
class PgxpProbe : public ProbeScriptTest {
  protected:
    PgxpProbe() : ProbeScriptTest("pgxp-probe") {}
};

// A vertex at (100, 50) with a seeded precise x stored by SWC2 to 0x80001000, then looked up.
const char* const kSeedAndStore = "enable\nfallback 0\n"
                                  "seed-sxy 2 00320064 %s 0x00320000 0x100\n"
                                  "cop2 E80E0000 00320064 80001000\n";

// Fills the one %s in the template with the precise x. The rest is fixed: y is 50.0 in 16.16,
// depth is 0x100 and the native word is 0x00320064.
std::string seeded(const char* x) {
    char buf[256];
    std::snprintf(buf, sizeof(buf), kSeedAndStore, x);
    return buf;
}

// The precise x is compared with the native 100. 0x0064C000 is 100.75, which is 0.75 away and
// fails a tolerance of 0.5, while -1 turns the distance check off. 0x00659999 is about 101.6; its
// integer part is 101, so it is turned down for truncation before the distance counts. With
// preserve on, that first check is skipped and the distance of 1.6 decides. A rejected lookup
// answers with the native 100.0.
TEST_F(PgxpProbe, LookupTable) {
    struct Case {
        const char* x;
        const char* settings;
        const char* result;
        const char* counter;
    } cases[] = {
        {"0x0064C000", "tolerance -1\n", "result=2 x=0x0064C000", "dataflow_hit=1"},
        {"0x0064C000", "tolerance 0.5\n", "result=0 x=0x00640000", "tolerance_reject=1"},
        {"0x00659999", "tolerance 0.5\n", "result=0 x=0x00640000", "trunc_reject=1"},
        {"0x00659999", "preserve 1\ntolerance 0.5\n", "result=0 x=0x00640000",
         "tolerance_reject=1"},
        {"0x00659999", "preserve 1\ntolerance -1\n", "result=2 x=0x00659999", "dataflow_hit=1"},
    };
    for (const Case& c : cases) {
        // The settings follow the seed and the store, so they act on the lookup alone, and the
        // counters are printed last to include its outcome.
        const std::string out = run(seeded(c.x) + c.settings + "lookup 0x80001000 100 50\nstats\n");
        EXPECT_NE(out.find(c.result), std::string::npos) << c.x << " " << c.settings << out;
        EXPECT_TRUE(has(out, c.counter)) << c.x << " " << c.settings << out;
        EXPECT_TRUE(has(out, "swc2_stores=1")) << out;
    }
}

// The ORI sets bit 12 of the low half, turning 0x0064 into 0x1064, and the result goes back to the
// same address. A lookup for plain (100, 50) must still find the precise x, so the extra bit may
// not break the tracking.
TEST_F(PgxpProbe, FlaggedWordThroughLoadOriAndStore) {
    const std::string out = run(seeded("0x0064C000") + "tolerance -1\n"
                                                       "load 8C080000 80001000 00320064\n"
                                                       "alu 35081000 00321064 00320064 00001000\n"
                                                       "store AC080000 80001000 00321064\n"
                                                       "lookup 0x80001000 100 50\n");
    EXPECT_NE(out.find("result=2 x=0x0064C000"), std::string::npos) << out;
}

// The rows pin down which source wins. CPU mode 0 in the environment beats a mod's request, and a
// word such as "yes" counts as on. The culling variable, in contrast, gives way to the last
// argument of arm. Tolerance is -1 unless arm passes one with its flag set.
TEST_F(PgxpProbe, ArmingTable) {
    struct Case {
        const char* env;
        const char* script;
        const char* expected;
    } cases[] = {
        {"PSX_PGXP_CPU_MODE=0", "mod-request 1 1 1\narm 1\n", "cpu=0"},
        {"PSX_PGXP_CPU_MODE=yes", "arm 1\n", "cpu=1"},
        {"PSX_PGXP_CULLING=1", "arm 1 0 0 0 0 0 0 0 0 1\n", "culling=0"},
        {"PSX_PGXP_CULLING=1", "arm 1\n", "culling=1"},
        {"", "arm 1\n", "tolerance=-1"},
        {"", "arm 1 0 0 0.25 0 1\n", "tolerance=0.25"},
    };
    for (const Case& c : cases) {
        const std::string out = run(c.script, c.env);
        EXPECT_NE(out.find(c.expected), std::string::npos) << c.env << " " << c.script << out;
    }
}

TEST_F(PgxpProbe, MemoryShadowsAndCheckpoints) {
    // Register 8 is changed behind the hooks' back before the store. Only the upper half differs,
    // 0x0033 against 0x0032, so the stored shadow keeps its coordinates but its flags fall from
    // 0x07 to 0x01. The final load reads an address with nothing tracked and must leave register 9
    // with a live entry that has no flags, not a stale position.
    std::string script = seeded("0x0064C000") + "load 8C080000 80001000 00320064\n"
                                                "shadow 1 8\n"
                                                "gpr 8 00330064\n"
                                                "store AC080000 80001010 00330064\n"
                                                "shadow 0 80001010\n"
                                                "load 8C090000 1F801000 00000000\n"
                                                "shadow 1 9\n";
    const std::string out = run(script);
    EXPECT_TRUE(has(out, "found=1 live=1 word=0x00320064 flags=0x07 x=0x0064C000 y=0x00320000 "
                         "z=256"))
        << out;
    EXPECT_TRUE(has(out, "found=1 live=1 word=0x00330064 flags=0x01 x=0x0064C000 y=0x00320000 "
                         "z=256"))
        << out;
    EXPECT_TRUE(has(out, "found=1 live=1 word=0x00000000 flags=0x00 x=0x00000000 y=0x00000000 "
                         "z=0"))
        << out;
}

// The GTE's precise NCLIP: integer cross product 0, precise 5.
TEST_F(PgxpProbe, NclipTable) {
    // In whole pixels the points (0, 0), (10, 0) and (20, 0) lie on one line, so the native result
    // is 0. The precise third y is 0x8000, or 0.5, which makes the cross product 10 * 0.5 - 20 * 0
    // = 5.
    const std::string setup = "correction 1\n"
                              "gte-data 12 00000000\ngte-data 13 0000000A\ngte-data 14 00000014\n"
                              "seed-sxy 0 00000000 0 0 0\n"
                              "seed-sxy 1 0000000A 0xA0000 0 0\n"
                              "seed-sxy 2 00000014 0x140000 0x8000 0\n";
    struct Case {
        const char* culling;
        const char* mac0;
        const char* corrected;
    } cases[] = {
        {"arm 1\n", "d24=0x00000005", "nclip_corrected=1"},
        {"arm 1\n", "d24=0x00000000", "nclip_corrected=0"},
    };
    const char* env[] = {"PSX_PGXP_CULLING=1", "PSX_PGXP_CULLING=0"};
    // Both cases run the same script and differ only in the environment entry at the same index.
    // The disagreement is counted either way, but MAC0 is replaced only with culling on.
    for (int i = 0; i < 2; ++i) {
        const Case& c = cases[i];
        const std::string out = run(std::string(c.culling) + setup +
                                        "op 01400006\n"
                                        "gte-read 24\nstats\n",
                                    env[i]);
        EXPECT_TRUE(has(out, c.mac0)) << out;
        EXPECT_TRUE(has(out, "nclip_disagree=1")) << out;
        EXPECT_TRUE(has(out, c.corrected)) << out;
    }
}

TEST_F(PgxpProbe, BadLinesAreReported) {
    // The second line names a real command but lacks its coordinates. Its own report shows that
    // the tool carries on after a bad line and numbers lines from 1.
    const std::string out = run("bogus\nlookup 0x80001000\n");
    EXPECT_NE(out.find("line 1: cannot run 'bogus'"), std::string::npos) << out;
    EXPECT_NE(out.find("line 2: cannot run"), std::string::npos) << out;
}

} // namespace

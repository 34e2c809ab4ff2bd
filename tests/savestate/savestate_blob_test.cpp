// The "BXSP" blob: the compatibility check, the section walk, the writer's layout and the reader's
// effects, on blobs captured from a booted console and rebuilt section by section.
#include "savestate_test_support.h"

#include "psx/gpu/gpu_snapshot.h"
#include "psx/gpu/gpu_vram_dirty.h"
#include "psx/ports/savestate_hooks.h"
#include "psx_module_abi.h"
#include "savestate/api/boot_state.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Saving stores this pair in the header at bytes 8 and 12, and a load compares it with the pair
// passed in, so the fixture uses the same values on both sides.
constexpr uint32_t kBios = 0x1234ABCDu;
constexpr uint32_t kEntry = 0x80010000u;
constexpr uint32_t kResumePc = 0x80010100u;
// Byte offsets into the header. The tests use the others as literals: magic 0, BIOS 8, entry 12,
// interface revision 20, codegen version 24 and section count 28.
constexpr size_t kVersionOffset = 4;
constexpr size_t kCodegenOffset = 16;
constexpr size_t kLayoutOffset = 32;
// The codegen hash and shard interface revision of the generator before the one that writes
// only Cause's software-interrupt bits: states it made hold code that behaves otherwise.
constexpr uint32_t kPreviousCodegenHash = 0x4BB58C7Bu;
constexpr uint32_t kPreviousOverlayAbi = 0x00020023u;
// Those of the generator before the one whose register-work blocks charge and check in runs.
constexpr uint32_t kBeforeRunsCodegenHash = 0xD2BCDDC1u;
constexpr uint32_t kBeforeRunsOverlayAbi = 0x00020024u;

struct Section {
    uint32_t id;
    // The contents after inflation, without the size prefix a compressed section carries.
    Bytes payload;
};

uint32_t get32(const Bytes& b, size_t at) {
    // A copy through memcpy, since the offset need not be aligned for a 32-bit read. The caller
    // must make sure that four bytes follow it.
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

void put32(Bytes& b, size_t at, uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}

// The header and the (inflated) sections of a blob.
struct Blob {
    Bytes header;
    std::vector<Section> sections;

    // Takes as many sections as the header counts and uses their lengths as read, so it is meant
    // for blobs the writer produced, not for damaged ones.
    explicit Blob(const Bytes& raw) : header(raw.begin(), raw.begin() + kBootStateHeaderBytes) {
        size_t at = kBootStateHeaderBytes;
        for (uint32_t i = 0; i < get32(raw, 28); ++i) {
            BootStateSection s{};
            std::memcpy(&s, raw.data() + at, sizeof s);
            at += sizeof s;
            Bytes payload(raw.begin() + static_cast<long>(at),
                          raw.begin() + static_cast<long>(at + s.length));
            at += s.length;
            if (s.compressed) {
                // A compressed payload starts with its inflated size in 32 bits and the zlib
                // stream follows, which is why the output is sized from the first word and the
                // input begins at byte 4.
                Bytes out(get32(payload, 0));
                uLongf n = out.size();
                EXPECT_EQ(uncompress(out.data(), &n, payload.data() + 4, payload.size() - 4), Z_OK);
                payload = out;
            }
            sections.push_back({s.id, payload});
        }
    }

    // Returns the first match, or null. The pointer leads into the vector, so it must not be used
    // after a section is added or dropped.
    Section* find(uint32_t id) {
        for (Section& s : sections)
            if (s.id == id) return &s;
        return nullptr;
    }

    void drop(uint32_t id) {
        std::erase_if(sections, [id](const Section& s) { return s.id == id; });
    }

    // The blob again, raw, with the header's count matching the sections.
    Bytes build() const {
        // Writes each section uncompressed and takes its length from the payload as it is now. An
        // edit that resizes a payload thus still gives a blob that can be walked, and a load fails
        // for the rule under test instead of for a stale length.
        Bytes out = header;
        put32(out, 28, static_cast<uint32_t>(sections.size()));
        for (const Section& s : sections) {
            const BootStateSection h{s.id, 0, s.payload.size()};
            const auto* p = reinterpret_cast<const uint8_t*>(&h);
            out.insert(out.end(), p, p + sizeof h);
            out.insert(out.end(), s.payload.begin(), s.payload.end());
        }
        return out;
    }
};

class BlobTest : public ::testing::Test {
  protected:
    void SetUp() override {
        savestate_test::boot_console(&cpu);
        // Set after the boot, which fills in the context; the blob stores this as its resume
        // address.
        cpu.pc = kResumePc;
    }

    Bytes capture() {
        uint8_t* data = nullptr;
        size_t length = 0;
        EXPECT_EQ(boot_state_save_buffer_raw(&cpu, kBios, kEntry, &data, &length), 1);
        Bytes out(data, data + length);
        // The writer allocates the buffer and leaves it to the caller, so it is released once its
        // bytes are copied.
        std::free(data);
        return out;
    }

    Bytes compressed() {
        uint8_t* data = nullptr;
        size_t length = 0;
        EXPECT_EQ(boot_state_save_buffer(&cpu, kBios, kEntry, &data, &length), 1);
        Bytes out(data, data + length);
        std::free(data);
        return out;
    }

    // Loads into the fixture's own context. The optional callback judges the resume address that
    // the blob brings.
    int load(const Bytes& blob, BootStatePcOk pc_ok = nullptr) {
        return boot_state_load_buffer_checked(blob.data(), blob.size(), kBios, kEntry, &cpu, pc_ok);
    }

    std::string reasons(const Bytes& blob, uint32_t bios = kBios, uint32_t entry = kEntry) {
        // Not initialised on purpose of the check: the function has to write a terminated text in
        // every case, an empty one when the blob fits.
        char text[256];
        boot_state_check_buffer(blob.data(), blob.size(), bios, entry, text, sizeof text);
        return text;
    }

    CPUState cpu{};
};

TEST_F(BlobTest, HeaderAndSectionOrderOfAFreshBlob) {
    const Bytes raw = capture();
    EXPECT_EQ(get32(raw, 0), kBootStateMagic);
    EXPECT_EQ(get32(raw, kVersionOffset), kBootStateVersion);
    EXPECT_EQ(get32(raw, 8), kBios);
    EXPECT_EQ(get32(raw, 12), kEntry);
    EXPECT_EQ(get32(raw, kCodegenOffset), kPsxCodegenHash);
    EXPECT_EQ(get32(raw, 20), kPsxOverlayAbi);
    EXPECT_EQ(get32(raw, 24), 18u);
    EXPECT_EQ(get32(raw, kLayoutOffset), kBootStateLayoutTerm);
    // The expected list is blob order, not numeric order: 15 and 16 stand before 14, and 21 before
    // 20. The ids 17 and 19 do not occur in a fresh blob.
    std::vector<uint32_t> ids;
    for (const Section& s : Blob(raw).sections)
        ids.push_back(s.id);
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 14, 18,
                                          21, 20}));
    EXPECT_EQ(get32(raw, 28), ids.size());
}

TEST_F(BlobTest, CompressedBlobFlagsExactlyTheLargeSections) {
    const Bytes blob = compressed();
    // Walks the sections by hand, because Blob inflates them and does not keep the flag that is
    // checked here.
    size_t at = kBootStateHeaderBytes;
    for (uint32_t i = 0; i < get32(blob, 28); ++i) {
        BootStateSection s{};
        std::memcpy(&s, blob.data() + at, sizeof s);
        at += sizeof s;
        if (s.compressed) {
            // The prefix holds the size before compression, and that size decides: from the
            // threshold on a section is compressed, below it stays raw. 0x78 0x01 are the header
            // bytes zlib writes at its fastest levels.
            EXPECT_GE(get32(blob, at), kBootStateCompressMin) << s.id;
            EXPECT_EQ(blob[at + 4], 0x78) << s.id;
            EXPECT_EQ(blob[at + 5], 0x01) << s.id;
        } else {
            EXPECT_TRUE(s.length < kBootStateCompressMin) << s.id;
        }
        at += s.length;
    }
    // The walk must end exactly at the last byte, so nothing may follow the final section.
    EXPECT_EQ(at, blob.size());
    EXPECT_EQ(load(blob), 1);
}

struct CheckCase {
    const char* name;
    size_t offset;
    uint32_t value;
    std::string reason;
};

// The reasons that name this build's codegen hash and shard interface revision.
std::string codegen_reason(uint32_t found) {
    // Built from the constant, so a new codegen hash needs no edit in the table. The hash is given
    // in upper-case hexadecimal, the interface revision below in decimal.
    char text[64];
    std::snprintf(text, sizeof text, "codegen_hash=%08X(want %08X)", found, kPsxCodegenHash);
    return text;
}

std::string abi_reason(uint32_t found) {
    return "abi_tag=" + std::to_string(found) + "(want " + std::to_string(kPsxOverlayAbi) + ")";
}

TEST_F(BlobTest, CompatibilityReasons) {
    // Each row changes one header word in a copy of a good blob, and the check must name that word
    // and no other. The last row changes two and expects both reasons, joined by a comma.
    const CheckCase cases[] = {
        {"version", kVersionOffset, 11, "version=11(want 7..10)"},
        {"bios", 8, 0x11111111, "bios=11111111(want 1234ABCD)"},
        {"entry", 12, 0x80020000, "entry=80020000(want 80010000)"},
        {"codegen", kCodegenOffset, 0xDEADBEEF, codegen_reason(0xDEADBEEF)},
        {"abi", 20, 7, abi_reason(7)},
        // What a build before this generator wrote: its hash and interface revision.
        {"previous codegen", kCodegenOffset, kPreviousCodegenHash,
         codegen_reason(kPreviousCodegenHash)},
        {"previous abi", 20, kPreviousOverlayAbi, abi_reason(kPreviousOverlayAbi)},
        {"codegen before runs", kCodegenOffset, kBeforeRunsCodegenHash,
         codegen_reason(kBeforeRunsCodegenHash)},
        {"abi before runs", 20, kBeforeRunsOverlayAbi, abi_reason(kBeforeRunsOverlayAbi)},
        {"codegen version", 24, 17, "codegen_ver=17(want 18)"},
        {"magic and layout", 0, 0x41414141,
         "magic=41414141(want 50535842),"
         "enhancement_memory_layout_or_execution_profile_or_host_provider"},
    };
    const Bytes good = capture();
    EXPECT_EQ(reasons(good), "");
    for (const CheckCase& c : cases) {
        Bytes blob = good;
        put32(blob, c.offset, c.value);
        // A row holds a single offset, so the second edit of the last row is made here.
        if (std::string(c.name) == "magic and layout") put32(blob, kLayoutOffset, 1);
        EXPECT_EQ(reasons(blob), c.reason) << c.name;
        // The loader must refuse what the check names, so the two cannot disagree about which
        // blobs fit.
        EXPECT_EQ(load(blob), 0) << c.name;
    }
    // The layout word ends at byte 36, so 35 bytes cannot hold a whole header.
    EXPECT_EQ(reasons(Bytes(good.begin(), good.begin() + 35)), "missing_or_truncated");
    char small[8];
    Bytes bios = good;
    // Two mismatches and a buffer of eight bytes: "bios=00000000(want 1234ABCD)" alone takes 28
    // characters. The result is still 0, so a caller learns of the refusal even without room for a
    // text, or without a buffer.
    put32(bios, 8, 0);
    put32(bios, 12, 0);
    EXPECT_EQ(boot_state_check_buffer(bios.data(), bios.size(), kBios, kEntry, small, sizeof small),
              0);
    EXPECT_STREQ(small, "") << "a reason that does not fit is dropped";
    EXPECT_EQ(boot_state_check_buffer(bios.data(), bios.size(), kBios, kEntry, nullptr, 0), 0);
}

TEST_F(BlobTest, BlobOfTheOtherRamSizeNamesBothSizes) {
    const Bytes two_mib = capture();
    core_test::boot(&cpu, true);
    EXPECT_EQ(reasons(two_mib), "main_ram=2MiB(want 8MiB)");
    // Returns the console to 2 MiB, so that the larger size does not outlive this test.
    core_test::boot(&cpu, false);
}

TEST_F(BlobTest, SectionWalkRules) {
    const Bytes good = capture();
    struct WalkCase {
        const char* name;
        void (*edit)(Blob&);
        int loads;
    };
    const WalkCase cases[] = {
        {"extra id 30 is skipped",
         [](Blob& b) {
             b.sections.push_back({30, Bytes(9, 1)});
         },
         1},
        {"id 0 is skipped",
         [](Blob& b) {
             b.sections.push_back({0, Bytes(3, 1)});
         },
         1},
        {"version 8 without 18",
         [](Blob& b) {
             // A version 8 blob may lack the game-started section. The next row drops it without
             // lowering the version and must be refused.
             put32(b.header, kVersionOffset, 8);
             b.drop(BS_GAME_STARTED);
         },
         1},
        {"version 9 without 18", [](Blob& b) { b.drop(BS_GAME_STARTED); }, 0},
        {"missing RAM", [](Blob& b) { b.drop(BS_RAM); }, 0},
        {"optional 16, 19, 20 and 21 missing",
         [](Blob& b) {
             // A fresh blob holds no section 19, so three drops cover the four optional ids.
             b.drop(BS_ICACHE);
             b.drop(BS_CPU_TIMING);
             b.drop(BS_SPU_CD);
         },
         1},
        {"short CPU", [](Blob& b) { b.find(BS_CPU)->payload.pop_back(); }, 0},
        {"second 18",
         [](Blob& b) {
             b.sections.push_back({BS_GAME_STARTED, Bytes(4, 0)});
         },
         0},
        {"second 5", [](Blob& b) { b.sections.push_back(*b.find(BS_TIMERS)); }, 0},
        {"second 20", [](Blob& b) { b.sections.push_back(*b.find(BS_CPU_TIMING)); }, 0},
        {"second RAM", [](Blob& b) { b.sections.push_back(*b.find(BS_RAM)); }, 0},
        {"second id 30",
         [](Blob& b) {
             // The first row shows that an id unknown to the reader is skipped. Twice the same one
             // is refused all the same, so the rule against repeats covers unknown ids too.
             b.sections.push_back({30, Bytes(9, 1)});
             b.sections.push_back({30, Bytes(2, 7)});
         },
         0},
        {"game-started word 2", [](Blob& b) { put32(b.find(BS_GAME_STARTED)->payload, 0, 2); }, 0},
        {"plugin section in version 9",
         [](Blob& b) {
             b.sections.push_back({BS_PLUGIN, Bytes()});
         },
         0},
        {"dirty bitmap too long", [](Blob& b) { b.find(BS_DIRTY_RAM)->payload.resize(4 * 65); }, 0},
        {"GPU of another size", [](Blob& b) { b.find(BS_GPU)->payload.push_back(0); }, 0},
    };
    for (const WalkCase& c : cases) {
        // Each row starts from the good blob again, so one edit cannot hide behind another.
        Blob blob(good);
        c.edit(blob);
        EXPECT_EQ(load(blob.build()), c.loads) << c.name;
    }
    Blob empty(good);
    empty.sections.clear();
    EXPECT_EQ(load(empty.build()), 0) << "a header alone (count 0)";
}

// Offsets in the CPU timing section: the two ready words, then the load-delay scoreboard as
// CPUState holds it (33 overlap counters, three register bytes, the pending cycles).
constexpr size_t kTimingGte = 0;
constexpr size_t kTimingMulDiv = 4;
constexpr size_t kTimingOverlap = 8;
// The 33 counters put the charge register at byte 8 + 33 = 41. The pending register follows at 43
// and the pending cycles at 44.
constexpr size_t kTimingChargeReg = kTimingOverlap + 33;
constexpr size_t kTimingPendingReg = kTimingOverlap + 35;
constexpr size_t kTimingPendingCycles = kTimingOverlap + 36;

TEST_F(BlobTest, CpuTimingBeyondTheLongestStallIsRefused) {
    struct TimingCase {
        const char* name;
        size_t offset;
        uint32_t value;
        bool byte;
        int loads;
    };
    // The limits are tried at the value itself and one past it, because a ready word far ahead
    // would stall the processor for billions of cycles. PSX_LD_NONE, which names no register, is
    // the highest register value accepted.
    const TimingCase cases[] = {
        {"GTE at the longest command", kTimingGte, kBootStateLongestGteStall, false, 1},
        {"GTE one past", kTimingGte, kBootStateLongestGteStall + 1, false, 0},
        {"GTE far ahead", kTimingGte, 0xFFFFFFFFu, false, 0},
        {"MULT/DIV at the longest divide", kTimingMulDiv, kBootStateLongestMulDivStall, false, 1},
        {"MULT/DIV one past", kTimingMulDiv, kBootStateLongestMulDivStall + 1, false, 0},
        {"MULT/DIV far ahead", kTimingMulDiv, 0xFFFFFFFFu, false, 0},
        {"overlap at the longest load", kTimingOverlap + 5, kBootStateLongestLoadStall, true, 1},
        {"overlap one past", kTimingOverlap + 5, kBootStateLongestLoadStall + 1, true, 0},
        {"pending cycles far ahead", kTimingPendingCycles, 0xFFFFFFFFu, false, 0},
        {"pending cycles one past", kTimingPendingCycles, kBootStateLongestLoadStall + 1, false, 0},
        {"charge register outside the scoreboard", kTimingChargeReg, PSX_LD_NONE + 1, true, 0},
        {"pending register outside the scoreboard", kTimingPendingReg, 0xFF, true, 0},
        {"pending register none", kTimingPendingReg, PSX_LD_NONE, true, 1},
    };
    const Bytes good = capture();
    for (const TimingCase& c : cases) {
        Blob blob(good);
        Bytes& timing = blob.find(BS_CPU_TIMING)->payload;
        // The counters and registers are single bytes; a 32-bit write would also change the three
        // bytes after them, and the load could fail for the wrong reason.
        if (c.byte)
            timing[c.offset] = static_cast<uint8_t>(c.value);
        else
            put32(timing, c.offset, c.value);
        // A marker set before each load: a refused blob must leave it at 77, so the limits have to
        // be checked before any section is applied.
        cpu.gte_ready = 77;
        EXPECT_EQ(load(blob.build()), c.loads) << c.name;
        if (c.loads == 0) {
            EXPECT_EQ(cpu.gte_ready, 77u) << c.name << ": nothing is applied";
        }
        // A successful load raises this global flag, so it is cleared for the next row and for
        // later tests.
        g_boot_state_cpu_timing_restored = 0;
    }
}

// Sections apply in blob order, yet the ready cycles are relative to the cycle counter the blob
// restores, wherever its section stands.
TEST_F(BlobTest, CpuTimingBeforeTheCycleCounterIsRelativeToTheRestoredCounter) {
    Blob blob(capture());
    uint64_t saved_count = 0;
    std::memcpy(&saved_count, blob.find(BS_CYCLES)->payload.data(), sizeof saved_count);
    // A copy, because dropping the section below ends the life of the one find points to.
    Section timing = *blob.find(BS_CPU_TIMING);
    // Two different values, so that ready words taken for one another would show.
    put32(timing.payload, kTimingGte, 11);
    put32(timing.payload, kTimingMulDiv, 22);
    blob.drop(BS_CPU_TIMING);
    auto cycles = std::find_if(blob.sections.begin(), blob.sections.end(),
                               [](const Section& s) { return s.id == BS_CYCLES; });
    blob.sections.insert(cycles, timing);
    // With the live counter four billion cycles ahead, ready cycles based on it would come out
    // that much too high instead of at saved_count + 11 and + 22.
    psx_cycle_count = saved_count + 4'000'000'000ull; // a session that ran on since the save
    ASSERT_EQ(load(blob.build()), 1);
    EXPECT_EQ(psx_cycle_count, saved_count);
    EXPECT_EQ(cpu.gte_ready, saved_count + 11);
    EXPECT_EQ(cpu.muldiv_ready, saved_count + 22);
    g_boot_state_cpu_timing_restored = 0;
}

TEST_F(BlobTest, CompressedSectionsAreBoundedAndExact) {
    const Bytes blob = compressed();
    // The RAM section's prefix follows the first section (the CPU words, compressed).
    size_t ram = kBootStateHeaderBytes;
    BootStateSection s{};
    std::memcpy(&s, blob.data() + ram, sizeof s);
    // Steps over the first section by its stored length, which is the compressed one.
    ram += sizeof s + s.length;
    std::memcpy(&s, blob.data() + ram, sizeof s);
    ASSERT_EQ(s.id, BS_RAM);
    ASSERT_EQ(s.compressed, 1u);
    const size_t prefix = ram + sizeof s;
    // The claimed size must match RAM exactly: a word less, a word more and 64 MiB are each
    // refused.
    for (uint32_t claimed : {memory_get_ram_bytes() - 4, memory_get_ram_bytes() + 4, 64u << 20}) {
        Bytes edited = blob;
        put32(edited, prefix, claimed);
        EXPECT_EQ(load(edited), 0) << claimed;
    }
    Bytes flipped = blob;
    // Changes one bit in the middle of the stream. If it still inflates, the checksum at the end
    // of the zlib stream gives it away.
    flipped[prefix + s.length / 2] ^= 0x40;
    EXPECT_EQ(load(flipped), 0);
    Bytes bad_flag = blob;
    // The flag follows the id in the section header, at byte 4. 2 is neither raw nor compressed
    // and must not be taken for "not zero".
    put32(bad_flag, ram + 4, 2);
    EXPECT_EQ(load(bad_flag), 0);
}

TEST_F(BlobTest, LoadRestoresRamAndRegistersAndRefusesBadResumePc) {
    memory_get_ram_ptr()[0x1F0000] = 0x11;
    cpu.gpr[PSX_REG_S0] = 0xCAFE;
    const Bytes blob = capture();
    memory_get_ram_ptr()[0x1F0000] = 0x22;
    cpu.gpr[PSX_REG_S0] = 0;
    EXPECT_EQ(load(blob), 1);
    EXPECT_EQ(memory_get_ram_ptr()[0x1F0000], 0x11);
    EXPECT_EQ(cpu.gpr[PSX_REG_S0], 0xCAFEu);
    EXPECT_EQ(cpu.pc, kResumePc);
    EXPECT_EQ(g_boot_state_cpu_timing_restored, 1);
    g_boot_state_cpu_timing_restored = 0;

    Blob vector(blob);
    // In the CPU section pc is word 32, right after the 32 general registers.
    put32(vector.find(BS_CPU)->payload, 32 * 4, 0x80000080u);
    // The callback is asked after the sections are applied, so this refusal returns 0 with the
    // context already changed, unlike the timing limits above, which leave it alone.
    EXPECT_EQ(load(vector.build(), [](uint32_t pc) { return pc == 0x80000080u ? 0 : 1; }), 0);
    EXPECT_EQ(cpu.pc, 0x80000080u) << "the state stays applied; the caller rolls back";
}

TEST_F(BlobTest, ShortInterruptSectionRestoresNoCyclesSinceVblank) {
    interrupts_set_cycles_since_vblank(1234);
    Blob blob(capture());
    // Eight bytes end before the cycles since vblank. The live value 1234 must then become 0 and
    // not linger from the session before the load.
    blob.find(BS_INTERRUPTS)->payload.resize(8);
    EXPECT_EQ(load(blob.build()), 1);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u);
}

// The GPU section carries the drawing time: a state saved while a rectangle is drawn loads with
// GPUSTAT's ready bits clear until the drawing would have ended. A section of the size written
// before the drawing time was kept still loads, with the GPU ready.
TEST_F(BlobTest, GpuDrawingTimeTravelsAndAnOlderGpuSectionLoads) {
    // Bit 26 is GPUSTAT's ready for a command word and bit 28 its ready for a DMA block.
    constexpr uint32_t kReady = 1u << 26 | 1u << 28;
    constexpr size_t kOlderGpuSection = 288;
    gpu_write_gp1(0x00000000);
    // Opens the drawing area to the whole of VRAM, 0,0 to 1023,511, so that nothing is clipped,
    // and then fills a rectangle of 100 by 100 pixels, large enough for the GPU to be still busy
    // at the next read.
    for (uint32_t w : {0xE1000400u, 0xE3000000u, 0xE4000000u | 511u << 10 | 1023u, 0x60000000u, 0u,
                       100u << 16 | 100u})
        gpu_write_gp0(w);
    ASSERT_EQ(gpu_read_gpustat() & kReady, 0u);
    const Bytes drawing = capture();
    // The reset makes the GPU ready again, so the busy state seen after the load must come from
    // the blob.
    gpu_write_gp1(0x00000000);
    ASSERT_EQ(gpu_read_gpustat() & kReady, kReady);
    EXPECT_EQ(load(drawing), 1);
    EXPECT_EQ(gpu_read_gpustat() & kReady, 0u);

    Blob older(drawing);
    ASSERT_EQ(older.find(BS_GPU)->payload.size(), static_cast<size_t>(GPU_SNAPSHOT_BYTES));
    older.find(BS_GPU)->payload.resize(kOlderGpuSection);
    const Bytes older_blob = older.build();
    EXPECT_EQ(reasons(older_blob), "");
    EXPECT_EQ(load(older_blob), 1);
    EXPECT_EQ(gpu_read_gpustat() & kReady, kReady);
}

TEST_F(BlobTest, LzcrIsRecomputedFromLzcs) {
    // The count is of leading bits equal to the sign bit: 1 has 31 zeros in front, 0x80000000 a
    // single one, and 0 and 0xFFFFFFFF are uniform over 32 bits.
    const struct {
        uint32_t lzcs, lzcr;
    } cases[] = {{0, 32}, {0xFFFFFFFFu, 32}, {1, 31}, {0x80000000u, 1}};
    for (const auto& c : cases) {
        cpu.gte_data[30] = c.lzcs;
        // 7 is none of the expected counts, so a save that copied the stored register would be
        // noticed.
        cpu.gte_data[31] = 7;
        Blob blob(capture());
        EXPECT_EQ(get32(blob.find(BS_CPU)->payload, (67 + 31) * 4), c.lzcr) << c.lzcs;
    }
}

TEST_F(BlobTest, RawCapturesCopyOnlyDirtyVramRows) {
    // The first capture after tracking starts has no current mirror and copies everything. The
    // second finds no dirty rows, and its VRAM section must still equal the first one.
    gpu_vram_dirty_set_tracking(1);
    const Bytes first = capture();
    EXPECT_EQ(boot_state_last_vram_incremental(), 0);
    const Bytes second = capture();
    EXPECT_EQ(boot_state_last_vram_dirty_rows(), 0u);
    EXPECT_EQ(boot_state_last_vram_incremental(), 1);
    EXPECT_EQ(Blob(first).find(BS_VRAM)->payload, Blob(second).find(BS_VRAM)->payload);
    EXPECT_EQ(load(second), 1);
    capture();
    EXPECT_EQ(boot_state_last_vram_incremental(), 1) << "a load keeps the mirror current";
    // Without tracking nobody knows which rows changed, so a capture must copy the full 512 rows
    // again.
    gpu_vram_dirty_set_tracking(0);
    capture();
    EXPECT_EQ(boot_state_last_vram_dirty_rows(), 512u);
    EXPECT_EQ(boot_state_last_vram_incremental(), 0);
}

TEST_F(BlobTest, ReusedRawBufferDoesNotGrow) {
    uint8_t* data = nullptr;
    size_t capacity = 0, length = 0;
    // Starts with no buffer and a capacity of 0, so this call allocates. The second finds the
    // buffer large enough and must keep both pointer and capacity.
    ASSERT_EQ(boot_state_capture_raw(&cpu, kBios, kEntry, &data, &capacity, &length), 1);
    uint8_t* const first = data;
    const size_t first_capacity = capacity;
    ASSERT_EQ(boot_state_capture_raw(&cpu, kBios, kEntry, &data, &capacity, &length), 1);
    EXPECT_EQ(data, first);
    EXPECT_EQ(capacity, first_capacity);
    EXPECT_EQ(capacity % 65536, 0u);
    // A null buffer that claims a capacity contradicts itself and is refused.
    size_t bad_capacity = 16;
    uint8_t* none = nullptr;
    EXPECT_EQ(boot_state_capture_raw(&cpu, kBios, kEntry, &none, &bad_capacity, &length), 0);
    // One release is enough, since both captures used the same buffer.
    std::free(data);
}

// Truncated and bit-flipped blobs are refused or loaded, never crash; the original still loads.
TEST_F(BlobTest, FuzzTruncatedAndFlippedBlobs) {
    const Bytes raw = capture();
    const Bytes packed = compressed();
    // The fixed seed gives the same sequence of damage for the same number of rounds, so a failure
    // can be repeated.
    std::mt19937 rng(20261218);
    const int rounds = 40 * fenwarp_test::fuzz_rounds();
    for (const Bytes* original : {&raw, &packed}) {
        for (int i = 0; i < rounds; ++i) {
            Bytes blob(*original);
            if (i % 2 == 0) {
                // The upper bound is one below the size, so at least one byte is cut off, and an
                // empty blob can occur too.
                blob.resize(std::uniform_int_distribution<size_t>(0, blob.size() - 1)(rng));
            } else {
                for (int flips = 0; flips < 4; ++flips) {
                    const size_t at =
                        std::uniform_int_distribution<size_t>(0, blob.size() - 1)(rng);
                    blob[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
                }
            }
            // The result is ignored, since some damage leaves a blob that still loads.
            load(blob);
        }
        // The damaged blobs may have changed the console by now, and the intact one must load on
        // top of whatever they left.
        EXPECT_EQ(load(*original), 1);
    }
}

} // namespace

// BIOS modules: identity of a player's image, the cache path, loading test libraries, acquiring
// with and without a (fake) build, and the build's progress lines.
#include "overlay_loader/overlay_loader.h"
#include "psx/core/psx_bios_module.h"
#include "psx/core/psx_bios_registry.h"
#include "psx_bios_backend.h"
#include "psx_module_abi.h"
#include "support/test_support_files.h"
#include "util/psx_hash.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

// The one backend compiled into this test program; the registry keeps seven slots free.
namespace {
// This counts as a bundled image, and with no other backend registered psx_bios_has_selectable()
// is 0. FullRegistryRefusesTheModule copies the record and clears the bundled field in its copies.
const PsxBiosImage kBundledImage = {0, 0, 0, 0, 0, 0x80000, 0x12345678u, 0, "", "builtin", 1};
// These two stubs only fill the backend's dispatch slots. They do nothing, so a test must not
// expect guest code to run through the bundled backend.
void no_dispatch(CPUState*, uint32_t) {}
void no_dispatch_call(CPUState*, uint32_t, uint32_t) {}
const PsxBiosBackend kBundled = {
    &kBundledImage, no_dispatch, no_dispatch_call, nullptr, 0, nullptr, 0};
} // namespace
// The registry code links to these two names, so they stand outside the unnamed namespace. The
// count must equal the number of entries in the array.
const PsxBiosBackend* const psx_bios_builtin_registry[] = {&kBundled};
const uint32_t psx_bios_builtin_registry_count = 1;

namespace {

// Four bytes that, appended to `prefix`, give the whole the CRC-32 `target`.
std::vector<uint8_t> with_crc(std::vector<uint8_t> prefix, uint32_t target) {
    // This is the usual byte table for the reflected CRC-32 polynomial. It has to agree with
    // crc32_compute, or the four appended bytes would lead to some other checksum.
    uint32_t table[256];
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[i] = c;
    }
    // CRC-32 inverts its register at the end. Undoing that gives the register as it stands after
    // the prefix, and the same XOR on the target gives the register that four more bytes must
    // reach.
    const uint32_t state = crc32_compute(prefix.data(), prefix.size()) ^ 0xFFFFFFFFu;
    uint32_t reg = target ^ 0xFFFFFFFFu;
    // Runs the CRC backwards over four bytes. A forward step is reg = (reg >> 8) ^ table[i], so
    // the top byte of the result comes from table[i] alone. The 256 top bytes in this table all
    // differ, so the search finds exactly one i and stops below 256.
    for (int k = 0; k < 4; ++k) {
        uint32_t i = 0;
        while ((table[i] >> 24) != (reg >> 24))
            ++i;
        // Takes the table entry out, undoes the shift and puts i into the low byte that the
        // forward step had shifted away.
        reg = ((reg ^ table[i]) << 8) | i;
    }
    // The indices found above are register bytes already mixed with message bytes, so XOR with the
    // starting register leaves the message bytes alone.
    const uint32_t patch = reg ^ state;
    // The CRC consumes the low byte of the register first, so the patch goes out low byte first:
    // 0x44332211 would be appended as 11 22 33 44.
    for (int k = 0; k < 4; ++k)
        prefix.push_back(static_cast<uint8_t>(patch >> (8 * k)));
    return prefix;
}

// Each test works in its own temporary folder, where base_ plays the program's folder: the module
// cache and overlay_toolchain are looked up below it. The toolchain is absent until a test calls
// make_toolchain().
class CoreModule : public ::testing::Test {
  protected:
    void SetUp() override {
        // A module gets the native code table the loader builds, as in the program.
        overlay_loader_register();
        // Backends registered by an earlier test would otherwise still answer psx_bios_find() and
        // acquire, and would use up registry slots.
        psx_bios_registry_reset();
        base_ = (dir_ / "program").string();
        fs::create_directories(base_);
    }
    void TearDown() override {
        // The environment belongs to the whole process, so a setting left behind would steer the
        // fake build of a later test. Unsetting a name that was never set does no harm.
        for (const char* name :
             {"FAKE_BUILD_ARGS", "FAKE_BUILD_MODULE", "FAKE_BUILD_EXIT", "FAKE_BUILD_WRITE"})
            ::unsetenv(name);
    }

    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const fs::path path = dir_ / name;
        fenwarp_test::write_bytes(path, bytes);
        return path.string();
    }
    // The image is 0x80000 - 4 zero bytes plus the four from with_crc, so it has exactly the size
    // 0x80000 and the CRC 0x37157331 that identify SCPH-1001. No real BIOS content is needed.
    std::string known_image(const std::string& name = "scph1001.bin") {
        return write(name, with_crc(std::vector<uint8_t>(0x80000 - 4), 0x37157331u));
    }
    std::string cache_path() {
        char path[1400];
        // EXPECT is used because the ASSERT macros return without a value and so do not compile in
        // a function that returns a string. The file stem is written without the hyphen of the id
        // "SCPH-1001".
        EXPECT_EQ(
            psx_bios_module_cache_path(base_.c_str(), "SCPH1001", 0x37157331u, path, sizeof path),
            1);
        return path;
    }
    // A toolchain folder with the fake build script; compiler.txt names an existing file.
    void make_toolchain() {
        const fs::path tc = fs::path(base_) / "overlay_toolchain";
        fs::create_directories(tc);
        fs::copy_file(FAKE_BUILD_SCRIPT, tc / "bios_module_build.py");
        std::ofstream(tc / "fenwarp-bios") << "";
        // An empty file is enough here: the probe reports the compiler as usable without running
        // it.
        std::ofstream(tc / "fake-gcc") << "";
        // The trailing spaces and the CR LF are deliberate. The probe has to trim them, and
        // BuildRunsTheScriptWithOneArgumentPerValue checks that the path comes back without them.
        std::ofstream(tc / "compiler.txt") << (tc / "fake-gcc").string() << "  \r\n";
        ::setenv("FAKE_BUILD_ARGS", (dir_ / "args.txt").c_str(), 1);
        ::setenv("FAKE_BUILD_MODULE", MODULE_VALID, 1);
    }
    // The fake script's argument record holds one argument per line, so a value with spaces or
    // quotes still comes back as one entry. If the script never ran, the file is absent and the
    // list is empty.
    std::vector<std::string> build_args() {
        std::vector<std::string> lines;
        std::ifstream f(dir_ / "args.txt");
        for (std::string line; std::getline(f, line);)
            lines.push_back(line);
        return lines;
    }
    const PsxBiosBackend* acquire(const std::string& image, int build) {
        // Clearing the buffer first keeps a message from an earlier call from satisfying the next
        // check. With build 0 a module may come only from the registry or the cache; with 1 the
        // script may run as well.
        error_[0] = '\0';
        return psx_bios_module_acquire(image.c_str(), base_.c_str(), build, error_, sizeof error_);
    }

    fenwarp_test::TempDir dir_{"core-module"};
    std::string base_;
    char error_[256] = "";
};

TEST_F(CoreModule, KnownModelsAndCachePath) {
    EXPECT_STREQ(psx_bios_module_known_id(0x37157331u, 0x80000), "SCPH-1001");
    EXPECT_STREQ(psx_bios_module_known_id(0xFF3EEB8Cu, 0x80000), "SCPH-5500");
    EXPECT_STREQ(psx_bios_module_known_id(0x8D8CB7E4u, 0x80000), "SCPH-5501");
    EXPECT_STREQ(psx_bios_module_known_id(0xD786F0B9u, 0x80000), "SCPH-5552");
    // Size and CRC must both match: one byte more, or a CRC that differs only in its lowest bit,
    // gives null.
    EXPECT_EQ(psx_bios_module_known_id(0x37157331u, 0x80001), nullptr);
    EXPECT_EQ(psx_bios_module_known_id(0x37157330u, 0x80000), nullptr);

    char path[200];
    ASSERT_EQ(psx_bios_module_cache_path("/opt/fw", "SCPH5501", 0x8D8CB7E4u, path, sizeof path), 1);
    char expected[200];
    // The codegen hash is part of the folder name, so modules generated under another hash are not
    // found. The hash is printed in lower-case hex, the image CRC in upper case.
    std::snprintf(expected, sizeof expected,
                  "/opt/fw/cache/bios/linux-x64/bm2_%08x_f2/SCPH5501_8D8CB7E4.so", kPsxCodegenHash);
    EXPECT_STREQ(path, expected);
    // A path that does not fit is reported as 0 instead of being used cut short; 20 bytes cannot
    // hold even the fixed folders. A null base folder and a zero buffer size also give 0.
    EXPECT_EQ(psx_bios_module_cache_path("/opt/fw", "SCPH5501", 1, path, 20), 0);
    EXPECT_EQ(psx_bios_module_cache_path(nullptr, "SCPH5501", 1, path, sizeof path), 0);
    EXPECT_EQ(psx_bios_module_cache_path("/opt/fw", "SCPH5501", 1, path, 0), 0);
}

// The record handed to a module: 192 bytes, its size first, then one 8-byte slot per service or
// variable in the module interface's order, every one filled in.
TEST_F(CoreModule, CallbackRecordSlotsAndFill) {
    struct Slot {
        size_t offset;
        size_t expected;
    };
    const Slot slots[] = {
        {offsetof(PsxBiosModuleCallbacks, arith_overflow), 8},
        {offsetof(PsxBiosModuleCallbacks, break_trap), 16},
        {offsetof(PsxBiosModuleCallbacks, unaligned_access), 24},
        {offsetof(PsxBiosModuleCallbacks, rfe_escape_check), 32},
        {offsetof(PsxBiosModuleCallbacks, dirty_ram_dispatch), 40},
        {offsetof(PsxBiosModuleCallbacks, dirty_ram_is_dirty), 48},
        {offsetof(PsxBiosModuleCallbacks, dirty_ram_text_native_ok), 56},
        {offsetof(PsxBiosModuleCallbacks, kernel_bless_dispatchable), 64},
        {offsetof(PsxBiosModuleCallbacks, game_address_in_text), 72},
        {offsetof(PsxBiosModuleCallbacks, fntrace_is_game_started), 80},
        {offsetof(PsxBiosModuleCallbacks, fntrace_record), 88},
        {offsetof(PsxBiosModuleCallbacks, trace_dispatch), 96},
        {offsetof(PsxBiosModuleCallbacks, log_probe), 104},
        {offsetof(PsxBiosModuleCallbacks, segment_miss_record_kind), 112},
        {offsetof(PsxBiosModuleCallbacks, bios_hle_hook), 120},
        {offsetof(PsxBiosModuleCallbacks, dispatch_depth), 128},
        {offsetof(PsxBiosModuleCallbacks, dispatch_static_hits), 136},
        {offsetof(PsxBiosModuleCallbacks, current_func_addr), 144},
        {offsetof(PsxBiosModuleCallbacks, bail_flattened), 152},
        {offsetof(PsxBiosModuleCallbacks, ram_mask), 160},
        {offsetof(PsxBiosModuleCallbacks, frame_count), 168},
        {offsetof(PsxBiosModuleCallbacks, mod_guest_functions), 176},
        {offsetof(PsxBiosModuleCallbacks, mod_dispatch_guest_function), 184},
    };
    // Modules are built separately and reach the services by these offsets, so a field inserted or
    // moved in the middle would shift the later ones. New fields have to keep the existing
    // offsets.
    for (const Slot& slot : slots)
        EXPECT_EQ(slot.offset, slot.expected);
    PsxBiosModuleCallbacks record;
    // Starting from zero makes a slot that the fill function forgets show up as null below.
    std::memset(&record, 0, sizeof record);
    psx_bios_module_fill_callbacks(&record);
    // 8 bytes for size and reserved plus 23 slots of 8 bytes give 192.
    EXPECT_EQ(record.size, 192u);
    EXPECT_EQ(record.reserved, 0u);
    for (const Slot& slot : slots) {
        void* value = nullptr;
        // The slots have different pointer types, so the bytes are copied into one void* instead
        // of being read through a cast.
        std::memcpy(&value, reinterpret_cast<const char*>(&record) + slot.offset, sizeof value);
        EXPECT_NE(value, nullptr) << "slot at " << slot.offset;
    }
}

TEST_F(CoreModule, UnreadableAndUnknownImagesAreRefused) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* error;
    };
    // The second image is one byte over 8 MiB and is refused just like an empty one. The last has
    // a known CRC but half the size, which shows that the CRC alone does not identify an image.
    const Case cases[] = {
        {"empty.bin", {}, "cannot read the BIOS file"},
        {"huge.bin", std::vector<uint8_t>(0x800001), "cannot read the BIOS file"},
        {"unknown.bin", std::vector<uint8_t>(0x80000),
         "no shipped profile matches this image (size/CRC)"},
        {"known_crc_other_size.bin", with_crc(std::vector<uint8_t>(0x40000 - 4), 0x37157331u),
         "no shipped profile matches this image (size/CRC)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Building is allowed and no toolchain exists, yet the errors concern the image: it is
        // checked before the toolchain is looked for.
        EXPECT_EQ(acquire(write(c.name, c.bytes), 1), nullptr);
        EXPECT_STREQ(error_, c.error);
    }
    EXPECT_EQ(acquire((dir_ / "absent.bin").string(), 1), nullptr);
    EXPECT_STREQ(error_, "cannot read the BIOS file");
}

TEST_F(CoreModule, LoadRefusesBadModules) {
    struct Case {
        std::string path;
        const char* error;
    };
    char old_hash[64];
    // The host hash changes with the code generator, so the expected text is put together at run
    // time. The cases keep a pointer to this buffer, which must live as long as they do.
    std::snprintf(old_hash, sizeof old_hash, "codegen hash 4bb58c7b != host %08x", kPsxCodegenHash);
    const Case cases[] = {
        {MODULE_ABI1, "ABI tag 00020001 != host 00020002"},
        {MODULE_OLDHASH, old_hash},
        {MODULE_NOEXPORT, "not a BIOS module (exports missing)"},
        {(dir_ / "absent.so").string(), "module file missing"},
        {"", "module file missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        char error[128] = "";
        EXPECT_EQ(psx_bios_module_load(c.path.c_str(), error, sizeof error), nullptr);
        EXPECT_STREQ(error, c.error);
    }
    char error[128] = "";
    const std::string text = write("text.so", {'n', 'o', 't', ' ', 'E', 'L', 'F'});
    EXPECT_EQ(psx_bios_module_load(text.c_str(), error, sizeof error), nullptr);
    // Only the prefix is compared, because the rest is the system loader's own wording.
    EXPECT_EQ(std::string(error).rfind("dlopen failed: ", 0), 0u) << error;
    // The reason is cut to the caller's buffer.
    char small[8];
    // Eight bytes hold the seven characters of "ABI tag" and the terminator.
    EXPECT_EQ(psx_bios_module_load(MODULE_ABI1, small, sizeof small), nullptr);
    EXPECT_STREQ(small, "ABI tag");
}

TEST_F(CoreModule, ValidModuleRegistersAsSelectableBackend) {
    EXPECT_EQ(psx_bios_has_selectable(), 0);
    char error[128] = "";
    const PsxBiosBackend* b = psx_bios_module_load(MODULE_VALID, error, sizeof error);
    ASSERT_NE(b, nullptr) << error;
    EXPECT_STREQ(b->image->image_id, "SCPH-1001");
    EXPECT_EQ(psx_bios_has_selectable(), 1);
    EXPECT_EQ(psx_bios_find("SCPH-1001"), b);
    char expected[512];
    std::snprintf(expected, sizeof expected, "loaded %s (SCPH-1001, CRC 37157331)", MODULE_VALID);
    EXPECT_STREQ(psx_bios_module_last_message(), expected);
}

TEST_F(CoreModule, WithoutTheLoaderAModuleIsRefusedUnregistered) {
    // Takes away the table that SetUp installed; the next test's SetUp registers it again. The
    // refusal must come before registration, so nothing selectable may remain.
    overlay_loader_table_install(nullptr);
    char error[128] = "";
    EXPECT_EQ(psx_bios_module_load(MODULE_VALID, error, sizeof error), nullptr);
    EXPECT_STREQ(error, "no native code table: the overlay loader is not installed");
    EXPECT_EQ(psx_bios_has_selectable(), 0);
}

TEST_F(CoreModule, FullRegistryRefusesTheModule) {
    // The registry still holds these backends when the test body returns, since the next reset
    // comes in the following SetUp. Static storage keeps them alive until then.
    static PsxBiosImage images[8];
    static PsxBiosBackend fillers[8];
    // The loop follows the registry's own count. It starts at one, the built-in backend, so seven
    // passes fill the eight slots and i stays inside both arrays.
    for (int i = 0; psx_bios_registry_count < PSX_BIOS_REGISTRY_SLOTS; ++i) {
        images[i] = kBundledImage;
        images[i].bundled = 0;
        fillers[i] = kBundled;
        fillers[i].image = &images[i];
        ASSERT_EQ(psx_bios_register(&fillers[i]), 1);
    }
    char error[128] = "";
    EXPECT_EQ(psx_bios_module_load(MODULE_VALID, error, sizeof error), nullptr);
    EXPECT_STREQ(error, "backend registry full");
}

TEST_F(CoreModule, CachedModuleWithOldAbiIsDeletedAndRebuiltOnlyWhenAllowed) {
    const std::string image = known_image();
    const std::string cached = cache_path();
    fs::create_directories(fs::path(cached).parent_path());
    fs::copy_file(MODULE_ABI1, cached);
    // Being cached means only that the file is there: this module counts although its ABI tag will
    // be refused on loading.
    EXPECT_EQ(psx_bios_module_is_cached(image.c_str(), base_.c_str()), 1);

    ::testing::internal::CaptureStdout();
    // Acquire tries the cached file, deletes it when it is refused and, as building is not
    // allowed, stops at "not built yet". The reason for the refusal goes to stdout, not to the
    // error buffer.
    EXPECT_EQ(acquire(image, 0), nullptr);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_STREQ(error_, "not built yet");
    EXPECT_NE(out.find("psx_bios_module: cached module " + cached +
                       " rejected: ABI tag 00020001 != host 00020002 (rebuilding)\n"),
              std::string::npos)
        << out;
    EXPECT_FALSE(fs::exists(cached));
    EXPECT_EQ(psx_bios_module_is_cached(image.c_str(), base_.c_str()), 0);
}

TEST_F(CoreModule, CachedValidModuleIsUsedWithoutBuilding) {
    const std::string image = known_image();
    const std::string cached = cache_path();
    fs::create_directories(fs::path(cached).parent_path());
    fs::copy_file(MODULE_VALID, cached);
    // There is no toolchain and building is off, so the backend can come only from the cached
    // file.
    const PsxBiosBackend* b = acquire(image, 0);
    ASSERT_NE(b, nullptr) << error_;
    EXPECT_EQ(b->image->crc32, 0x37157331u);
    // Now registered: the next acquire answers from the registry.
    fs::remove(cached);
    EXPECT_EQ(acquire(image, 0), b);
}

TEST_F(CoreModule, NoToolchainNoBuild) {
    EXPECT_EQ(psx_bios_module_supported(base_.c_str()), 0);
    // The image is a known one, so the call gets past the identity check and fails at the
    // toolchain.
    EXPECT_EQ(acquire(known_image(), 1), nullptr);
    EXPECT_STREQ(error_, "no overlay toolchain beside the executable (or no compiler)");
}

// Collects the reports in order. The callback is a plain function with a context pointer, so
// record is static, and it copies the text because the pointer need not outlive the call.
struct Progress {
    std::vector<std::pair<float, std::string>> reports;
    static void record(void* ctx, float fraction, const char* text) {
        static_cast<Progress*>(ctx)->reports.emplace_back(fraction, text);
    }
};

TEST_F(CoreModule, BuildRunsTheScriptWithOneArgumentPerValue) {
    make_toolchain();
    EXPECT_EQ(psx_bios_module_supported(base_.c_str()), 1);
    PsxBiosToolchainProbe probe;
    ASSERT_EQ(psx_bios_module_probe_toolchain(base_.c_str(), &probe), 1);
    EXPECT_EQ(probe.gcc_usable, 1u);
    EXPECT_EQ(std::string(probe.gcc), base_ + "/overlay_toolchain/fake-gcc");

    // Spaces and quotes in the path show that each value reaches the script as one argument; a
    // command line pasted together as text would split or alter it.
    const std::string image = known_image("odd \"name\" folder/scph1001.bin");
    Progress progress;
    psx_bios_module_set_progress(Progress::record, &progress);
    ::testing::internal::CaptureStdout();
    const PsxBiosBackend* b = acquire(image, 1);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The callback points at a local object, so it is removed before the first ASSERT that could
    // leave the test early.
    psx_bios_module_set_progress(nullptr, nullptr);
    ASSERT_NE(b, nullptr) << error_ << "\n" << out;
    EXPECT_EQ(psx_bios_has_selectable(), 1);
    EXPECT_TRUE(fs::exists(cache_path()));

    const std::vector<std::string> expected = {
        "--dump",     image,      "--toolchain", base_ + "/overlay_toolchain",
        "--stem",     "SCPH1001", "--out",       cache_path(),
        "--flavor",   "2",        "--arch-abi",  "linux-x64",
        "--compiler", "gcc",      "--gcc",       base_ + "/overlay_toolchain/fake-gcc"};
    EXPECT_EQ(build_args(), expected);
    EXPECT_NE(out.find("psx_bios_module: building SCPH1001 backend from " + image +
                       " with gcc (one-time; this can take a while)\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("  compile: bios_0.c\n"), std::string::npos) << "the output is echoed";

    // The lines of the fake build are mapped to fixed fractions. A line that belongs to no known
    // step is passed on with -1, meaning that the position is unknown.
    const std::vector<std::pair<float, std::string>> reports = {
        {0.02f, "Starting the BIOS build…"},
        {0.05f, "dump: reading the image"},
        {0.30f, "Compiling the BIOS backend (this is the long step)…"},
        {-1.0f, "a line of its own"},
        {1.0f, "BIOS backend ready."},
    };
    EXPECT_EQ(progress.reports, reports);
}

// Three failures at successive stages: the script exits with an error, it succeeds without writing
// a file, and it writes a file that the loader refuses. None registers a backend, so each acquire
// goes on to build again.
TEST_F(CoreModule, BuildFailuresAreReported) {
    make_toolchain();
    const std::string image = known_image();
    ::testing::internal::CaptureStdout();
    ::setenv("FAKE_BUILD_EXIT", "3", 1);
    EXPECT_EQ(acquire(image, 1), nullptr);
    EXPECT_STREQ(error_, "bios_module_build.py exited 3 (see log above)");
    ::setenv("FAKE_BUILD_EXIT", "0", 1);
    ::setenv("FAKE_BUILD_WRITE", "0", 1);
    EXPECT_EQ(acquire(image, 1), nullptr);
    EXPECT_STREQ(error_, "builder reported success but wrote no module");
    ::setenv("FAKE_BUILD_WRITE", "1", 1);
    ::setenv("FAKE_BUILD_MODULE", MODULE_NOEXPORT, 1);
    EXPECT_EQ(acquire(image, 1), nullptr);
    EXPECT_STREQ(error_, "freshly built module rejected: not a BIOS module (exports missing)");
    ::testing::internal::GetCapturedStdout();
}

TEST_F(CoreModule, ProgressLines) {
    Progress progress;
    psx_bios_module_set_progress(Progress::record, &progress);
    // Eight lines give five reports: the empty line, the blank one and the "bad opcode" line are
    // dropped. Leading blanks and CR LF are trimmed. Fractions follow each line alone and may
    // fall, as from 0.30 to 0.15.
    const char* lines[] = {"  compile: a.c\r\n",
                           "emit: x",
                           "self-check: y",
                           "PSX_BIOS_MODULE_PUBLISHED",
                           "",
                           "   ",
                           "bad opcode 0x2F here",
                           "plain text\r"};
    for (const char* line : lines)
        psx_bios_module_report_line(line);
    psx_bios_module_set_progress(nullptr, nullptr);
    const std::vector<std::pair<float, std::string>> expected = {
        {0.30f, "Compiling the BIOS backend (this is the long step)…"},
        {0.15f, "Recompiling your BIOS image…"},
        {0.90f, "Checking the built backend…"},
        {1.0f, "BIOS backend ready."},
        {-1.0f, "plain text"},
    };
    EXPECT_EQ(progress.reports, expected);
}

} // namespace

// Initialisation, commit and plan installation: plan errors, stock overlay checks, the derived
// disc built by the xdelta3 decoder and kept in the cache, the selection save and the timing
// spans of a commit.
#include "disc/disc_fixtures.h"
#include "mod_runtime/mod_provider_quick.h"
#include "mods/api/mod_option_query.h"
#include "mods/mod_launch_timing.h"
#include "mods/mod_values.h"
#include "mods_runtime_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace FenwarpV4;
using mods_runtime_test::ModsRoot;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

namespace fs = std::filesystem;

// The fixture encodes its patch with this program, and tests that need a real decoder name the
// same one through FENWARP_XDELTA3. DerivedDisc cannot set itself up where it is not installed.
constexpr const char* kXdelta = "/usr/bin/xdelta3";

// Hashes the whole file with fingerprint_bytes, so the digests written into manifests and those
// expected of decoded files come from one function.
std::string sha_of(const fs::path& path) {
    return fingerprint_bytes(fenwarp_test::read_bytes(path));
}

// offset + length must not exceed the file size, because the iterators are built without a check.
std::vector<uint8_t> slice(const fs::path& path, uint64_t offset, size_t length) {
    const std::vector<uint8_t> all = fenwarp_test::read_bytes(path);
    return {all.begin() + static_cast<std::ptrdiff_t>(offset),
            all.begin() + static_cast<std::ptrdiff_t>(offset + length)};
}

// Gives each test its own mods root, already initialised. The runtime itself is shared by the
// process, so tests reach its state through runtime_mods() and the mod_runtime functions.
class Install : public testing::Test {
  protected:
    void SetUp() override {
        // The environment outlives a test and the DerivedDisc tests set this variable without
        // restoring it. Clearing it here keeps a decoder chosen by one test out of the next.
        unsetenv("FENWARP_XDELTA3");
        ASSERT_TRUE(root_.initialize());
    }

    // A plan with the given overlays against `image` as the measured stock disc.
    bool install_overlays(const fs::path& image, std::vector<ModResolution::Overlay> overlays,
                          std::string& error) {
        // install_plan takes no disc argument, so the image whose ranges it checks has to be put
        // into the shared state before the call.
        runtime_mods().digest_disc_path = image;
        ModResolution plan;
        plan.ok = true;
        plan.fingerprint = "overlays";
        plan.overlays = std::move(overlays);
        return install_plan(plan, false, false, &error);
    }

    ModsRoot root_;
};

// A plan is installed first so that there is a fingerprint to keep. The refused plan must then
// change the error text and the requested plan, but not the committed one.
TEST_F(Install, RefusedPlanJoinsItsErrorsAndKeepsTheCommittedPlan) {
    ModResolution good;
    good.ok = true;
    good.fingerprint = "kept";
    std::string error;
    ASSERT_TRUE(install_plan(good, false, false, &error)) << error;
    ModResolution bad;
    bad.errors = {"first problem", "second problem"};
    // The strings are a package and feature, then the package and feature that required them. The
    // notice is printed even though this plan is refused.
    bad.implicit_features.push_back({"p", "f", "q", "g"});
    CaptureStdout();
    EXPECT_FALSE(install_plan(bad, false, false, &error));
    EXPECT_EQ(GetCapturedStdout(),
              "fenwarp: mod feature p/f activated implicitly (required by q/g)\n");
    // One newline separates the errors and none follows the last.
    EXPECT_EQ(error, "first problem\nsecond problem");
    EXPECT_EQ(mod_runtime_last_error(), error);
    EXPECT_EQ(mod_runtime_fingerprint(), "kept");
    // The requested plan is recorded even when it is refused, while the fingerprint above still
    // belongs to the last plan that was accepted.
    EXPECT_EQ(runtime_mods().requested_plan.errors.size(), 2u);
}

// An overlay's expected digest covers the stock bytes it will replace, so a match shows that the
// range was found at the right place in each kind of image.
TEST_F(Install, StockOverlayRangesAreHashedFromTheImage) {
    const disc_test::DiscFixtures& d = disc_test::fixtures();
    // User data at 2,038..2,058 of a raw image: the last ten bytes of sector 0's user data, then
    // the first ten of sector 1's.
    std::vector<uint8_t> straddle = slice(d.m2_bin, 24 + 2038, 10);
    // User offset 2,048 lies at raw byte 2,352 + 24 = 2,376. Reading 20 bytes straight on from 24
    // + 2,038 = 2,062 would leave the user data at byte 2,072, so the two halves are cut out
    // separately.
    const std::vector<uint8_t> next = slice(d.m2_bin, 2352 + 24, 10);
    straddle.insert(straddle.end(), next.begin(), next.end());
    // The payload gives the range its length; its bytes never match the expected digest and are
    // not meant to. With an empty digest the range is not compared at all.
    const auto overlay = [](ModPatchTarget target, uint64_t offset, size_t length,
                            const std::string& expected) {
        ModResolution::Overlay o;
        o.target = target;
        o.offset = offset;
        o.payload.assign(length, 0xAA);
        o.expected_sha256 = expected;
        o.package = "p";
        o.feature = "f";
        return o;
    };
    const uint64_t iso_size = fs::file_size(d.iso);
    struct Case {
        const char* name;
        fs::path image;
        ModResolution::Overlay overlay;
        std::string error; // empty: accepted
    };
    // In the cooked image a user offset is also the file offset, so the digest is taken at 32,768
    // directly. The range past the end starts 9 bytes before the end and is 10 long; it must be
    // reported as a range error, not as a failed checksum.
    const Case cases[] = {
        {"unchecked", d.iso, overlay(ModPatchTarget::disc_user, 0, 16, ""), ""},
        {"user range across raw sectors", d.m2_bin,
         overlay(ModPatchTarget::disc_user, 2038, 20, fingerprint_bytes(straddle)), ""},
        {"raw range", d.m2_bin,
         overlay(ModPatchTarget::disc_raw, 100, 50, fingerprint_bytes(slice(d.m2_bin, 100, 50))),
         ""},
        {"cooked image", d.iso,
         overlay(ModPatchTarget::disc_user, 32768, 6, fingerprint_bytes(slice(d.iso, 32768, 6))),
         ""},
        {"wrong digest", d.iso, overlay(ModPatchTarget::disc_user, 0, 16, std::string(64, '0')),
         "p/f: stock overlay range checksum failed"},
        {"one byte past the end", d.iso,
         overlay(ModPatchTarget::disc_raw, iso_size - 9, 10, std::string(64, '0')),
         "overlay expected range exceeds stock image"},
        {"missing image", root_.dir() / "absent.iso",
         overlay(ModPatchTarget::disc_raw, 0, 10, std::string(64, '0')),
         "cannot open stock image range: " + (root_.dir() / "absent.iso").string()},
    };
    // The error string is new for each case, so an accepted overlay must leave it empty and a
    // refused one cannot pass on text from the case before.
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(install_overlays(c.image, {c.overlay}, error), c.error.empty()) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

// A derived disc: the ISO with a few bytes changed, shipped as a VCDIFF patch.
class DerivedDisc : public Install {
  protected:
    // The order matters: the base class creates the root, the patch is made from the two images,
    // and only then can the manifest be written, since it holds the digest of the patch file.
    void SetUp() override {
        Install::SetUp();
        const disc_test::DiscFixtures& d = disc_test::fixtures();
        stock_ = root_.dir() / "stock.iso";
        fs::copy_file(d.iso, stock_);
        std::vector<uint8_t> modified = fenwarp_test::read_bytes(stock_);
        // XOR with a non-zero value changes each of the bytes 40,000 to 40,063, so the derived
        // disc keeps the stock size but has another digest.
        for (size_t i = 0; i < 64; ++i)
            modified[40000 + i] ^= 0x5A;
        const fs::path modified_path = root_.dir() / "modified.iso";
        fenwarp_test::write_bytes(modified_path, modified);
        output_sha_ = fingerprint_bytes(modified);
        output_size_ = modified.size();
        // The manifest names the patch by its bare file name, so it has to lie beside
        // manifest.toml. The package folder does not exist yet at this point and is created for
        // it.
        patch_ = root_.package_dir("dd") / "delta.vcdiff";
        fs::create_directories(patch_.parent_path());
        // The switches are encode, overwrite and source file. A fatal failure here keeps the test
        // body from running without a patch.
        ASSERT_TRUE(disc_test::run(std::string(kXdelta) + " -e -f -s " + disc_test::quote(stock_) +
                                   " " + disc_test::quote(modified_path) + " " +
                                   disc_test::quote(patch_)));
        write_package(output_size_);
    }

    // Needs patch_ and output_sha_ to be set. The size is a parameter so that a test can declare
    // one that the decoder will not produce, while both digests stay correct. A failed ASSERT
    // leaves only this function, not its caller.
    void write_package(uint64_t output_size) {
        root_.package("dd",
                      "[[derived_disc]]\npatch = \"delta.vcdiff\"\n"
                      "patch_sha256 = \"" +
                          sha_of(patch_) + "\"\noutput_size = " + std::to_string(output_size) +
                          "\noutput_sha256 = \"" + output_sha_ + "\"\n",
                      "");
        root_.enable({{"dd", ""}});
        // The package and its selection were written after the base class initialised the runtime,
        // so it has to read the root again.
        ASSERT_TRUE(root_.initialize());
    }

    fs::path cache_dir() const { return root_.root() / "cache"; }
    std::vector<std::string> cache_files() const {
        std::vector<std::string> names;
        // With an error code the iterator of an absent folder is simply empty instead of throwing,
        // so this also works before anything was cached.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(cache_dir(), ec))
            names.push_back(e.path().filename().string());
        return names;
    }

    fs::path stock_;
    fs::path patch_;
    std::string output_sha_;
    // The real size of the modified image. Tests subtract one from it to get a size that does not
    // match.
    uint64_t output_size_ = 0;
};

// Three commits of the same plan: the first decodes, the second finds the file, and the third
// meets a damaged file and has to replace it.
TEST_F(DerivedDisc, DecodedOnceIntoTheCacheThenReused) {
    setenv("FENWARP_XDELTA3", kXdelta, 1);
    std::string error;
    CaptureStdout();
    ASSERT_TRUE(mod_runtime_commit(stock_, &error, true)) << error;
    const std::string first = GetCapturedStdout();
    // The cache file is named after the plan's fingerprint, which is known only once the commit
    // has succeeded.
    const fs::path cached = cache_dir() / (mod_runtime_fingerprint() + ".bin");
    EXPECT_EQ(first, "fenwarp: building derived disc for dd...\nfenwarp: cached derived disc " +
                         cached.string() + "\n");
    EXPECT_EQ(mod_runtime_effective_disc_path(), cached);
    EXPECT_EQ(sha_of(cached), output_sha_);
    // Comparing the whole listing also catches a temporary file left next to the finished one.
    EXPECT_EQ(cache_files(), std::vector<std::string>{cached.filename().string()});

    CaptureStdout();
    // A fresh initialisation stands for a new session, so the second commit has to find the file
    // through the cache folder.
    ASSERT_TRUE(root_.initialize());
    ASSERT_TRUE(mod_runtime_commit(stock_, &error, true)) << error;
    EXPECT_EQ(GetCapturedStdout(), "") << "a cache file of the right size is used as it is";
    EXPECT_EQ(mod_runtime_effective_disc_path(), cached);

    // No initialisation comes before the next commit: the size is checked again on each commit,
    // even for a file already used in this session.
    fs::resize_file(cached, output_size_ - 1);
    CaptureStdout();
    ASSERT_TRUE(mod_runtime_commit(stock_, &error, true)) << error;
    EXPECT_NE(GetCapturedStdout().find("building derived disc"), std::string::npos)
        << "one byte short: decoded again";
    EXPECT_EQ(sha_of(cached), output_sha_);
}

// Each case breaks the decoding in another way, and none may leave an effective disc or a
// temporary file.
TEST_F(DerivedDisc, DecoderFailuresLeaveNoFileBehind) {
    const fs::path failing = root_.dir() / "failing-decoder";
    // The script takes its seventh argument as the output path and writes there before it fails,
    // so there is a partial file to clean up. A changed argument order in the decoder's command
    // line would take that away from this case.
    fenwarp_test::write_file(failing, "#!/bin/sh\necho partial > \"$7\"\nexit 2\n");
    fs::permissions(failing, fs::perms::owner_all);
    // With no decoder named in the variable, the runtime looks for one in the folder that holds
    // the mods root.
    const fs::path beside = root_.root().parent_path() / "xdelta3";
    struct Case {
        const char* name;
        const char* decoder; // null: unset; "" set empty
        uint64_t output_size;
        std::string error;
    };
    // The cases keep only a pointer to this text, so the string must outlive them.
    const std::string failing_text = failing.string();
    // The last case uses the real decoder and the correct digest but declares one byte too few, so
    // the size alone is what fails.
    const Case cases[] = {
        {"exit code", failing_text.c_str(), output_size_,
         "trusted xdelta3 decoder failed with exit code 2"},
        {"missing beside the root", "", output_size_,
         "this mod needs the trusted xdelta3 decoder, but it is missing: " + beside.string()},
        {"missing when unset", nullptr, output_size_,
         "this mod needs the trusted xdelta3 decoder, but it is missing: " + beside.string()},
        {"wrong size", kXdelta, output_size_ - 1, "dd: derived disc has the wrong output size"},
    };
    for (const Case& c : cases) {
        // setenv must not be given a null value, so the unset state needs its own branch. Empty
        // and unset both have to end in the search beside the root.
        if (c.decoder)
            setenv("FENWARP_XDELTA3", c.decoder, 1);
        else
            unsetenv("FENWARP_XDELTA3");
        // Rewrites the manifest with this case's size and initialises again, so no case starts
        // from the plan of the one before.
        write_package(c.output_size);
        std::string error;
        CaptureStdout();
        EXPECT_FALSE(mod_runtime_commit(stock_, &error, true)) << c.name;
        // Ends the capture. googletest allows one stdout capture at a time, so the next turn could
        // not start its own without this.
        GetCapturedStdout();
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_TRUE(mod_runtime_effective_disc_path().empty()) << c.name;
        for (const std::string& name : cache_files())
            EXPECT_EQ(name.find(".tmp."), std::string::npos) << c.name << ": " << name;
        // A failed commit must not leave a half-written selection file either.
        EXPECT_FALSE(fs::exists(root_.root() / "state.toml.tmp"));
    }
}

// The link stands at the very path that the failure cases report as missing, so the same empty
// variable now leads to a successful commit.
TEST_F(DerivedDisc, DecoderBesideTheRootIsFoundWhenTheVariableIsEmpty) {
    const fs::path beside = root_.root().parent_path() / "xdelta3";
    fs::create_symlink(kXdelta, beside);
    setenv("FENWARP_XDELTA3", "", 1);
    std::string error;
    CaptureStdout();
    EXPECT_TRUE(mod_runtime_commit(stock_, &error, true)) << error;
    GetCapturedStdout();
}

// Checks the order, the success flag and the nesting of the spans that one commit records.
TEST_F(Install, CommitTimesItsStagesInOrder) {
    root_.package("p", "");
    root_.enable({{"p", "f"}});
    ASSERT_TRUE(root_.initialize());
    uint64_t before = 0;
    // The default ring is shared by the process and may already hold spans of other tests. With no
    // buffer the call still reports the total, and only the difference is checked later.
    host_launch_timing_snapshot(nullptr, 0, &before, nullptr);
    std::string error;
    {
        // A span is recorded when its scope closes, so this block has to end before the snapshot
        // is taken.
        HostLaunchTimingScope outer(kLaunchRuntimeCommit);
        ASSERT_TRUE(mod_runtime_commit(disc_test::fixtures().iso, &error, true)) << error;
        // A scope that is not marked is recorded with ok 0, which the loop below would reject.
        outer.mark_ok();
    }
    std::vector<HostLaunchTimingEntry> out(kLaunchTimingRingSlots);
    uint64_t total = 0;
    out.resize(host_launch_timing_snapshot(out.data(), kLaunchTimingRingSlots, &total, nullptr));
    ASSERT_EQ(total - before, 9u);
    // The snapshot runs from oldest to newest, so the last nine entries belong to this commit.
    const std::vector<HostLaunchTimingEntry> run(out.end() - 9, out.end());
    // Spans appear in the order in which they end. The seven inner stages therefore come first,
    // then the commit that encloses them, then the scope opened by this test.
    const char* stages[] = {
        "disc_hash",  "prepare_resources", "resolve", "overlay_verify", "derived_disc",
        "save_state", "build_disc_index",  "commit",  "runtime_commit"};
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_STREQ(host_launch_timing_stage_name(static_cast<uint32_t>(run[i].stage)), stages[i]);
        EXPECT_EQ(run[i].ok, 1u) << stages[i];
    }
    EXPECT_EQ(run[8].parent_id, 0u);
    EXPECT_EQ(run[7].parent_id, run[8].scope_id);
    // The seven stages are direct children of the commit and not nested in one another.
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(run[i].parent_id, run[7].scope_id) << stages[i];
    EXPECT_TRUE(fs::exists(root_.root() / "state.toml")) << "a local session saves selections";
}

TEST_F(Install, CommitBeforeInitialisationInstallsNothing) {
    // The array is never closed, so the file is not valid TOML and initialisation must fail with
    // an error that names it.
    fenwarp_test::write_file(root_.root() / "state.toml", "format_version = [");
    std::string error;
    EXPECT_FALSE(root_.initialize(&error));
    EXPECT_NE(error.find("state.toml"), std::string::npos) << error;
    // Success here does not mean that a plan was installed; the empty fingerprint below shows that
    // there is none.
    EXPECT_TRUE(mod_runtime_commit(disc_test::fixtures().iso, &error, true));
    EXPECT_EQ(mod_runtime_fingerprint(), "");
}

TEST_F(Install, CancelledPreparationKeepsSelectionsUnsaved) {
    root_.package("p", "");
    root_.enable({{"p", "f"}});
    ASSERT_TRUE(root_.initialize());
    // Read before the attempts, so that the comparison after each one covers the file byte for
    // byte.
    const std::string state = fenwarp_test::read_file(root_.root() / "state.toml");
    struct Case {
        const char* cancel_at;
    };
    // The progress callback cancels by returning false, here when it is given one exact text. Both
    // attempts share one initialisation, so the first must leave nothing committed for the second
    // to find.
    for (const char* cancel_at : {"Checking selected content", "Content ready"}) {
        std::string error;
        const bool ok = mod_runtime_prepare_for_launcher(
            disc_test::fixtures().iso, &error,
            [&](float, const std::string& text) { return text != cancel_at; });
        EXPECT_FALSE(ok) << cancel_at;
        EXPECT_EQ(error, "Preparation canceled.") << cancel_at;
        EXPECT_EQ(mod_runtime_fingerprint(), "") << cancel_at;
        EXPECT_EQ(fenwarp_test::read_file(root_.root() / "state.toml"), state) << cancel_at;
    }
}

TEST_F(Install, SaveSelection) {
    fenwarp_test::write_file(root_.root() / "state.toml", "format_version = [");
    EXPECT_FALSE(root_.initialize());
    EXPECT_EQ(psx_mod_save_selection(), 0) << "not initialised";
    // Without the broken file initialisation succeeds: an absent state.toml is accepted and counts
    // as no selections.
    fs::remove(root_.root() / "state.toml");
    ASSERT_TRUE(root_.initialize());
    EXPECT_EQ(psx_mod_save_selection(), 1);
    // With nothing selected, the file consists of the version line alone.
    EXPECT_EQ(fenwarp_test::read_file(root_.root() / "state.toml"), "format_version = 2\n");
    fs::remove(root_.root() / "state.toml");
    fs::create_directory(root_.root() / "state.toml"); // a folder cannot be replaced by the file
    CaptureStderr();
    EXPECT_EQ(psx_mod_save_selection(), 0);
    EXPECT_NE(GetCapturedStderr().find("fenwarp: mods: could not save state.toml: "),
              std::string::npos);
}

TEST_F(Install, QuickListEntry) {
    root_.package("p", "");
    ASSERT_TRUE(root_.initialize());
    // A known text is planted so that the two calls with a null name can be seen to fail without
    // touching it. An unknown feature, in contrast, must replace it.
    runtime_mods().last_error = "earlier";
    EXPECT_EQ(provider_feature_set_quick(nullptr, nullptr, "f", 1), 0);
    EXPECT_EQ(provider_feature_set_quick(nullptr, "p", nullptr, 1), 0);
    EXPECT_EQ(mod_runtime_last_error(), "earlier");
    EXPECT_EQ(provider_feature_set_quick(nullptr, "p", "nope", 1), 0);
    EXPECT_EQ(mod_runtime_last_error(), "unknown feature: p/nope");
    EXPECT_EQ(provider_feature_set_quick(nullptr, "p", "f", 1), 1);
    // No separate save is made: the new selection is already in the file when the call returns.
    EXPECT_NE(fenwarp_test::read_file(root_.root() / "state.toml").find("\"p/f\" = true"),
              std::string::npos);
}

} // namespace

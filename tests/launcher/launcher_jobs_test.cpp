// The preparation jobs on the real worker thread with fake host callbacks: a disc preparation
// that chains into a rebuild and a relaunch, the default, host and failure texts of each kind, the
// toolchain step, the BIOS preparation that commits or reverts the switch, and the content import
// with its path limits.
#include "launcher/launcher_bios.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_mod_provider.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_setup.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

// A bound for a loaded machine: a fake job on its worker thread.
constexpr auto kJobBound = std::chrono::seconds(30);

using fenwarp_test::TempDir;
using fenwarp_test::write_file;

// What every fake answers, and a gate that holds a fake after its progress report.
struct FakeHost {
    std::string out;
    std::string message;
    int32_t result = 1;
    // While true, each fake stops at the gate in answer() until it gets a release or the gate
    // opens.
    bool hold = false;
    // A count and not a flag: a release given before the fake reaches its wait is kept and lets it
    // straight through.
    int releases = 0;
    std::mutex lock;
    std::condition_variable changed;
};
// One for the process: a worker still held when a test fails keeps using it.
FakeHost& host() {
    // A function-local static is initialized once even if the test thread and the worker get here
    // together.
    static FakeHost fake;
    return fake;
}

// Common body of the fakes: report progress, wait at the gate, then copy out the configured
// answer. The name goes into the progress text, so a test can tell from job_status which callback
// is running.
int32_t answer(const char* name, char* out, size_t out_cap, char* message, size_t message_cap,
               PrepProgressFn progress, void* user) {
    // Progress is reported before the gate and outside the lock. A held fake has therefore already
    // published its status, which is what the tests wait for.
    progress(user, 0.25f, (std::string(name) + " working").c_str());
    {
        std::unique_lock<std::mutex> hold(host().lock);
        if (host().hold) {
            // The wait gives the mutex up while it sleeps, so release() can take it. The predicate
            // covers spurious wake-ups and a release that came first.
            host().changed.wait(hold, [] { return host().releases > 0 || !host().hold; });
            --host().releases;
        }
    }
    // The answer is read after the gate, so a test can change it while the fake is held. Jobs
    // without an output path pass null and skip this copy.
    if (out) std::snprintf(out, out_cap, "%s", host().out.c_str());
    std::snprintf(message, message_cap, "%s", host().message.c_str());
    return host().result;
}

int32_t fake_generate(const char*, char* out, size_t out_cap, char* message, size_t message_cap,
                      PrepProgressFn progress, void* user) {
    return answer("generate", out, out_cap, message, message_cap, progress, user);
}

int32_t fake_disc_prepare(const char*, char* out, size_t out_cap, char* message, size_t message_cap,
                          PrepProgressFn progress, void* user) {
    return answer("disc_prepare", out, out_cap, message, message_cap, progress, user);
}

int32_t fake_rebuild(const char*, char* out, size_t out_cap, char* message, size_t message_cap,
                     PrepProgressFn progress, void* user) {
    return answer("rebuild", out, out_cap, message, message_cap, progress, user);
}

// A toolchain job reports success or failure but no path, hence the null buffer of size 0.
int32_t fake_toolchain(int32_t, const char*, char* message, size_t message_cap,
                       PrepProgressFn progress, void* user) {
    return answer("toolchain_ensure", nullptr, 0, message, message_cap, progress, user);
}

int32_t fake_bios_prepare(const char*, char* message, size_t message_cap, PrepProgressFn progress,
                          void* user) {
    return answer("bios_prepare", nullptr, 0, message, message_cap, progress, user);
}

// The provider holds this function as an untyped pointer, so the compiler does not check its
// signature. Its parameters must match what the import job calls, or the call is undefined
// behavior.
int32_t fake_import(void*, const char*, const char*, const char*, const char*, const char*,
                    PrepProgressFn progress, void* user, char* message, size_t message_cap) {
    return answer("import", nullptr, 0, message, message_cap, progress, user);
}

// The verdict depends on the path text alone: "retail" anywhere in it means the BIOS must be
// prepared first, and any other path is usable. The return value is 1 in both cases, because a
// verdict was given.
int32_t fake_verify(const char* path, RecompLauncherCBiosVerify* out) {
    const bool retail = std::strstr(path, "retail") != nullptr;
    out->usable = retail ? 0 : 1;
    out->needs_prepare = retail ? 1 : 0;
    std::snprintf(out->message, sizeof(out->message), "%s", retail ? "Prepare it once." : "");
    return 1;
}

// Each test gets a new fixture with its own directory and game description, but the fake host is
// shared by the whole process and has to be reset by hand.
class LauncherJobs : public ::testing::Test {
  protected:
    void SetUp() override {
        {
            // The lock is needed even before a test starts, since a worker left over from a failed
            // test may still be using the fake.
            std::lock_guard<std::mutex> hold(host().lock);
            host().out.clear();
            host().message.clear();
            host().result = 1;
            host().hold = false;
            host().releases = 0;
        }
        // The job state is cleared separately because it does not belong to the fixture or to a
        // model.
        prep_job_reset();
        game_.console_name = "PLAYSTATION";
        game_.setup_offered = 1;
        game_.bios_change_needs_generate = 1;
        source_ = (dir_ / "src.bin").string();
        prepared_ = (dir_ / "prepared.cue").string();
        write_file(source_, "SRC");
        write_file(prepared_, "CUE");
    }

    // Runs after a failed assertion too. Without it, a worker held at the gate would wait forever.
    void TearDown() override { release_all(); }

    // Call it again after changing game_, as the toolchain and import tests do. An image path can
    // be given to start with a game already selected.
    std::unique_ptr<LauncherModel> init(const char* image = nullptr) {
        auto m = std::make_unique<LauncherModel>();
        launcher_model_init(m.get(), nullptr, &game_, image);
        return m;
    }

    // Lets exactly one held fake pass, now or later. The gate stays closed for the next one, so a
    // chained job can be stopped at each stage.
    void release() {
        std::lock_guard<std::mutex> hold(host().lock);
        ++host().releases;
        host().changed.notify_all();
    }

    // Opens the gate for good: the held fake goes on, and later ones do not stop until hold is set
    // again.
    void release_all() {
        std::lock_guard<std::mutex> hold(host().lock);
        host().hold = false;
        host().changed.notify_all();
    }

    // Polls like the frame loop until `done` holds or a loaded machine's bound passes.
    template <typename Done> bool poll_until(LauncherModel* m, Done done) {
        // The steady clock keeps the bound correct when the system time is changed during a test.
        const auto end = std::chrono::steady_clock::now() + kJobBound;
        // The condition is checked before the first poll, so a state that already holds returns
        // true without touching the model.
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            launcher_model_poll_prepare_disc(m);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // Returns at once if the start was refused, so callers also check the error or status text. In
    // a chain job_running stays 1 between the stages, which makes this wait for the last one.
    bool wait_job(LauncherModel* m) {
        return poll_until(m, [m] { return m->job_running == 0; });
    }

    TempDir dir_{"launcher-jobs"};
    RecompLauncherCGameInfo game_{};
    std::string source_;
    std::string prepared_;
};

TEST_F(LauncherJobs, DiscPreparationChainsIntoARebuildAndRelaunch) {
    game_.generate = fake_generate;
    game_.rebuild = fake_rebuild;
    game_.rebuild_after_prepare = 1;
    game_.relaunch_after_build = 1;
    // Set without the lock because no job has been started yet in this test.
    host().hold = true;
    host().out = prepared_;
    auto m = init();
    launcher_model_start_prepare_disc(m.get(), source_.c_str());
    EXPECT_EQ(m->job_running, 1);
    // Title and status are set by the start call itself, before the callback has reported anything
    // through a poll.
    EXPECT_STREQ(m->job_title, "");
    EXPECT_STREQ(m->job_status, "Preparing disc image\u2026");
    ASSERT_TRUE(
        poll_until(m.get(), [&] { return std::strcmp(m->job_status, "generate working") == 0; }));
    EXPECT_FLOAT_EQ(m->job_progress, 0.25f);
    // The worker is held at this point, so the second start surely meets a running job.
    launcher_model_start_rebuild(m.get());
    EXPECT_STREQ(m->job_status, "generate working") << "a start while a job runs does nothing";
    // No file is created at this path, so the model has to take it from the callback's answer.
    const std::string built = (dir_ / "build" / "rebuilt.sh").string();
    {
        std::lock_guard<std::mutex> hold(host().lock);
        host().out = prepared_;
    }
    release();
    ASSERT_TRUE(
        poll_until(m.get(), [&] { return std::strcmp(m->job_status, "rebuild working") == 0; }));
    // The first job is done, yet job_running is still 1: the rebuild follows without an idle
    // moment that the caller could mistake for the end.
    EXPECT_EQ(m->job_running, 1);
    // The prepared image replaces the source as the selected ROM before the rebuild is finished.
    EXPECT_STREQ(m->rom_path, prepared_.c_str());
    {
        std::lock_guard<std::mutex> hold(host().lock);
        // Seeing "rebuild working" proves that the generate fake has already copied its answer, so
        // out can now be changed for the rebuild alone.
        host().out = built;
    }
    release();
    ASSERT_TRUE(wait_job(m.get()));
    EXPECT_STREQ(m->job_status, "Build complete \u2014 restarting\u2026");
    EXPECT_EQ(m->launch_result, 3);
    EXPECT_STREQ(m->built_exe_path, built.c_str());
    EXPECT_EQ(m->media_prepared, 1);
    // -1 marks that no progress is known; the bar does not stay at the last reported 0.25.
    EXPECT_EQ(m->job_progress, -1.0f);
}

TEST_F(LauncherJobs, DiscConversionMovesTheBar) {
    // The conversion offered without a generator reports its progress like the other jobs.
    game_.disc_prepare = fake_disc_prepare;
    // Without the gate the job could finish between two polls, and its progress would never be
    // seen.
    host().hold = true;
    host().out = prepared_;
    auto m = init();
    launcher_model_start_prepare_disc(m.get(), source_.c_str());
    ASSERT_TRUE(poll_until(
        m.get(), [&] { return std::strcmp(m->job_status, "disc_prepare working") == 0; }));
    EXPECT_FLOAT_EQ(m->job_progress, 0.25f);
    release();
    ASSERT_TRUE(wait_job(m.get()));
    EXPECT_STREQ(m->rom_path, prepared_.c_str());
    EXPECT_STREQ(m->job_error, "");
}

TEST_F(LauncherJobs, DiscPreparationFailures) {
    struct Case {
        const char* out;
        int32_t result;
        const char* message;
        const char* want;
    };
    // In the first case the callback reports success but names no output, which still counts as a
    // failure and gets the default text. In the second the host's own message takes the place of
    // that default.
    const Case cases[] = {
        {"", 1, "", "Disc prepare failed."},
        {"", 0, "Disc verification failed (wrong dump).", "Disc verification failed (wrong dump)."},
    };
    game_.generate = fake_generate;
    for (const Case& c : cases) {
        host().out = c.out;
        host().result = c.result;
        host().message = c.message;
        auto m = init();
        launcher_model_start_prepare_disc(m.get(), source_.c_str());
        ASSERT_TRUE(wait_job(m.get()));
        EXPECT_STREQ(m->job_error, c.want);
        EXPECT_EQ(m->job_running, 0);
    }
    auto m = init();
    // With the slash the path is 601 characters long. It is refused before a job starts, so the
    // file does not have to exist.
    const std::string long_path = "/" + std::string(600, 'x');
    launcher_model_start_prepare_disc(m.get(), long_path.c_str());
    EXPECT_EQ(m->job_running, 0) << "a path that does not fit is refused";
}

TEST_F(LauncherJobs, MissingCallbacksAndSelections) {
    game_.rebuild = fake_rebuild;
    // The optimizer callback has the same signature as the rebuild, so one fake serves both. It is
    // not reached here, because no image is selected.
    game_.pgo_optimize = fake_rebuild;
    auto m = init();
    launcher_model_start_rebuild(m.get());
    EXPECT_STREQ(m->job_error, "Select a ROM before rebuilding.");
    launcher_model_request_pgo_optimize(m.get());
    // The confirmation opens even without a disc image; the missing image is only reported once
    // the user accepts.
    EXPECT_EQ(m->pgo_confirm_open, 1);
    launcher_model_pgo_confirm_accept(m.get());
    EXPECT_EQ(m->pgo_confirm_open, 0);
    EXPECT_STREQ(m->job_error, "Select a disc image before optimizing FMV.");
    launcher_model_request_fmv_timing_optimize(m.get());
    EXPECT_EQ(m->fmv_timing_confirm_open, 0) << "no FMV-timing callback";
}

TEST_F(LauncherJobs, ToolchainStep) {
    game_.toolchain_offered = 1;
    auto m = init();
    launcher_model_start_ensure_toolchain(m.get());
    EXPECT_STREQ(m->job_error, "Toolchain install is not available in this build.");
    game_.toolchain_ensure = fake_toolchain;
    // A new model is built because the game description has just gained its callback.
    m = init();
    // With the download off and no zip chosen there is no source for the tools, so the step can
    // neither advance nor start.
    m->toolchain_auto_download = 0;
    EXPECT_FALSE(launcher_model_can_advance_toolchain(m.get()));
    launcher_model_start_ensure_toolchain(m.get());
    EXPECT_STREQ(m->job_error,
                 "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
    m = init();
    launcher_model_start_ensure_toolchain(m.get());
    EXPECT_STREQ(m->job_title, "Installing build tools\u2026");
    EXPECT_STREQ(m->job_status, "Downloading portable cmake/clang\u2026");
    ASSERT_TRUE(wait_job(m.get()));
    EXPECT_STREQ(m->job_status, "Build tools ready \u2014 continue with BIOS and disc.");
    // Success moves the setup from the toolchain step to step 1 and records the tools as present.
    EXPECT_EQ(m->setup_step, 1);
    EXPECT_EQ(m->toolchain_present, 1);
    EXPECT_STREQ(m->job_title, "");
    // The tools are now present, so this start ends at once with a status text and needs no wait.
    launcher_model_start_ensure_toolchain(m.get());
    EXPECT_STREQ(m->job_status, "Using existing portable toolchain.");
}

TEST_F(LauncherJobs, BiosPreparationCommitsOrReverts) {
    game_.bios_selectable = 1;
    game_.bios_verify = fake_verify;
    game_.bios_prepare = fake_bios_prepare;
    const std::string old_bios = (dir_ / "old.bin").string();
    const std::string retail = (dir_ / "retail.bin").string();
    // Both outcomes run through the same steps: 1 must commit the new path and 0 must bring the
    // old one back.
    for (const int32_t result : {1, 0}) {
        host().result = result;
        host().message = result ? "" : "compile error";
        auto m = init();
        // The old path is set directly so that a failed preparation has something to return to. It
        // does not contain "retail", so the fake calls it usable.
        launcher_model_set_bios_path(m.get(), old_bios.c_str());
        // With the setup closed, the request below opens a confirmation and keeps the new path as
        // pending.
        m->setup_open = 0;
        launcher_model_request_bios_path(m.get(), retail.c_str());
        EXPECT_EQ(m->bios_confirm_open, 1);
        EXPECT_STREQ(m->bios_pending_path, retail.c_str());
        // Accepting starts the job, and only its result decides which path stays in the settings.
        launcher_model_bios_confirm_accept(m.get());
        EXPECT_STREQ(m->job_title, "Prepare this BIOS");
        EXPECT_STREQ(m->job_status, "Compiling your BIOS for this build\u2026");
        ASSERT_TRUE(wait_job(m.get()));
        if (result) {
            EXPECT_STREQ(m->settings.bios_path, retail.c_str());
            EXPECT_EQ(m->bios_uncommitted, 0);
            EXPECT_STREQ(m->job_status, "BIOS ready.");
        } else {
            EXPECT_STREQ(m->job_error, "compile error");
            EXPECT_STREQ(m->settings.bios_path, old_bios.c_str());
        }
    }
}

TEST_F(LauncherJobs, ContentImportAndItsLimits) {
    RecompLauncherCModProvider provider{};
    provider.import_resource = reinterpret_cast<const void*>(fake_import);
    // The model is given a pointer to a local object, so the provider is declared before the
    // models and outlives them.
    game_.mod_provider = &provider;
    auto m = init();
    // 1023 characters and the terminator fill 1024 bytes, the longest path accepted. The
    // 1024-character path below is one too long.
    const std::string fits(1023, 's');
    launcher_model_import_mod_resource(m.get(), "pkg", "feat", "pack", fits.c_str());
    // This path has a valid length, so the missing game image is the only reason for the refusal.
    EXPECT_STREQ(m->mod_notice, "Select your game image before importing content.");
    const std::string image = (dir_ / "game.cue").string();
    write_file(image, "CUE");
    m = init(image.c_str());
    const std::string too_long(1024, 's');
    launcher_model_import_mod_resource(m.get(), "pkg", "feat", "pack", too_long.c_str());
    EXPECT_STREQ(m->mod_notice, "The selected resource path is too long or invalid.");
    EXPECT_EQ(m->job_running, 0);
    launcher_model_import_mod_resource(m.get(), "pkg", "feat", "pack", fits.c_str());
    EXPECT_STREQ(m->job_title, "Importing game content");
    EXPECT_STREQ(m->job_status, "Checking your files and preparing content...");
    // The job already counts as running before the pending import is started by the next call, so
    // both calls are needed to complete it.
    EXPECT_EQ(m->job_running, 1);
    launcher_model_start_pending_mod_import(m.get());
    ASSERT_TRUE(wait_job(m.get()));
    EXPECT_STREQ(m->mod_notice, "Content imported. Changes apply on PLAY.");
    // The outcome moves to the mod notice and the job status is cleared.
    EXPECT_STREQ(m->job_status, "");
}

TEST_F(LauncherJobs, SpinnerWrapsAndOtherModelsWait) {
    game_.generate = fake_generate;
    host().hold = true;
    host().out = prepared_;
    auto m = init();
    auto other = init();
    launcher_model_start_prepare_disc(m.get(), source_.c_str());
    // One poll from 0.99 passes the end. The expected value is exactly 0, so the spinner restarts
    // and does not carry a remainder over.
    m->job_spinner = 0.99f;
    launcher_model_poll_prepare_disc(m.get());
    EXPECT_EQ(m->job_spinner, 0.0f);
    // Set by hand so that this model looks as if it were waiting for a job, although it started
    // none.
    other->job_running = 1;
    release_all();
    // Gives the released worker time to finish, so that a result is likely to be waiting when the
    // wrong model polls.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    launcher_model_poll_prepare_disc(other.get());
    EXPECT_EQ(other->job_running, 1) << "the result waits for its own model";
    // The owner still receives the result, which shows that the other model's poll did not consume
    // it.
    ASSERT_TRUE(wait_job(m.get()));
    EXPECT_STREQ(m->rom_path, prepared_.c_str());
}

} // namespace

// The mod commit job and the preparation over fake provider slots: progress reports, cancelling,
// the worker's results and exceptions, and when preparation asks the provider again. Workers are
// waited for with joins and condition variables, never with sleeps.
#include "screens/launcher_mod_job.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using rui::LauncherModCommitJob;
using rui::LauncherModPreparation;

// What the fake slots do; the slots' context points at it.
struct FakeCommit {
    // The fields above the mutex have no lock. Tests set them before a worker starts and read them
    // after it was joined, and that order is what keeps the two threads apart.
    int commit_result = 1;
    std::string error;
    int commits = 0;
    std::string committed_path;
    std::thread::id commit_thread;
    // Covers the ways a callback can throw: a standard exception with text, one with an empty
    // text, and something that is no std::exception at all.
    enum class Throw { none, text, empty, other } throws = Throw::none;
    int prepare_result = 1;
    int prepares = 0;
    bool prepare_throws = false;
    int token_calls = 0;
    int token_throws = 0; // how many calls still throw
    bool token_throws_other = false;
    // Handed back as it is and never read through. Tests use the addresses of local ints simply as
    // distinct values.
    void* token = nullptr;

    // A cooperative commit_with_progress: reports, says it started, then reports until told to
    // stop or cancelled.
    std::mutex lock;
    std::condition_variable changed;
    bool started = false;
    bool stop = false;
    bool saw_cancel = false;
};

FakeCommit& fake_of(void* context) {
    return *static_cast<FakeCommit*>(context);
}

void maybe_throw(FakeCommit::Throw kind) {
    if (kind == FakeCommit::Throw::text) throw std::runtime_error("disk full");
    if (kind == FakeCommit::Throw::empty) throw std::runtime_error("");
    // An int does not match a handler for std::exception, so the code under test needs a catch-all
    // to survive it.
    if (kind == FakeCommit::Throw::other) throw 7;
}

int fake_commit(void* context, const char* path) {
    FakeCommit& f = fake_of(context);
    ++f.commits;
    // Assigning a null pointer to a std::string is undefined, so the fake relies on its callers
    // turning a missing path into "". Path, count and thread are recorded before the throw, so a
    // commit that throws still counts.
    f.committed_path = path;
    f.commit_thread = std::this_thread::get_id();
    maybe_throw(f.throws);
    return f.commit_result;
}

const char* fake_error(void* context) {
    // The pointer leads into the fake's own string and stays valid only until a test changes
    // `error`.
    return fake_of(context).error.c_str();
}

int fake_prepare(void* context, const char*) {
    FakeCommit& f = fake_of(context);
    ++f.prepares;
    if (f.prepare_throws) throw std::runtime_error("plan unreadable");
    return f.prepare_result;
}

void* fake_token(void* context) {
    FakeCommit& f = fake_of(context);
    ++f.token_calls;
    // Counts down, so with token_throws at 1 the first call throws and the second returns the
    // token.
    if (f.token_throws > 0) {
        --f.token_throws;
        if (f.token_throws_other) throw 3;
        throw std::runtime_error("selections unreadable");
    }
    return f.token;
}

// Runs until a report returns 0 or a test sets `stop`. A test that uses this slot must cause one
// of the two before it joins, or the join never returns.
int fake_commit_with_progress(void* context, const char*, LauncherModProgressFn progress,
                              void* ctx) {
    FakeCommit& f = fake_of(context);
    // Reported before `started` is set, so a test woken by wait_started finds progress already
    // stored. Reports are made without holding the fake's lock, so it is never held together with
    // the job's progress lock.
    int going = progress(ctx, 0.5f, "Checking files");
    {
        std::lock_guard<std::mutex> hold(f.lock);
        f.started = true;
    }
    f.changed.notify_all();
    while (going) {
        {
            std::lock_guard<std::mutex> hold(f.lock);
            // Leaves `going` nonzero, so a requested stop returns success. A cancel ends the loop
            // with `going` at 0, which is returned as failure and noted in saw_cancel.
            if (f.stop) break;
        }
        going = progress(ctx, -1.0f, "Still checking");
        std::this_thread::yield();
    }
    std::lock_guard<std::mutex> hold(f.lock);
    f.saw_cancel = !going;
    return going;
}

void wait_started(FakeCommit& f) {
    std::unique_lock<std::mutex> hold(f.lock);
    // The predicate covers a worker that started before this wait began, as well as spurious
    // wake-ups.
    f.changed.wait(hold, [&] { return f.started; });
}

void let_finish(FakeCommit& f) {
    std::lock_guard<std::mutex> hold(f.lock);
    // No notification is needed, because the worker checks the flag on each round of its loop.
    f.stop = true;
}

template <typename Fn> LauncherModProviderSlot as_slot(Fn fn) {
    // The provider's slots share one generic function pointer type. Such a pointer may only be
    // called after it is cast back to the function's real type, so the fakes' signatures must
    // match what the launcher casts to.
    return reinterpret_cast<LauncherModProviderSlot>(fn);
}

// The frame loop's part once a worker finished: join, then idle.
void finish(LauncherModCommitJob& job) {
    job.start();
    // Joining comes before the checks: it makes the worker's plain fields, such as `succeeded` and
    // `error`, readable here without a lock.
    job.worker.join();
    EXPECT_TRUE(job.finished.load());
    // The worker doesn't clear this flag itself, and queue() refuses for as long as it is set.
    job.busy = false;
}

float progress_of(LauncherModCommitJob& job, std::string* text = nullptr) {
    // The worker may be reporting at this moment, so fraction and text are read under one lock and
    // belong to the same report.
    std::lock_guard<std::mutex> hold(job.progress_lock);
    if (text) *text = job.progress_text;
    return job.progress;
}

class ModJob : public ::testing::Test {
  protected:
    // This program's provider: commits synchronously, no background preparation.
    RecompLauncherCModProvider synchronous() {
        // Value initialisation leaves the slots not set below null and background_preparation at
        // 0.
        RecompLauncherCModProvider p{};
        p.context = &fake;
        p.commit = as_slot(fake_commit);
        p.error = as_slot(fake_error);
        return p;
    }
    // A provider that prepares in the background.
    RecompLauncherCModProvider background(bool with_preparation) {
        RecompLauncherCModProvider p = synchronous();
        p.background_preparation = 1;
        // Without these two slots the provider still works in the background but has no plan to
        // ask about, so a launch goes straight to queueing a commit.
        if (with_preparation) {
            p.prepare = as_slot(fake_prepare);
            p.preparation_token = as_slot(fake_token);
        }
        return p;
    }
    void run_worker(LauncherModCommitJob& job) {
        // An ASSERT in a helper returns only from the helper. If queueing fails, the calling test
        // is marked as failed but carries on.
        ASSERT_TRUE(job.queue(fake_commit, fake_error, &fake, "/games/disc.cue", nullptr));
        finish(job);
    }

    // Jobs are locals of the test bodies and are destroyed before the fixture, so the fake
    // outlives the workers that use it.
    FakeCommit fake;
};

TEST_F(ModJob, ReportStoresFractionAndText) {
    LauncherModCommitJob job;
    // Fractions from 0 to 1 are kept, both ends included. Anything outside, such as 1.5 or -0.5,
    // is stored as -1. The values are exact in binary, so comparing floats for equality is fine.
    const struct {
        float fraction;
        float stored;
    } cases[] = {{0.25f, 0.25f}, {0.0f, 0.0f}, {1.0f, 1.0f}, {1.5f, -1.0f}, {-0.5f, -1.0f}};
    for (const auto& c : cases) {
        EXPECT_EQ(LauncherModCommitJob::report(&job, c.fraction, "step"), 1);
        EXPECT_EQ(progress_of(job), c.stored) << c.fraction;
    }
    std::string text;
    LauncherModCommitJob::report(&job, 0.5f, nullptr);
    progress_of(job, &text);
    EXPECT_EQ(text, "");
    // The text is cut to the buffer size less one byte for the terminator.
    LauncherModCommitJob::report(&job, 0.5f, std::string(3000, 'a').c_str());
    progress_of(job, &text);
    EXPECT_EQ(text, std::string(rui::kModJobTextBytes - 1, 'a'));
    job.cancel = true;
    EXPECT_EQ(LauncherModCommitJob::report(&job, 0.75f, "late"), 0);
    // 0.5 comes from the report before the cancel; the late 0.75 was dropped.
    EXPECT_EQ(progress_of(job), 0.5f); // a cancelled job stores nothing more
}

TEST_F(ModJob, QueueRefusesWithoutCommitOrWhileBusy) {
    LauncherModCommitJob job;
    EXPECT_FALSE(job.queue(nullptr, fake_error, &fake, "/a", nullptr));
    EXPECT_FALSE(job.busy);
    // A null path is accepted and stored as "", which is also what the commit receives later.
    ASSERT_TRUE(job.queue(fake_commit, fake_error, &fake, nullptr, nullptr));
    EXPECT_TRUE(job.busy);
    EXPECT_TRUE(job.start_pending);
    EXPECT_EQ(job.commit_path, "");
    EXPECT_EQ(progress_of(job), -1.0f);
    // A refused request must leave the queued one untouched, including its path.
    EXPECT_FALSE(job.queue(fake_commit, fake_error, &fake, "/b", nullptr));
    EXPECT_EQ(job.commit_path, "");
    EXPECT_EQ(fake.commits, 0); // queueing starts nothing
    finish(job);
    EXPECT_EQ(fake.commits, 1);
    EXPECT_EQ(fake.committed_path, "");
}

TEST_F(ModJob, WorkerResults) {
    // Success needs a nonzero result and no exception. A failure takes its message from the error
    // slot or from the exception's text, and an empty text from either becomes the generic
    // sentence. A thrown non-standard value has a sentence of its own.
    const struct {
        int result;
        std::string error;
        FakeCommit::Throw throws;
        bool succeeded;
        std::string message;
    } cases[] = {
        {1, "", FakeCommit::Throw::none, true, ""},
        {0, "plugin missing", FakeCommit::Throw::none, false, "plugin missing"},
        {0, "", FakeCommit::Throw::none, false, "The mod operation failed."},
        {1, "", FakeCommit::Throw::text, false, "disk full"},
        {1, "", FakeCommit::Throw::empty, false, "The mod operation failed."},
        {1, "", FakeCommit::Throw::other, false, "The mod operation raised an exception."},
    };
    for (const auto& c : cases) {
        fake.commit_result = c.result;
        fake.error = c.error;
        fake.throws = c.throws;
        // A new job for each row, so a message cannot be left over from the row before.
        LauncherModCommitJob job;
        run_worker(job);
        EXPECT_EQ(job.succeeded, c.succeeded) << c.message;
        EXPECT_EQ(std::string(job.error), c.message);
        EXPECT_NE(fake.commit_thread, std::this_thread::get_id());
    }
    // Without an error slot a failure reads the generic text.
    fake.commit_result = 0;
    fake.throws = FakeCommit::Throw::none;
    LauncherModCommitJob job;
    ASSERT_TRUE(job.queue(fake_commit, nullptr, &fake, "/a", nullptr));
    finish(job);
    EXPECT_EQ(std::string(job.error), "The mod operation failed.");
}

TEST_F(ModJob, JobRunsAgainAfterItWasJoined) {
    LauncherModCommitJob job;
    fake.commit_result = 0;
    fake.error = "first";
    run_worker(job);
    EXPECT_FALSE(job.succeeded);
    fake.commit_result = 1;
    run_worker(job);
    EXPECT_TRUE(job.succeeded);
    // The error slot would still answer "first" here, so the empty text shows that a success
    // neither reads the slot nor keeps the old message.
    EXPECT_EQ(std::string(job.error), "");
    EXPECT_EQ(fake.commits, 2);
}

TEST_F(ModJob, StartingAgainJoinsAWorkerLeftUnjoined) {
    LauncherModCommitJob job;
    ASSERT_TRUE(job.queue(fake_commit, fake_error, &fake, "/a", nullptr));
    job.start();
    // Waits on the atomic flag instead of joining, which leaves the thread object joinable on
    // purpose.
    while (!job.finished.load())
        std::this_thread::yield();
    job.busy = false; // idle again, but the worker was never joined
    ASSERT_TRUE(job.queue(fake_commit, fake_error, &fake, "/b", nullptr));
    // Assigning a new thread to a std::thread that is still joinable terminates the program, so
    // start() has to join the old worker first.
    finish(job);
    EXPECT_EQ(fake.commits, 2);
    EXPECT_EQ(fake.committed_path, "/b");
}

TEST_F(ModJob, CancelStopsACooperativeCommit) {
    fake.error = "stopped by the player";
    LauncherModCommitJob job;
    ASSERT_TRUE(job.queue(fake_commit, fake_error, &fake, "/a", fake_commit_with_progress));
    job.start();
    // Waiting first makes sure the cancel meets a commit that is already running.
    wait_started(fake);
    job.cancel = true;
    job.worker.join();
    EXPECT_TRUE(job.finished.load());
    EXPECT_TRUE(fake.saw_cancel);
    EXPECT_FALSE(job.succeeded);
    // A cancelled commit ends like a failed one, with the provider's own text as the message.
    EXPECT_EQ(std::string(job.error), "stopped by the player");
    EXPECT_EQ(fake.commits, 0); // the progress slot replaces the plain commit
}

TEST_F(ModJob, ProgressReachesTheUiThread) {
    LauncherModCommitJob job;
    ASSERT_TRUE(job.queue(fake_commit, fake_error, &fake, "/a", fake_commit_with_progress));
    job.start();
    wait_started(fake);
    std::string text;
    const float seen = progress_of(job, &text);
    // The worker keeps reporting, so either of its two reports may be seen. What must not appear
    // is the fraction of one with the text of the other.
    EXPECT_TRUE((seen == 0.5f && text == "Checking files") ||
                (seen == -1.0f && text == "Still checking"))
        << seen << " " << text;
    let_finish(fake);
    job.worker.join();
    EXPECT_TRUE(job.succeeded);
    EXPECT_FALSE(fake.saw_cancel);
}

TEST_F(ModJob, DestroyingAPreparationCancelsAndWaits) {
    auto prep = std::make_unique<LauncherModPreparation>();
    // let_finish is not called in this test, so only a cancel from the destructor can end the
    // worker. Joining without cancelling would hang here.
    ASSERT_TRUE(prep->queue(fake_commit, fake_error, &fake, "/a", fake_commit_with_progress));
    prep->start();
    wait_started(fake);
    prep.reset(); // returns only once the worker saw the cancel and ended
    std::lock_guard<std::mutex> hold(fake.lock);
    EXPECT_TRUE(fake.saw_cancel);
}

TEST_F(ModJob, DestroyingAQueuedJobStartsNothing) {
    {
        // The inner block runs the destructor before the check. It must cope with a job that was
        // queued but has no worker thread yet.
        LauncherModPreparation prep;
        ASSERT_TRUE(prep.queue(fake_commit, fake_error, &fake, "/a", nullptr));
    }
    EXPECT_EQ(fake.commits, 0);
}

TEST_F(ModJob, SynchronousProviderCommitsOnTheCallingThread) {
    const RecompLauncherCModProvider p = synchronous();
    LauncherModPreparation prep;
    // For a synchronous provider nothing is prepared ahead; the whole commit is left to launch().
    EXPECT_EQ(prep.prepare_if_changed(&p, false, "/games/disc.cue"), rui::kModPrepareNothing);
    EXPECT_EQ(fake.commits, 0);
    EXPECT_EQ(prep.launch(&p, false, "/games/disc.cue"), rui::kModPrepareReady);
    EXPECT_EQ(fake.commit_thread, std::this_thread::get_id());
    EXPECT_EQ(fake.committed_path, "/games/disc.cue");
    EXPECT_FALSE(prep.busy);
    fake.commit_result = 0;
    fake.error = "trusted plugin is unavailable: psx.bezel";
    // The null image reaches the commit as "", as it does in a queued job.
    EXPECT_EQ(prep.launch(&p, false, nullptr), rui::kModPrepareFailed);
    EXPECT_EQ(fake.committed_path, "");
    EXPECT_EQ(std::string(prep.message), "trusted plugin is unavailable: psx.bezel");
    fake.error.clear();
    EXPECT_EQ(prep.launch(&p, false, "/a"), rui::kModPrepareFailed);
    EXPECT_EQ(std::string(prep.message), "The mod operation failed.");
    // A success clears the previous failure's text.
    fake.commit_result = 1;
    EXPECT_EQ(prep.launch(&p, false, "/a"), rui::kModPrepareReady);
    EXPECT_EQ(std::string(prep.message), "");
}

TEST_F(ModJob, NothingToCommit) {
    LauncherModPreparation prep;
    // Having no provider, or one without a commit slot, counts as ready, so PLAY is not held up by
    // mods.
    EXPECT_EQ(prep.launch(nullptr, false, "/a"), rui::kModPrepareReady);
    RecompLauncherCModProvider p = synchronous();
    p.commit = nullptr;
    EXPECT_EQ(prep.launch(&p, false, "/a"), rui::kModPrepareReady);
    EXPECT_EQ(prep.prepare_if_changed(nullptr, false, "/a"), rui::kModPrepareNothing);
}

TEST_F(ModJob, OverARunningGameTheCommitIsSynchronous) {
    const RecompLauncherCModProvider p = background(true);
    LauncherModPreparation prep;
    // The second argument says that a game is running. It overrides the provider's background
    // support: nothing is prepared ahead, and launch() commits at once without asking for a plan.
    EXPECT_EQ(prep.prepare_if_changed(&p, true, "/a"), rui::kModPrepareNothing);
    EXPECT_EQ(prep.launch(&p, true, "/a"), rui::kModPrepareReady);
    EXPECT_EQ(fake.commit_thread, std::this_thread::get_id());
    EXPECT_EQ(fake.prepares, 0);
}

TEST_F(ModJob, LaunchWhileBusyChangesNothing) {
    RecompLauncherCModProvider p = background(false);
    LauncherModPreparation prep;
    // The job is queued but not started, so it stays busy for the calls below without depending on
    // a worker's timing.
    ASSERT_EQ(prep.launch(&p, false, "/a"), rui::kModPrepareRunning);
    EXPECT_TRUE(prep.launch_after);
    // A marker that shows whether the refused calls write to the message.
    std::snprintf(prep.message, sizeof(prep.message), "kept");
    EXPECT_EQ(prep.launch(&p, false, "/b"), rui::kModPrepareRunning);
    EXPECT_EQ(prep.prepare_if_changed(&p, false, "/b"), rui::kModPrepareNothing);
    EXPECT_EQ(std::string(prep.message), "kept");
    EXPECT_EQ(prep.commit_path, "/a");
    EXPECT_TRUE(prep.start_pending);
    finish(prep);
    EXPECT_TRUE(prep.succeeded);
    EXPECT_EQ(fake.commits, 1);
}

TEST_F(ModJob, PreparedPlanIsAskedForOncePerChange) {
    const RecompLauncherCModProvider p = background(true);
    // Has the same slots and context as `p`; only its address differs. That alone must count as a
    // change of provider.
    const RecompLauncherCModProvider other = background(true);
    int token_a = 0, token_b = 0;
    fake.token = &token_a;
    LauncherModPreparation prep;
    EXPECT_EQ(prep.prepare_if_changed(&p, false, "/a"), rui::kModPrepareReady);
    EXPECT_EQ(prep.prepare_if_changed(&p, false, "/a"), rui::kModPrepareNothing);
    // An empty or null image asks for nothing.
    EXPECT_EQ(prep.prepare_if_changed(&p, false, ""), rui::kModPrepareNothing);
    EXPECT_EQ(prep.prepare_if_changed(&p, false, nullptr), rui::kModPrepareNothing);
    EXPECT_EQ(fake.prepares, 1);
    fake.token = &token_b; // the selections changed
    EXPECT_EQ(prep.prepare_if_changed(&p, false, "/a"), rui::kModPrepareReady);
    EXPECT_EQ(prep.prepare_if_changed(&p, false, "/b"), rui::kModPrepareReady);
    EXPECT_EQ(prep.prepare_if_changed(&other, false, "/b"), rui::kModPrepareReady);
    EXPECT_EQ(prep.prepare_if_changed(&other, false, "/b"), rui::kModPrepareNothing);
    // The four requests are the first one, the new token, the new image and the new provider.
    // Repeats with all three unchanged add none.
    EXPECT_EQ(fake.prepares, 4);
    EXPECT_EQ(fake.commits, 0);
}

TEST_F(ModJob, StalePlanQueuesACommit) {
    const RecompLauncherCModProvider p = background(true);
    // The prepare slot's answer picks the path: 1 means the plan is current, 0 that it is stale
    // and needs a commit, and other values such as 5 are failures.
    fake.prepare_result = 0;
    LauncherModPreparation prep;
    EXPECT_EQ(prep.prepare_if_changed(&p, false, "/a"), rui::kModPrepareRunning);
    // A commit queued by preparation alone must not start the game when it ends; only launch()
    // sets this flag.
    EXPECT_FALSE(prep.launch_after);
    finish(prep);
    EXPECT_TRUE(prep.succeeded);
    // PLAY with a stale plan queues a commit that then plays.
    int token = 0;
    fake.token = &token;
    EXPECT_EQ(prep.launch(&p, false, "/a"), rui::kModPrepareRunning);
    EXPECT_TRUE(prep.launch_after);
    finish(prep);
    EXPECT_EQ(fake.commits, 2);
    // PLAY with a current plan plays at once.
    fake.prepare_result = 1;
    EXPECT_EQ(prep.launch(&p, false, "/a"), rui::kModPrepareReady);
    EXPECT_EQ(fake.commits, 2);
}

TEST_F(ModJob, PrepareFailures) {
    const RecompLauncherCModProvider p = background(true);
    LauncherModPreparation prep;
    fake.prepare_result = 5;
    fake.error = "plan is damaged";
    EXPECT_EQ(prep.prepare_if_changed(&p, false, "/a"), rui::kModPrepareFailed);
    EXPECT_EQ(std::string(prep.message), "plan is damaged");
    // `failed` marks exceptions only, so it stays false although the call returned a failure and
    // set a message.
    EXPECT_FALSE(prep.failed); // a refusal, not an exception: asked again on the next change
    fake.prepare_throws = true;
    EXPECT_EQ(prep.launch(&p, false, "/a"), rui::kModPrepareFailed);
    EXPECT_EQ(std::string(prep.message), "plan unreadable");
    EXPECT_TRUE(prep.failed);
}

TEST_F(ModJob, TokenThatThrowsIsNotAskedAgainForTheSameImage) {
    const RecompLauncherCModProvider p = background(true);
    fake.token_throws = 1;
    LauncherModPreparation prep;
    EXPECT_EQ(prep.prepare_if_changed(&p, false, "/a"), rui::kModPrepareFailed);
    EXPECT_EQ(std::string(prep.message), "selections unreadable");
    EXPECT_TRUE(prep.failed);
    // The failed request is recorded with its image and a null token. That is why the next call
    // for "/a" returns before it reaches the token slot, and token_calls stays at 1.
    EXPECT_TRUE(prep.recorded);
    EXPECT_EQ(prep.prepared_token, nullptr);
    EXPECT_EQ(prep.prepare_if_changed(&p, false, "/a"), rui::kModPrepareNothing);
    EXPECT_EQ(fake.token_calls, 1);
    // The single scripted throw is used up, so this request gets its token and then a current
    // plan, and the success clears `failed`.
    EXPECT_EQ(prep.prepare_if_changed(&p, false, "/b"), rui::kModPrepareReady); // another image
    EXPECT_EQ(fake.token_calls, 2);
    EXPECT_FALSE(prep.failed);
}

TEST_F(ModJob, TokenThatThrowsSomethingElse) {
    const RecompLauncherCModProvider p = background(true);
    fake.token_throws = 1;
    fake.token_throws_other = true;
    LauncherModPreparation prep;
    EXPECT_EQ(prep.launch(&p, false, "/a"), rui::kModPrepareFailed);
    EXPECT_EQ(std::string(prep.message), "The mod preparation callback raised an exception.");
    EXPECT_TRUE(prep.failed);
    EXPECT_FALSE(prep.recorded); // PLAY does not record a failed request
    // The second token call no longer throws. Had the failure been held against the image, as
    // prepare_if_changed does, the player could not retry with PLAY.
    EXPECT_EQ(prep.launch(&p, false, "/a"), rui::kModPrepareReady); // PLAY always asks again
    EXPECT_EQ(fake.token_calls, 2);
}

TEST_F(ModJob, SynchronousCommitThatThrows) {
    const RecompLauncherCModProvider p = synchronous();
    LauncherModPreparation prep;
    fake.throws = FakeCommit::Throw::text;
    // This commit runs on the calling thread, so launch() itself must catch the exception and turn
    // it into a result and a message; otherwise it would leave through the caller.
    EXPECT_EQ(prep.launch(&p, false, "/a"), rui::kModPrepareFailed);
    EXPECT_EQ(std::string(prep.message), "disk full");
    fake.throws = FakeCommit::Throw::other;
    EXPECT_EQ(prep.launch(&p, false, "/a"), rui::kModPrepareFailed);
    // The messages match those of the worker in WorkerResults, so a failure reads the same
    // whichever thread the commit ran on.
    EXPECT_EQ(std::string(prep.message), "The mod operation raised an exception.");
}

} // namespace

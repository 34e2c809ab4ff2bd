// The launcher's mod commit before play: one commit at a time on a worker thread of its own, with
// its progress, result and failure text handed to the UI thread, and the memory of the last
// preparation request so that a provider that prepares in the background is asked again only when
// its selections, the provider or the game image changed. Exceptions never leave these classes.
#pragma once

#include "launcher/launcher_mod_provider.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

namespace rui {

inline constexpr size_t kModJobTextBytes = 1024;

// What prepare_if_changed, launch and request answer.
enum ModPrepareResult : int {
    kModPrepareNothing = 0, // nothing to do
    kModPrepareReady = 1,   // committed, or the prepared plan is current
    kModPrepareRunning = 2, // a job is queued or running
    kModPrepareFailed = 3,  // failed: the text is in `message`, else in `error`
};

// One commit on one worker. States: idle (`busy` clear), queued (`busy`, `start_pending`),
// running (worker attached), finished (`finished`), idle again once the UI thread joined the
// worker and cleared `busy`.
class LauncherModCommitJob {
  public:
    LauncherModCommitJob() = default;
    LauncherModCommitJob(const LauncherModCommitJob&) = delete;
    LauncherModCommitJob& operator=(const LauncherModCommitJob&) = delete;
    // Asks a cooperative provider to stop and waits for a running worker.
    ~LauncherModCommitJob();

    // Prepares a commit of `image_path` (null: empty) without starting it; false when `commit` is
    // null, a job is busy, or the path cannot be copied.
    bool queue(LauncherModCommitFn commit, LauncherModErrorFn error_fn, void* user_data,
               const char* image_path, LauncherModCommitWithProgressFn commit_with_progress);
    // Starts the worker of a queued job; a thread that cannot be made finishes the job failed.
    void start();
    // The progress callback handed to `commit_with_progress` (worker thread): 0 once cancelled.
    // A fraction outside 0..1 is stored as -1 (unknown).
    static int report(void* job, float fraction, const char* text);

    std::thread worker;
    std::atomic<bool> finished{false};
    std::atomic<bool> cancel{false};
    std::mutex progress_lock;
    float progress = -1.0f;
    char progress_text[kModJobTextBytes] = {};
    bool busy = false;
    bool start_pending = false;
    bool succeeded = false;
    LauncherModCommitFn commit = nullptr;
    LauncherModCommitWithProgressFn commit_with_progress = nullptr;
    LauncherModErrorFn error_fn = nullptr;
    void* user_data = nullptr;
    std::string commit_path;
    char error[kModJobTextBytes] = {};

  private:
    void run();
};

// The commit job with the last preparation request: provider, image path and selection token.
class LauncherModPreparation : public LauncherModCommitJob {
  public:
    // Asks the provider whether its prepared plan is current and queues a commit when not.
    int request(const RecompLauncherCModProvider* provider, const char* image_path,
                bool launch_after);
    // While the player browses: prepares again when the provider, the path or the provider's
    // selection token changed. Nothing for a provider without background preparation.
    int prepare_if_changed(const RecompLauncherCModProvider* provider, bool opened_in_game,
                           const char* image_path);
    // PLAY: commits on this thread for a provider without background preparation (or over a
    // running game), else queues or reuses the prepared plan.
    int launch(const RecompLauncherCModProvider* provider, bool opened_in_game,
               const char* image_path);

    const RecompLauncherCModProvider* prepared_provider = nullptr;
    std::string prepared_path;
    void* prepared_token = nullptr;
    bool recorded = false;
    bool launch_after = false;
    bool failed = false;
    char message[kModJobTextBytes] = {};
    bool close_requested = false;

  private:
    // The provider's selection token; false with `message` and `failed` set when it threw.
    bool token_of(const RecompLauncherCModProvider* provider, void** token);
    // Records the request; false with `message` and `failed` set when the path cannot be copied.
    bool record(const RecompLauncherCModProvider* provider, const char* image_path, void* token);
    // Queues the provider's commit of the image: running, or failed when refused.
    int queue_commit(const RecompLauncherCModProvider* provider, const char* image_path);
};

} // namespace rui

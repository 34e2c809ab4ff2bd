/*
 * Runs a provider's commit on a worker thread and decides whether one is needed at all. A request
 * first asks the provider about its prepared plan; if that is not current, queue() fills in the
 * job, start() launches the worker, and run() stores the result before raising `finished`. The
 * progress fields are shared under `progress_lock`, while the result and error text rely on the
 * order around `finished`. Nothing here clears `busy`: the UI thread must join the worker and
 * clear it before another job can be queued.
 */
#include "screens/launcher_mod_job.h"

#include "screens/launcher_mod_slots.h"

#include <cstdio>
#include <exception>

namespace rui {

namespace {

constexpr const char* kGenericFailure = "The mod operation failed.";
constexpr const char* kWorkerException = "The mod operation raised an exception.";
constexpr const char* kCallbackException = "The mod preparation callback raised an exception.";

// Taking the array by reference keeps `sizeof` at 1024, so longer text is cut to 1023 bytes plus
// the terminator. Null gives an empty text.
void copy_text(char (&out)[kModJobTextBytes], const char* text) {
    std::snprintf(out, sizeof(out), "%s", text ? text : "");
}

// An exception's own text, or the generic failure when it carries none.
void copy_exception(char (&out)[kModJobTextBytes], const std::exception& e) {
    const char* what = e.what();
    copy_text(out, what && what[0] ? what : kGenericFailure);
}

// The provider's failure text, or the generic one.
void copy_provider_error(char (&out)[kModJobTextBytes], LauncherModErrorFn error_fn,
                         void* user_data) {
    // run() gets here on the worker, request() and launch() on their caller's thread, so the
    // provider's error function has to work on both.
    const char* text = error_fn ? error_fn(user_data) : nullptr;
    copy_text(out, text && text[0] ? text : kGenericFailure);
}

bool offers_preparation(const RecompLauncherCModProvider* p) {
    return p->prepare && p->preparation_token;
}

} // namespace

LauncherModCommitJob::~LauncherModCommitJob() {
    // Cancelling reaches the provider only through report()'s return value. A plain commit cannot
    // hear it, so the join below waits until that commit ends by itself.
    if (commit_with_progress) cancel.store(true, std::memory_order_release);
    // Destroying a std::thread that is still joinable ends the process.
    if (worker.joinable()) worker.join();
}

bool LauncherModCommitJob::queue(LauncherModCommitFn commit_fn, LauncherModErrorFn error_slot,
                                 void* user, const char* image_path,
                                 LauncherModCommitWithProgressFn with_progress) {
    // `busy` stays set after the worker finishes, so a result not yet collected cannot be
    // overwritten.
    if (!commit_fn || busy) return false;
    try {
        // Copied before the other job fields change, so a failed allocation leaves the job idle.
        // The worker reads this copy later, when the caller's pointer may be gone.
        commit_path = image_path ? image_path : "";
    } catch (const std::exception& e) {
        copy_exception(error, e);
        return false;
    }
    commit = commit_fn;
    commit_with_progress = with_progress;
    error_fn = error_slot;
    user_data = user;
    cancel.store(false, std::memory_order_release);
    {
        std::lock_guard<std::mutex> hold(progress_lock);
        progress = -1.0f;
        progress_text[0] = '\0';
    }
    error[0] = '\0';
    succeeded = false;
    finished.store(false, std::memory_order_release);
    busy = true;
    // No thread exists yet; the job waits until start() is called.
    start_pending = true;
    return true;
}

void LauncherModCommitJob::start() {
    // Makes extra calls harmless: each queued job is started at most once.
    if (!start_pending) return;
    start_pending = false;
    // Replacing a thread object that was never joined would end the process.
    if (worker.joinable()) worker.join();
    try {
        worker = std::thread([this] { run(); });
    } catch (const std::exception& e) {
        copy_exception(error, e);
        succeeded = false;
        // `busy` stays set, so this failure is collected like a worker's. `worker` holds no thread
        // in this case, so test joinable() before joining.
        finished.store(true, std::memory_order_release);
    }
}

void LauncherModCommitJob::run() {
    // An exception that left the thread function would end the process, so both handlers are
    // needed.
    try {
        const int result = commit_with_progress
                               ? commit_with_progress(user_data, commit_path.c_str(),
                                                      &LauncherModCommitJob::report, this)
                               : commit(user_data, commit_path.c_str());
        succeeded = result != 0;
        if (!succeeded) copy_provider_error(error, error_fn, user_data);
    } catch (const std::exception& e) {
        succeeded = false;
        copy_exception(error, e);
    } catch (...) {
        succeeded = false;
        copy_text(error, kWorkerException);
    }
    // Must stay the last step: the release store lets a thread that reads `finished` with acquire
    // see the complete `succeeded` and `error`.
    finished.store(true, std::memory_order_release);
}

int LauncherModCommitJob::report(void* job, float fraction, const char* text) {
    auto* self = static_cast<LauncherModCommitJob*>(job);
    if (self->cancel.load(std::memory_order_acquire)) return 0;
    std::lock_guard<std::mutex> hold(self->progress_lock);
    // 0.25 is kept and 1.5 becomes -1; NaN fails both comparisons and becomes -1 too.
    self->progress = fraction >= 0.0f && fraction <= 1.0f ? fraction : -1.0f;
    copy_text(self->progress_text, text);
    // Checked again because the cancel may have arrived while this call waited for the lock.
    return self->cancel.load(std::memory_order_acquire) ? 0 : 1;
}

bool LauncherModPreparation::token_of(const RecompLauncherCModProvider* provider, void** token) {
    try {
        *token =
            mod_slot<LauncherModPrepareTokenFn>(provider->preparation_token)(provider->context);
        return true;
    } catch (const std::exception& e) {
        copy_exception(message, e);
    } catch (...) {
        copy_text(message, kCallbackException);
    }
    failed = true;
    return false;
}

bool LauncherModPreparation::record(const RecompLauncherCModProvider* provider,
                                    const char* image_path, void* token) {
    try {
        // The one step that can throw comes first, so a failure leaves the previous record whole.
        prepared_path = image_path ? image_path : "";
    } catch (const std::exception& e) {
        copy_exception(message, e);
        failed = true;
        return false;
    }
    prepared_provider = provider;
    prepared_token = token;
    recorded = true;
    return true;
}

int LauncherModPreparation::request(const RecompLauncherCModProvider* provider,
                                    const char* image_path, bool launch) {
    // Old text here would hide a queue failure, whose reason goes to `error`.
    message[0] = '\0';
    int prepared = 0;
    try {
        prepared = mod_slot<LauncherModPrepareFn>(provider->prepare)(provider->context, image_path);
    } catch (const std::exception& e) {
        copy_exception(message, e);
        failed = true;
        return kModPrepareFailed;
    } catch (...) {
        copy_text(message, kCallbackException);
        failed = true;
        return kModPrepareFailed;
    }
    // The provider answers 1 for a current plan and 0 for one that needs a commit; any other value
    // is a failure.
    if (prepared == 1) return kModPrepareReady;
    if (prepared != 0) {
        copy_provider_error(message, mod_slot<LauncherModErrorFn>(provider->error),
                            provider->context);
        return kModPrepareFailed;
    }
    // Background preparation and PLAY run the same job; this flag tells them apart.
    launch_after = launch;
    return queue_commit(provider, image_path);
}

int LauncherModPreparation::queue_commit(const RecompLauncherCModProvider* provider,
                                         const char* image_path) {
    return queue(mod_slot<LauncherModCommitFn>(provider->commit),
                 mod_slot<LauncherModErrorFn>(provider->error), provider->context, image_path,
                 mod_slot<LauncherModCommitWithProgressFn>(provider->commit_with_progress))
               ? kModPrepareRunning
               : kModPrepareFailed;
}

int LauncherModPreparation::prepare_if_changed(const RecompLauncherCModProvider* provider,
                                               bool opened_in_game, const char* image_path) {
    if (!provider || opened_in_game || busy || !provider->background_preparation ||
        !provider->commit || !offers_preparation(provider) || !image_path || !image_path[0])
        return kModPrepareNothing;
    const bool same_request =
        recorded && prepared_provider == provider && prepared_path == image_path;
    // Keeps a callback that threw from being called again on every poll for the same provider and
    // path. launch() clears `failed`.
    if (failed && same_request) return kModPrepareNothing;
    void* token = nullptr;
    if (!token_of(provider, &token)) {
        // Records the failed request too; otherwise `same_request` would stay false and the test
        // above could not hold back the next call.
        record(provider, image_path, nullptr);
        return kModPrepareFailed;
    }
    // Tokens are only compared as pointer values, never followed, so changed selections must yield
    // a different value.
    if (same_request && prepared_token == token) return kModPrepareNothing;
    if (!record(provider, image_path, token)) return kModPrepareFailed;
    failed = false;
    return request(provider, image_path, false);
}

int LauncherModPreparation::launch(const RecompLauncherCModProvider* provider, bool opened_in_game,
                                   const char* image_path) {
    if (busy) return kModPrepareRunning;
    failed = false;
    message[0] = '\0';
    // Without a commit function there is nothing to wait for, so play can begin.
    if (!provider || !provider->commit) return kModPrepareReady;
    const auto commit_fn = mod_slot<LauncherModCommitFn>(provider->commit);
    if (opened_in_game || !provider->background_preparation) {
        int committed = 0;
        try {
            // Blocks the calling thread until the commit returns; its failure text goes to
            // `message`, not to `error` as with the worker.
            committed = commit_fn(provider->context, image_path ? image_path : "");
        } catch (const std::exception& e) {
            copy_exception(message, e);
            return kModPrepareFailed;
        } catch (...) {
            copy_text(message, kWorkerException);
            return kModPrepareFailed;
        }
        if (committed) return kModPrepareReady;
        copy_provider_error(message, mod_slot<LauncherModErrorFn>(provider->error),
                            provider->context);
        return kModPrepareFailed;
    }
    // Without both callbacks there is no way to learn whether a plan is current, so each PLAY that
    // gets here queues a commit.
    if (!offers_preparation(provider)) {
        launch_after = true;
        return queue_commit(provider, image_path);
    }
    void* token = nullptr;
    // The new token is not compared with the recorded one: PLAY asks the provider even when
    // nothing changed, and the record keeps later polls from repeating the request.
    if (!token_of(provider, &token) || !record(provider, image_path, token))
        return kModPrepareFailed;
    failed = false;
    return request(provider, image_path, true);
}

} // namespace rui

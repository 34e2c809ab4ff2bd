/*
 * Carries each long operation from its start call to the moment its result is applied to the
 * model. A start function checks its preconditions, then begin_job fills the one shared record and
 * the model's busy fields, and launch_worker runs prep_thread_main, which picks the host callback
 * by job kind. The worker reports through the record under g_prep_lock and sets `done` last.
 * launcher_model_poll_prepare_disc has to be called repeatedly: it moves progress to the model,
 * copies the finished result out and passes it to the matching finish function. Finish functions
 * also settle a provisional BIOS switch, committing or reverting it.
 */
#include "launcher/launcher_jobs.h"

#include "launcher/launcher_bios.h"
#include "launcher/launcher_identify.h"
#include "launcher/launcher_mod_provider.h"
#include "launcher/launcher_text.h"
#include "platform/platform_thread.h"

#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// Added once per poll, so the spinner wraps after about 50 polls whatever the job's real progress.
constexpr float kSpinnerStep = 0.02f;
constexpr const char* kWorkerName = "launcher-prep";
constexpr const char* kThreadFailed = "Failed to start prepare thread.";
constexpr const char* kOk = "ok";
constexpr int32_t kRelaunch = 3;

using ImportResourceFn = int32_t (*)(void* user, const char* package_id, const char* feature_id,
                                     const char* resource_id, const char* source_path,
                                     const char* game_path, PrepProgressFn progress,
                                     void* progress_user, char* message, size_t message_cap);

// The texts of the build kinds (rebuild, PGO, FMV timing).
struct BuildTexts {
    // Shown on success when the model supplies no exit text of its own.
    const char* done;
    // Replaces the success text, even one the model supplied, when a relaunch follows.
    const char* restarting;
    // Shown when the callback failed without leaving a message.
    const char* failed;
};
constexpr BuildTexts kRebuildTexts{"Build complete.", "Build complete \u2014 restarting\u2026",
                                   "Rebuild failed."};
constexpr BuildTexts kPgoTexts{"FMV optimize complete.",
                               "FMV optimize complete \u2014 restarting\u2026",
                               "FMV optimize failed."};
constexpr BuildTexts kFmvTimingTexts{"FMV timing applied.",
                                     "FMV timing applied \u2014 restarting\u2026",
                                     "FMV timing apply failed."};

// Ownership moves in turns: the UI thread fills the record before the worker exists, the worker
// then writes the result fields without the lock, and the poll reads those only after seeing
// `done` under the lock. The progress fields are written during the run, so both sides touch them
// under the lock.
PrepJob g_prep_job;

// Never destroyed: a worker still inside a host callback at exit never meets a dead lock.
std::mutex& g_prep_lock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

const char* text_or(const char* text, const char* fallback) {
    return lm_given(text) ? text : fallback;
}

const RecompLauncherCModProvider* provider_of(const void* mod_provider) {
    return static_cast<const RecompLauncherCModProvider*>(mod_provider);
}

// Null covers both a missing provider and one without an import function. The cast bypasses type
// checking, so ImportResourceFn has to keep matching the signature the host really implements.
ImportResourceFn import_fn(const void* mod_provider) {
    const RecompLauncherCModProvider* provider = provider_of(mod_provider);
    return provider ? reinterpret_cast<ImportResourceFn>(provider->import_resource) : nullptr;
}

// Steps 1 and 2 of every start: the cleared record for `kind` on `path` and the busy texts.
void begin_job(LauncherModel* m, PrepJobKind kind, const char* path, const char* title,
               const char* status) {
    // Skips the leading `model` pointer, which relies on it staying the first member and on
    // PrepJob staying plain data. Clearing `done` matters most: a value left from the previous job
    // would make the next poll apply a result that does not exist yet.
    std::memset(reinterpret_cast<char*>(&g_prep_job) + sizeof(g_prep_job.model), 0,
                sizeof(g_prep_job) - sizeof(g_prep_job.model));
    g_prep_job.model = m;
    g_prep_job.progress = -1.0f;
    g_prep_job.kind = kind;
    lm_copy_text(g_prep_job.path, sizeof(g_prep_job.path), path);
    // Initialised by position, so the order must follow PrepCallbacks. The rebuild, PGO and FMV
    // timing members share one type, and swapping them would still compile.
    g_prep_job.callbacks =
        PrepCallbacks{m->generate,     m->disc_prepare,        m->rebuild,
                      m->pgo_optimize, m->fmv_timing_optimize, m->toolchain_ensure,
                      m->bios_prepare, m->mod_provider};
    m->job_running = 1;
    m->job_spinner = 0.0f;
    m->job_progress = -1.0f;
    m->job_error[0] = '\0';
    lm_copy_text(m->job_title, sizeof(m->job_title), title);
    lm_copy_text(m->job_status, sizeof(m->job_status), status);
}

// The record must be complete before this call, because the worker may read it at once. The thread
// is detached, so nothing joins it and its end is learned only from `done`. The std::thread
// constructor throws std::system_error when no thread can be created, which becomes false here.
bool launch_worker() {
    try {
        std::thread([] {
            platform_thread_set_name(kWorkerName);
            prep_thread_main(&g_prep_job);
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

void start_job(LauncherModel* m, PrepJobKind kind, const char* path, const char* title,
               const char* status) {
    begin_job(m, kind, path, title, status);
    if (launch_worker()) return;
    // No worker will ever set `done`, so the busy flag is taken back here; otherwise the model
    // would stay busy and later starts would be refused. The error is written after begin_job,
    // which empties job_error.
    m->job_running = 0;
    lm_copy_text(m->job_error, sizeof(m->job_error), kThreadFailed);
    m->job_status[0] = '\0';
}

// Runs on the worker and reads only the record. A missing callback counts as a failure (0), with a
// message where one is given, and the finish function shows that message or its own fallback.
int32_t run_callback(PrepJob* job) {
    const PrepCallbacks* m = &job->callbacks;
    char* out = job->out_path;
    char* msg = job->message;
    const size_t out_cap = sizeof(job->out_path);
    const size_t msg_cap = sizeof(job->message);
    LauncherRebuildFn build = nullptr;
    switch (job->kind) {
    case kPrepJobDiscPrepare:
        // The generate callback wins when the host supplies both.
        if (m->generate)
            return m->generate(job->path, out, out_cap, msg, msg_cap, prep_progress_cb, job);
        if (m->disc_prepare)
            return m->disc_prepare(job->path, out, out_cap, msg, msg_cap, prep_progress_cb, job);
        lm_copy_text(msg, msg_cap, "No prepare callback.");
        return 0;
    // The three build kinds take the same arguments, so they only select a function here and share
    // the call after the switch.
    case kPrepJobRebuild:
        build = m->rebuild;
        break;
    case kPrepJobPgoOptimize:
        build = m->pgo_optimize;
        break;
    case kPrepJobFmvTiming:
        build = m->fmv_timing_optimize;
        break;
    case kPrepJobToolchain:
        if (!m->toolchain_ensure) {
            lm_copy_text(msg, msg_cap, "No toolchain ensure callback.");
            return 0;
        }
        // An empty zip path becomes null; it is filled only for mode 0, the install from a zip.
        return m->toolchain_ensure(job->toolchain_mode,
                                   job->toolchain_zip[0] ? job->toolchain_zip : nullptr, msg,
                                   msg_cap, prep_progress_cb, job);
    case kPrepJobBiosPrepare:
        if (!m->bios_prepare) {
            lm_copy_text(msg, msg_cap, "No BIOS prepare callback.");
            return 0;
        }
        return m->bios_prepare(job->path, msg, msg_cap, prep_progress_cb, job);
    case kPrepJobModResourceImport: {
        const ImportResourceFn import = import_fn(m->mod_provider);
        if (!import) return 0;
        return import(provider_of(m->mod_provider)->context, job->package_id, job->feature_id,
                      job->resource_id, job->source_path, job->path, prep_progress_cb, job, msg,
                      msg_cap);
    }
    default:
        return 0;
    }
    if (build) return build(job->path, out, out_cap, msg, msg_cap, prep_progress_cb, job);
    // Indexed by PrepJobKind, so the order must follow the enum. Only kinds 1, 3 and 4 get this
    // far; the blanks at 0 and 2 stand for the disc and toolchain jobs, which return inside the
    // switch.
    static constexpr const char* kMissing[] = {"", "No rebuild callback.", "",
                                               "No PGO optimize callback.",
                                               "No FMV timing optimize callback."};
    lm_copy_text(msg, msg_cap, kMissing[job->kind]);
    return 0;
}

// Makes a provisional BIOS switch final by dropping the path it could go back to. After this
// lm_bios_revert_uncommitted does nothing, so a later failed job cannot undo the switch.
void commit_bios_change(LauncherModel* m) {
    if (!m->bios_uncommitted) return;
    m->bios_uncommitted = 0;
    m->bios_previous_path[0] = m->bios_pending_path[0] = '\0';
    lm_persist_setup_sidecars(m);
}

// Brings the user back to the setup screen when the job belonged to setup. The regeneration flag
// is used up here, so it affects one job, while setup_generates stays as it is.
void setup_tail(LauncherModel* m) {
    if (m->bios_regen_from_setup || m->setup_generates) {
        m->setup_open = 1;
        m->setup_step = 1;
    }
    m->bios_regen_from_setup = 0;
}

void fail_with(LauncherModel* m, const char* message, const char* fallback) {
    m->job_status[0] = '\0';
    lm_copy_text(m->job_error, sizeof(m->job_error), text_or(message, fallback));
}

void finish_toolchain(LauncherModel* m, bool ok, const char* message) {
    m->job_title[0] = '\0';
    if (!ok) {
        fail_with(m, message, "Toolchain install failed.");
        return;
    }
    // A failed install returns before this point, leaving the presence, update and step fields as
    // they were. On success, present with no update pending is the state in which
    // launcher_model_can_advance_toolchain answers true.
    m->toolchain_present = 1;
    m->toolchain_update_available = m->toolchain_update_skipped = 0;
    m->setup_step = 1;
    m->job_error[0] = '\0';
    lm_copy_text(m->job_status, sizeof(m->job_status),
                 "Build tools ready \u2014 continue with BIOS and disc.");
}

// Either outcome settles the BIOS switch: success commits it, failure restores the previous path.
// Setup is reopened in both cases, unlike after a build, where only a failure does so.
void finish_bios(LauncherModel* m, bool ok, const char* message) {
    m->job_title[0] = '\0';
    if (ok) {
        commit_bios_change(m);
        launcher_model_refresh_bios_status(m);
        m->job_error[0] = '\0';
        lm_copy_text(m->job_status, sizeof(m->job_status),
                     text_or(m->bios_prepare_done_text, "BIOS ready."));
    } else {
        lm_bios_revert_uncommitted(m);
        fail_with(m, message, "BIOS prepare failed.");
    }
    setup_tail(m);
}

// The outcome goes to mod_notice instead of job_error or job_status. Any non-zero result counts as
// success.
void finish_import(LauncherModel* m, int32_t result, const char* message) {
    m->job_title[0] = m->job_status[0] = '\0';
    const char* notice = result ? "Content imported. Changes apply on PLAY."
                                : text_or(message, "Content import failed; previous selection "
                                                   "retained.");
    lm_copy_text(m->mod_notice, sizeof(m->mod_notice), notice);
}

// `ok` already includes a non-empty output path. Any kind other than rebuild or PGO gets the FMV
// timing texts, so a new build kind needs its own branch in both selections.
void finish_build(LauncherModel* m, int32_t kind, bool ok, const char* out, const char* message) {
    const BuildTexts& texts = kind == kPrepJobRebuild       ? kRebuildTexts
                              : kind == kPrepJobPgoOptimize ? kPgoTexts
                                                            : kFmvTimingTexts;
    if (!ok) {
        // The new BIOS was only provisional until a build succeeded with it, so the old path comes
        // back before setup is reopened.
        lm_bios_revert_uncommitted(m);
        fail_with(m, message, texts.failed);
        setup_tail(m);
        return;
    }
    const char* done_text = kind == kPrepJobRebuild       ? m->rebuild_exit_text
                            : kind == kPrepJobPgoOptimize ? m->pgo_exit_text
                                                          : m->fmv_timing_exit_text;
    lm_copy_text(m->built_exe_path, sizeof(m->built_exe_path), out);
    commit_bios_change(m);
    m->bios_regen_from_setup = 0;
    // commit_bios_change saves only when a switch was pending; this call makes a save happen after
    // every successful build.
    lm_persist_setup_sidecars(m);
    m->media_prepared = 1;
    lm_copy_text(m->job_status, sizeof(m->job_status), text_or(done_text, texts.done));
    m->job_error[0] = '\0';
    if (m->relaunch_after_build) {
        lm_copy_text(m->job_status, sizeof(m->job_status), texts.restarting);
        m->launch_result = kRelaunch;
    }
}

void finish_disc(LauncherModel* m, bool ok, const char* out, const char* message) {
    if (!ok) {
        lm_bios_revert_uncommitted(m);
        fail_with(m, message, "Disc prepare failed.");
        setup_tail(m);
        return;
    }
    // The prepared output becomes the selected image before the rebuild below, which takes its
    // input from rom_path.
    launcher_model_set_rom(m, out);
    m->job_error[0] = '\0';
    // Chains straight into a rebuild. The BIOS switch and the regeneration flag are left untouched
    // on this path, so the rebuild's own finish commits or reverts the switch and can still reopen
    // setup.
    if (m->rebuild_after_prepare && m->rebuild) {
        launcher_model_begin_rebuild_locked(m);
        return;
    }
    commit_bios_change(m);
    m->bios_regen_from_setup = 0;
    m->media_prepared = 1;
    lm_copy_text(m->job_status, sizeof(m->job_status),
                 text_or(m->generate_done_text, "Disc ready."));
}

bool image_selected(const LauncherModel* m) {
    return m->rom_set && m->rom_path[0];
}

// Accepting one of the two FMV rebuilds: kind `kind` on the image, or `no_image` without one.
void accept_fmv_job(LauncherModel* m, PrepJobKind kind, const char* title, const char* busy,
                    const char* no_image) {
    if (!image_selected(m)) {
        lm_copy_text(m->job_error, sizeof(m->job_error), no_image);
        return;
    }
    start_job(m, kind, m->rom_path, title, busy);
}

// Strictly less, to leave room for the terminator: 95 characters fit the 96-byte field, 96 are
// refused.
bool id_fits(const char* id) {
    return std::strlen(id) < kPrepIdBytes;
}

} // namespace

// Needs one of the two disc callbacks and an idle model; otherwise the call returns without
// setting an error.
void launcher_model_start_prepare_disc(LauncherModel* m, const char* path) {
    if (!m || m->job_running || !lm_given(path) || !(m->generate || m->disc_prepare)) return;
    // A path that does not fit would prepare another file: refused whole.
    if (std::strlen(path) >= kLauncherPathBytes) return;
    if (!m->rom_path[0] || std::strcmp(m->rom_path, path) != 0) launcher_model_set_rom(m, path);
    lm_persist_setup_sidecars(m);
    start_job(m, kPrepJobDiscPrepare, path, "",
              text_or(m->generate_busy_text, "Preparing disc image\u2026"));
}

void launcher_model_start_rebuild(LauncherModel* m) {
    if (!m || m->job_running || !m->rebuild) return;
    if (!image_selected(m)) {
        lm_copy_text(m->job_error, sizeof(m->job_error), "Select a ROM before rebuilding.");
        return;
    }
    m->job_title[0] = '\0';
    launcher_model_begin_rebuild_locked(m);
}

// Checks neither the busy flag, the rebuild callback nor the image, so callers must have done so.
// It is shared by launcher_model_start_rebuild and by finish_disc, which calls it from inside the
// poll; neither holds g_prep_lock at that point.
void launcher_model_begin_rebuild_locked(LauncherModel* m) {
    if (!m) return;
    start_job(m, kPrepJobRebuild, m->rom_path, "",
              text_or(m->rebuild_busy_text, "Building game\u2026"));
}

// Only opens the confirmation; the job starts when launcher_model_pgo_confirm_accept is called.
void launcher_model_request_pgo_optimize(LauncherModel* m) {
    if (m && !m->job_running && m->pgo_optimize) m->pgo_confirm_open = 1;
}

void launcher_model_pgo_confirm_cancel(LauncherModel* m) {
    if (m) m->pgo_confirm_open = 0;
}

// Repeats the request's checks because the state can change while the confirmation is open. If
// they fail, the confirmation stays open; if only the image is missing, it closes and job_error
// says so.
void launcher_model_pgo_confirm_accept(LauncherModel* m) {
    if (!m || m->job_running || !m->pgo_optimize) return;
    m->pgo_confirm_open = 0;
    accept_fmv_job(
        m, kPrepJobPgoOptimize, "Optimize FMV Playback",
        text_or(m->pgo_busy_text, "Optimizing FMV (instrument \u2192 train \u2192 rebuild)\u2026"),
        "Select a disc image before optimizing FMV.");
}

void launcher_model_request_fmv_timing_optimize(LauncherModel* m) {
    if (m && !m->job_running && m->fmv_timing_optimize) m->fmv_timing_confirm_open = 1;
}

void launcher_model_fmv_timing_confirm_cancel(LauncherModel* m) {
    if (m) m->fmv_timing_confirm_open = 0;
}

void launcher_model_fmv_timing_confirm_accept(LauncherModel* m) {
    if (!m || m->job_running || !m->fmv_timing_optimize) return;
    m->fmv_timing_confirm_open = 0;
    accept_fmv_job(m, kPrepJobFmvTiming, "Apply FMV Timing Opt",
                   text_or(m->fmv_timing_busy_text, "Regenerating sources and rebuilding\u2026"),
                   "Select a disc image before applying FMV timing.");
}

// Works on the BIOS path currently in the settings, which may be a switch not yet committed.
// finish_bios then keeps it or puts the old one back.
void launcher_model_begin_bios_prepare(LauncherModel* m) {
    if (!m || m->job_running || !m->bios_prepare || !m->settings.bios_path[0]) return;
    start_job(m, kPrepJobBiosPrepare, m->settings.bios_path,
              text_or(m->bios_prepare_title, "Prepare this BIOS"),
              text_or(m->bios_prepare_busy_text, "Compiling your BIOS for this build\u2026"));
}

// Tells whether the toolchain step can be left or its install started. With a toolchain present,
// an update pending and not skipped, automatic download off and no zip chosen, the answer is
// false; choosing a zip or skipping the update makes it true. When no toolchain is offered it is
// true even while a job runs.
bool launcher_model_can_advance_toolchain(const LauncherModel* m) {
    if (!m) return false;
    if (!m->toolchain_offered) return true;
    if (m->job_running) return false;
    if (m->toolchain_present && (!m->toolchain_update_available || m->toolchain_update_skipped))
        return true;
    return m->toolchain_auto_download || m->toolchain_zip_path[0];
}

void launcher_model_skip_toolchain_update(LauncherModel* m) {
    if (!m || !m->toolchain_offered || !m->toolchain_present || !m->toolchain_update_available)
        return;
    // From here the update no longer counts as pending, so launcher_model_start_ensure_toolchain
    // also takes its use-existing branch.
    m->toolchain_update_skipped = 1;
    m->setup_step = 1;
    m->job_error[0] = '\0';
    lm_copy_text(m->job_status, sizeof(m->job_status),
                 "Keeping current toolchain \u2014 continue with BIOS and disc.");
}

void launcher_model_start_ensure_toolchain(LauncherModel* m) {
    if (!m || m->job_running) return;
    if (!m->toolchain_offered) {
        m->toolchain_present = 1;
        m->setup_step = 1;
        return;
    }
    const bool update = m->toolchain_update_available && !m->toolchain_update_skipped;
    // An unskipped update rules out both alternatives and forces an install. The toolchain_ready
    // callback is asked last, and only when the model does not already record a toolchain as
    // present.
    const bool use_existing =
        (m->toolchain_present && !update) ||
        (!m->toolchain_present && !update && m->toolchain_ready && m->toolchain_ready());
    if (use_existing) {
        m->toolchain_present = 1;
        m->setup_step = 1;
        m->job_error[0] = '\0';
        lm_copy_text(m->job_status, sizeof(m->job_status), "Using existing portable toolchain.");
        return;
    }
    if (!m->toolchain_ensure) {
        lm_copy_text(m->job_error, sizeof(m->job_error),
                     "Toolchain install is not available in this build.");
        return;
    }
    // Without automatic download a zip is the only source, for an update as well as for a first
    // install.
    if (!m->toolchain_auto_download && !m->toolchain_zip_path[0]) {
        lm_copy_text(m->job_error, sizeof(m->job_error),
                     "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
        return;
    }
    const char* title = update ? "Updating build tools\u2026" : "Installing build tools\u2026";
    const char* status = !m->toolchain_auto_download ? "Installing toolchain from zip\u2026"
                         : update                    ? "Downloading toolchain update\u2026"
                                                     : "Downloading portable cmake/clang\u2026";
    // Does not go through start_job: the mode and zip path must be written after begin_job has
    // cleared the record and before the worker reads them.
    begin_job(m, kPrepJobToolchain, "", title, status);
    // The zip takes precedence over the update state: download off gives 0 even with an update
    // pending; download on gives 2 for an update and 1 for a first install.
    g_prep_job.toolchain_mode = !m->toolchain_auto_download ? 0 : update ? 2 : 1;
    if (!m->toolchain_auto_download)
        lm_copy_text(g_prep_job.toolchain_zip, sizeof(g_prep_job.toolchain_zip),
                     m->toolchain_zip_path);
    if (launch_worker()) return;
    m->job_running = 0;
    lm_copy_text(m->job_error, sizeof(m->job_error), kThreadFailed);
    m->job_status[0] = '\0';
}

// Fills the record and marks the model busy but launches nothing. Until
// launcher_model_start_pending_mod_import runs, polls find `done` still 0 and the other starts
// that check job_running are refused.
void launcher_model_import_mod_resource(LauncherModel* m, const char* package_id,
                                        const char* feature_id, const char* resource_id,
                                        const char* source_path) {
    if (!m || m->job_running || !import_fn(m->mod_provider)) return;
    const char* game = launcher_model_effective_rom_path(m);
    if (!game[0]) {
        lm_copy_text(m->mod_notice, sizeof(m->mod_notice),
                     "Select your game image before importing content.");
        return;
    }
    // The null tests come first so that strlen never sees a null id. An empty id passes; an id or
    // path too long for its field refuses the whole import instead of being cut to a different
    // name.
    const bool valid = package_id && feature_id && resource_id && lm_given(source_path) &&
                       id_fits(package_id) && id_fits(feature_id) && id_fits(resource_id) &&
                       std::strlen(source_path) < kPrepSourceBytes &&
                       std::strlen(game) < kLauncherPathBytes;
    if (!valid) {
        lm_copy_text(m->mod_notice, sizeof(m->mod_notice),
                     "The selected resource path is too long or invalid.");
        return;
    }
    begin_job(m, kPrepJobModResourceImport, game, "Importing game content",
              "Checking your files and preparing content...");
    // These fields come after begin_job because it zeroes them.
    lm_copy_text(g_prep_job.source_path, sizeof(g_prep_job.source_path), source_path);
    lm_copy_text(g_prep_job.package_id, sizeof(g_prep_job.package_id), package_id);
    lm_copy_text(g_prep_job.feature_id, sizeof(g_prep_job.feature_id), feature_id);
    lm_copy_text(g_prep_job.resource_id, sizeof(g_prep_job.resource_id), resource_id);
    g_prep_job.start_pending = 1;
}

void launcher_model_start_pending_mod_import(LauncherModel* m) {
    if (!m || !m->job_running || g_prep_job.model != m || !g_prep_job.start_pending) return;
    // Cleared before the launch, so calling this every frame starts one worker per prepared
    // import.
    g_prep_job.start_pending = 0;
    if (launch_worker()) return;
    lm_copy_text(m->job_error, sizeof(m->job_error), kThreadFailed);
    lm_copy_text(m->mod_notice, sizeof(m->mod_notice), kThreadFailed);
    m->job_status[0] = '\0';
    m->job_running = 0;
}

// Runs on the UI thread and is where a job's outcome reaches the model. The lock covers only the
// exchange with the record; the finish functions run after it is released.
void launcher_model_poll_prepare_disc(LauncherModel* m) {
    if (!m || !m->job_running) return;
    m->job_spinner += kSpinnerStep;
    if (m->job_spinner > 1.0f) m->job_spinner = 0.0f;
    int32_t kind = 0;
    int32_t result = 0;
    char out[kLauncherPathBytes];
    char message[kPrepMessageBytes];
    {
        std::lock_guard<std::mutex> hold(g_prep_lock());
        if (g_prep_job.model != m) return;
        // Progress is handed over before `done` is tested, so a last report is not lost, though
        // the finish function may then replace its text. A negative fraction leaves the bar at its
        // previous value.
        if (g_prep_job.progress_dirty) {
            if (g_prep_job.progress >= 0.0f) m->job_progress = g_prep_job.progress;
            if (g_prep_job.progress_text[0])
                lm_copy_text(m->job_status, sizeof(m->job_status), g_prep_job.progress_text);
            g_prep_job.progress_dirty = 0;
        }
        if (!g_prep_job.done) return;
        kind = g_prep_job.kind;
        result = g_prep_job.result;
        // Host callbacks write straight into these buffers, so termination is enforced before they
        // are read as strings.
        g_prep_job.out_path[sizeof(g_prep_job.out_path) - 1] = '\0';
        g_prep_job.message[sizeof(g_prep_job.message) - 1] = '\0';
        // Local copies are needed because finish_disc may start a rebuild, and begin_job then
        // wipes the record these texts came from.
        lm_copy_text(out, sizeof(out), g_prep_job.out_path);
        lm_copy_text(message, sizeof(message), g_prep_job.message);
        // Marks the result as taken; the record has no outstanding model until the next begin_job.
        g_prep_job.model = nullptr;
    }
    // Must come before the finish functions. A rebuild chained by finish_disc sets the flag to 1
    // again, and clearing it afterwards would stop that rebuild from being polled.
    m->job_running = 0;
    m->job_progress = -1.0f;
    // Disc and build jobs must also name their output: result 1 with an empty path is handled as a
    // failure. Toolchain, BIOS and import jobs are judged by the result alone.
    const bool built = result != 0 && out[0];
    switch (kind) {
    case kPrepJobToolchain:
        finish_toolchain(m, result != 0, message);
        break;
    case kPrepJobBiosPrepare:
        finish_bios(m, result != 0, message);
        break;
    case kPrepJobModResourceImport:
        finish_import(m, result, message);
        break;
    case kPrepJobDiscPrepare:
        finish_disc(m, built, out, message);
        break;
    // The three build kinds arrive here and are told apart inside finish_build.
    default:
        finish_build(m, kind, built, out, message);
        break;
    }
}

// Does nothing once the switch is committed, so failure paths can call it unconditionally. The
// path is restored before the status refresh and the save, so both work with the old BIOS.
void lm_bios_revert_uncommitted(LauncherModel* m) {
    if (!m || !m->bios_uncommitted) return;
    lm_copy_text(m->settings.bios_path, sizeof(m->settings.bios_path), m->bios_previous_path);
    m->bios_uncommitted = 0;
    m->bios_previous_path[0] = m->bios_pending_path[0] = '\0';
    launcher_model_refresh_bios_status(m);
    lm_persist_setup_sidecars(m);
}

int prep_thread_main(PrepJob* job) {
    job->out_path[0] = job->message[0] = '\0';
    job->result = 0;
    const int32_t answer = run_callback(job);
    // Reduces the answer to 0 or 1, except for imports, which keep the callback's own value: 7
    // becomes 1 for a rebuild but stays 7 for an import.
    job->result = job->kind == kPrepJobModResourceImport ? answer : (answer != 0 ? 1 : 0);
    // These two callbacks are given no output buffer, so a marker is stored for them on success.
    if (job->result && (job->kind == kPrepJobToolchain || job->kind == kPrepJobBiosPrepare))
        lm_copy_text(job->out_path, sizeof(job->out_path), kOk);
    // Setting `done` under the lock, after everything else, publishes the unlocked writes above to
    // the poll. Set any earlier, the poll could copy a half-written result or hand the record to a
    // new job still in use.
    std::lock_guard<std::mutex> hold(g_prep_lock());
    job->done = 1;
    return 0;
}

void prep_progress_cb(void* user, float fraction, const char* text) {
    auto* job = static_cast<PrepJob*>(user);
    if (!job) return;
    std::lock_guard<std::mutex> hold(g_prep_lock());
    job->progress = fraction;
    if (lm_given(text)) lm_copy_text(job->progress_text, sizeof(job->progress_text), text);
    job->progress_dirty = 1;
}

void prep_job_reset() {
    std::lock_guard<std::mutex> hold(g_prep_lock());
    // Replaces the whole record, `model` included, so a poll for a model still marked busy stops
    // at its owner check.
    g_prep_job = PrepJob{};
}

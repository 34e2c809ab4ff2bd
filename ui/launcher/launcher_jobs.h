// The launcher's long operations (disc preparation, rebuilds, the toolchain, BIOS preparation and
// mod content imports) run one at a time on one detached worker thread. The worker never touches
// the model: it exchanges progress and the result with the UI thread through one job record under
// one lock, and the UI's poll applies a finished job's result to the model with its texts.
#pragma once

#include "launcher/launcher_model.h"

#include <cstddef>
#include <cstdint>

enum PrepJobKind : int32_t {
    kPrepJobDiscPrepare = 0,
    kPrepJobRebuild = 1,
    kPrepJobToolchain = 2,
    kPrepJobPgoOptimize = 3,
    kPrepJobFmvTiming = 4,
    kPrepJobBiosPrepare = 5,
    kPrepJobModResourceImport = 6,
};

inline constexpr size_t kPrepIdBytes = 96;
inline constexpr size_t kPrepSourceBytes = 1024;
inline constexpr size_t kPrepMessageBytes = 256;

// The host callbacks a job may call, copied from the model when the job starts so that the
// worker never reads the model.
struct PrepCallbacks {
    LauncherGenerateFn generate;
    LauncherDiscPrepareFn disc_prepare;
    LauncherRebuildFn rebuild;
    LauncherRebuildFn pgo_optimize;
    LauncherRebuildFn fmv_timing_optimize;
    LauncherToolchainEnsureFn toolchain_ensure;
    LauncherBiosPrepareFn bios_prepare;
    const void* mod_provider;
};

// The one job record. Fields after `model` are cleared when a job starts.
struct PrepJob {
    LauncherModel* model; // the model whose result is outstanding; null when none
    char path[kLauncherPathBytes];
    char out_path[kLauncherPathBytes];
    char message[kPrepMessageBytes];
    char progress_text[kPrepMessageBytes];
    char toolchain_zip[kLauncherPathBytes];
    char package_id[kPrepIdBytes];
    char feature_id[kPrepIdBytes];
    char resource_id[kPrepIdBytes];
    char source_path[kPrepSourceBytes];
    float progress; // -1: unknown
    int32_t kind;
    int32_t toolchain_mode; // 0 from the zip, 1 fresh download, 2 update download
    int32_t result;
    int32_t start_pending;
    int32_t done;
    int32_t progress_dirty;
    PrepCallbacks callbacks;
};

// Starts preparing the disc image at `path` (selecting it first when it is not the image).
void launcher_model_start_prepare_disc(LauncherModel* m, const char* path);
void launcher_model_start_rebuild(LauncherModel* m);
void launcher_model_begin_rebuild_locked(LauncherModel* m);
void launcher_model_request_pgo_optimize(LauncherModel* m);
void launcher_model_pgo_confirm_cancel(LauncherModel* m);
void launcher_model_pgo_confirm_accept(LauncherModel* m);
void launcher_model_request_fmv_timing_optimize(LauncherModel* m);
void launcher_model_fmv_timing_confirm_cancel(LauncherModel* m);
void launcher_model_fmv_timing_confirm_accept(LauncherModel* m);
void launcher_model_begin_bios_prepare(LauncherModel* m);
bool launcher_model_can_advance_toolchain(const LauncherModel* m);
void launcher_model_skip_toolchain_update(LauncherModel* m);
void launcher_model_start_ensure_toolchain(LauncherModel* m);
// Prepares a content import for a mod feature; its thread starts with the next call of
// launcher_model_start_pending_mod_import (the frame loop's).
void launcher_model_import_mod_resource(LauncherModel* m, const char* package_id,
                                        const char* feature_id, const char* resource_id,
                                        const char* source_path);
void launcher_model_start_pending_mod_import(LauncherModel* m);
// Once per UI frame while a job runs: hands progress over and applies a finished job.
void launcher_model_poll_prepare_disc(LauncherModel* m);
// Puts the BIOS path back when a switch to it was not committed.
void lm_bios_revert_uncommitted(LauncherModel* m);
// The worker's entry and the progress callback every job callback is given.
int prep_thread_main(PrepJob* job);
void prep_progress_cb(void* job, float fraction, const char* text);
// Forgets an outstanding result (no worker may be running): a fresh process's state for tests.
void prep_job_reset();

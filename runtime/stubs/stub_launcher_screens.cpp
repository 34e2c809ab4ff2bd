// The smallest frame loop the launcher's entry can run before its screens exist.
#include "stubs/stub_launcher_screens.h"

#include "launcher/launcher_binds.h"
#include "launcher/launcher_gl.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_script.h"
#include "menu/launcher_theme.h"
#include "platform/platform_sdl3.h"

namespace {

constexpr int kFrameWaitMs = 16;
constexpr int kPlay = 1;
constexpr int kRelaunch = 3;

bool s_screens_missing = true;
LauncherFrameHook s_hook = nullptr;
LauncherEventHook s_event_hook = nullptr;

void take_event(LauncherPlatform* platform, const SDL_Event& event) {
    if (s_event_hook) s_event_hook(&event);
    if (event.type == SDL_QUIT ||
        (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE))
        platform->quit_requested = true;
}

// A close waits for a running job.
bool keep_running(const LauncherPlatform* platform, const LauncherModel* model) {
    if (model->job_running) return true;
    return model->launch_result == 0 && !platform->quit_requested;
}

} // namespace

int launcher_backend_run(LauncherPlatform* platform, LauncherModel* model,
                         const LauncherTheme* theme) {
    launcher_debug_init();
    LauncherPadInfo pads[kLauncherPadSlots];
    int pad_count = 0;
    int result = kLauncherLoopContinue;
    while (keep_running(platform, model)) {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, kFrameWaitMs)) {
            do {
                take_event(platform, event);
            } while (SDL_PollEvent(&event));
        }
        launcher_platform_refresh_metrics(platform);
        if (model->job_running) launcher_model_poll_prepare_disc(model);
        pad_count = launcher_input_poll(pads, kLauncherPadSlots, model->offer_gyro);
        launcher_binds_sync_psx_pad_sources(model, pads, pad_count);
        if (s_hook) {
            const int answer = s_hook(platform, model, theme);
            if (answer != kLauncherLoopContinue) {
                result = answer;
                break;
            }
        }
        launcher_gl_clear(theme->bg.r, theme->bg.g, theme->bg.b, theme->bg.a, platform->pixel_width,
                          platform->pixel_height);
        if (model->job_running) {
            if (launcher_debug_step_pending(platform)) platform->quit_requested = true;
        } else {
            launcher_debug_step(platform, model);
        }
        launcher_model_start_pending_mod_import(model);
        launcher_platform_present(platform);
    }
    if (result == kLauncherLoopContinue) {
        const int asked = model->launch_result;
        result = asked == kPlay || asked == kRelaunch ? asked : kLauncherLoopClosed;
    }
    if (result == kPlay || result == kRelaunch)
        launcher_binds_prepare_psx_launch(model, pads, pad_count);
    launcher_input_shutdown();
    return result;
}

bool launcher_screens_missing() {
    return s_screens_missing;
}

void launcher_screens_set_missing(bool missing) {
    s_screens_missing = missing;
}

void launcher_backend_set_frame_hook(LauncherFrameHook hook) {
    s_hook = hook;
}

void launcher_backend_set_event_hook(LauncherEventHook hook) {
    s_event_hook = hook;
}

BuiltinPickerState g_picker;
bool g_native_picker_failed = false;

void ui_pick(LauncherModel*, PickRequest request) {
    if (request.on_pick) request.on_pick(nullptr);
}

void ui_pick_file(LauncherModel*, const char*, std::vector<std::string>, const char*,
                  PickCompletion on_pick) {
    if (on_pick) on_pick(nullptr);
}

void ui_pick_folder(LauncherModel*, const char*, PickCompletion on_pick) {
    if (on_pick) on_pick(nullptr);
}

void open_builtin_picker(LauncherModel*, PickRequest request) {
    if (request.on_pick) request.on_pick(nullptr);
}

// The smallest frame loop the launcher's entry can run before its screens exist.
#include "stubs/stub_launcher_screens.h"

#include "launcher/launcher_binds.h"
#include "launcher/launcher_gl.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "menu/launcher_theme.h"
#include "platform/platform_sdl3.h"

namespace {

constexpr int kFrameWaitMs = 16;
constexpr int kLoopPlay = 1;
constexpr int kLoopRelaunch = 3;

bool s_screens_missing = true;
LauncherFrameHook s_hook = nullptr;

} // namespace

int launcher_backend_run(LauncherPlatform* platform, LauncherModel* model,
                         const LauncherTheme* theme) {
    LauncherPadInfo pads[kLauncherPadSlots];
    int pad_count = 0;
    int result = kLauncherLoopClosed;
    while (!platform->quit_requested) {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, kFrameWaitMs)) {
            do {
                if (event.type == SDL_QUIT ||
                    (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE))
                    platform->quit_requested = true;
            } while (SDL_PollEvent(&event));
        }
        launcher_platform_refresh_metrics(platform);
        pad_count = launcher_input_poll(pads, kLauncherPadSlots, model && model->offer_gyro);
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
        launcher_platform_present(platform);
    }
    if (result == kLoopPlay || result == kLoopRelaunch)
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

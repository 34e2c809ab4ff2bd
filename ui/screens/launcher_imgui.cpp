/*
 * Runs the launcher window from the creation of the ImGui context to its teardown and turns the
 * way the loop ended into a result code. Each pass drains the event queue, refreshes scale and
 * pads, builds and renders one ImGui frame, and then does the work that has to wait until the
 * frame is closed. The preparation job lives on the stack of the run, is reachable by the pages
 * through s_launch_commit, and works on its own thread; while it is busy the loop draws the
 * progress window in place of the pages. Closing, cancelling and launching are flags on the
 * platform, the job and the model, which later steps read.
 */
#include "launcher_imgui.h"

#include "launcher/launcher_binds.h"
#include "launcher/launcher_bios.h"
#include "launcher/launcher_gamepads.h"
#include "launcher/launcher_gl.h"
#include "launcher/launcher_identify.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_script.h"
#include "launcher/launcher_session.h"
#include "launcher/launcher_texts.h"
#include "launcher_draw.h"
#include "launcher_fonts.h"
#include "launcher_footer.h"
#include "launcher_layout.h"
#include "launcher_routing.h"
#include "launcher_statics.h"
#include "launcher_widgets.h"
#include "lobby/lobby_moderation.h"
#include "menu/launcher_theme.h"
#include "screens/card_manager_window.h"
#include "screens/card_operations.h"
#include "screens/card_picker.h"
#include "screens/launcher_artwork.h"
#include "screens/launcher_emoji.h"
#include "screens/launcher_mod_errors.h"
#include "screens/launcher_mod_job.h"
#include "screens/launcher_mod_slots.h"
#include "screens/launcher_setup_wizard.h"

#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstdlib>

namespace {

using namespace rui;

// The longest an idle pass waits for an event; 1000 / 16 lets the loop turn about 62 times a
// second without input.
constexpr int kFrameWaitMs = 16;
constexpr int kPlay = 1;
constexpr int kClosed = 2;
constexpr int kRelaunch = 3;
// The same 0 in the model's launch_result means that no result has been chosen yet.
constexpr int kJobStillRunning = 0;
constexpr const char* kGlslVersion = "#version 330";
constexpr const char* kFlagSheet = "assets/img/flags.png";
constexpr float kPreparingWidth = 420.0f;
constexpr float kProgressHeight = 12.0f;

// These pointers outlive a run, so a hook stays set for the next run until it is replaced or set
// to null.
LauncherFrameHook s_hook = nullptr;
LauncherFrameHook s_late_hook = nullptr;
LauncherFrameHook s_end_hook = nullptr;
LauncherEventHook s_event_hook = nullptr;

// Only the first character counts: "1" and "10" are true, while "true", "0" and an unset variable
// are false.
bool env_starts_with_one(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] == '1';
}

// The frame limit of a smoke run: 0 for none (unset, not a number, 0 or negative).
int smoke_frames() {
    const char* v = std::getenv("ZOV_SMOKE_FRAMES");
    if (!v || !v[0]) return 0;
    char* end = nullptr;
    // The conversion stops at the first character that is no digit, so "120x" gives 120 and "abc"
    // gives 0.
    const long n = std::strtol(v, &end, 10);
    return n > 0 ? static_cast<int>(n) : 0;
}

// An empty message means that only the error text can be shown.
const char* failure_text(const LauncherModPreparation& prep) {
    return prep.message[0] ? prep.message : prep.error;
}

// A close reaches a running job in two ways: through the job's own flag, which the loop sets while
// the job is busy, or through the platform's quit flag.
bool close_asked(const LauncherPlatform* p, const LauncherModPreparation& prep) {
    return prep.close_requested || p->quit_requested;
}

// The end of a finished preparation job; true when the loop is to end.
bool finish_preparation(LauncherPlatform* p, LauncherModel* m, LauncherModPreparation& prep) {
    // The join comes first so that the worker has ended before its results are read and before
    // another job can use the thread object.
    if (prep.worker.joinable()) prep.worker.join();
    prep.busy = false;
    // The order of the tests is the rule: a close beats a cancel, and a cancel beats success. A
    // job that succeeds just after Cancel was pressed therefore leads to the mods page and does
    // not launch.
    if (close_asked(p, prep)) {
        p->quit_requested = true;
    } else if (prep.cancel) {
        set_status_text(m, "Preparation canceled.");
        launcher_model_set_view(m, kViewMods);
    } else if (prep.succeeded) {
        set_status_text(m, "");
        // Without launch_after a successful job just clears the status line and the launcher stays
        // open.
        if (prep.launch_after) m->launch_result = kPlay;
    } else {
        set_status_text(m, failure_text(prep));
        launcher_model_set_view(m, kViewMods);
    }
    return p->quit_requested || m->launch_result != 0;
}

// A job counts as cancellable when it has commit_with_progress; any other job shows no Cancel
// button and runs to its end.
void draw_preparing(const LauncherPlatform* p, LauncherModPreparation& prep) {
    const bool cancellable = prep.commit_with_progress != nullptr;
    // A close turns into a cancel here, so a cancellable job is told to stop as soon as the next
    // frame is drawn.
    if (close_asked(p, prep) && cancellable) prep.cancel = true;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    draw_crt_background(vp->Pos, vp->Size);
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(kPreparingWidth, 0.0f), ImGuiCond_Always);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, theme_color(g_th->bg));
    ImGui::Begin("Preparing game##launch_commit", nullptr,
                 ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleColor();
    ui_text(launcher_i18n_text("Preparing your game..."));
    float progress = -1.0f;
    std::string text;
    {
        // Both values are copied under the lock and drawn after its release, so a thread that
        // reports progress waits for a short copy and not for the drawing.
        std::lock_guard<std::mutex> hold(prep.progress_lock);
        progress = prep.progress;
        text = prep.progress_text;
    }
    progress_bar(progress, ImVec2(-1.0f, kProgressHeight));
    if (!text.empty()) ui_text_wrapped(text.c_str());
    ui_text_wrapped(launcher_i18n_text(prep.close_requested
                                           ? "Closing when preparation finishes."
                                           : "Checking and preparing your selected content. "
                                             "Please wait."));
    // A click sets the cancel flag before the test below, so the canceling text appears in the
    // same frame and the button is gone in the next.
    if (cancellable && !prep.cancel) {
        if (ui_button(launcher_i18n_text("Cancel")) && prep.commit_with_progress)
            prep.cancel = true;
    }
    if (prep.cancel) ui_text(launcher_i18n_text("Canceling preparation..."));
    ImGui::End();
}

bool netplay_view(int32_t view) {
    return view == kViewNetplay || view == kViewLobby || view == kViewNetplayJoin ||
           view == kViewNetplayRoom;
}

// Closing the window over a running game resumes it with the chosen mods.
void resume_after_close(LauncherModel* m) {
    // The result is play on every path: a failed commit or a failed BIOS check leaves its note in
    // the model but does not stop the resume. Without a provider, committed stays true and the
    // BIOS check still takes place; after a failed commit it is skipped.
    const RecompLauncherCModProvider* provider = mod_provider_of(m);
    bool committed = true;
    if (provider && provider->commit) {
        committed = mod_slot<LauncherModCommitFn>(provider->commit)(
                        provider->context, launcher_model_effective_rom_path(m)) != 0;
        if (!committed) mod_note_error(m);
    }
    if (committed && m->bios_selectable == 1 && m->bios_verify) {
        launcher_model_refresh_bios_status(m);
        if (!m->bios_ok) set_status_text(m, m->bios_status_text);
    }
    m->launch_result = kPlay;
}

// Ranks the reasons for leaving: the early hook's answer, a close over an opened game, a running
// job, a plain close, and last the result the model already holds.
int decide_result(const LauncherPlatform* p, LauncherModel* m, int hook_result) {
    if (hook_result != kLauncherLoopContinue) {
        // Play and relaunch need the binding files written first; another answer, such as 2, is
        // handed back as it is.
        if (hook_result == kPlay || hook_result == kRelaunch)
            launcher_binds_prepare_psx_launch(m, g_pads, g_pad_count);
        return hook_result;
    }
    // Tested before the running job, so closing over an opened game gives play even while a model
    // job still runs.
    if (p->quit_requested && m->launch_result == 0 && m->opened_in_game == 1) {
        resume_after_close(m);
        return kPlay;
    }
    if (m->job_running) {
        // Cleared so that the model and the returned 0 agree, even if a result had been chosen
        // before the job was noticed.
        m->launch_result = 0;
        return kJobStillRunning;
    }
    if (p->quit_requested && m->launch_result == 0) {
        m->launch_result = kClosed;
        return kClosed;
    }
    if (m->launch_result == kPlay || m->launch_result == kRelaunch)
        launcher_binds_prepare_psx_launch(m, g_pads, g_pad_count);
    return m->launch_result;
}

void route_queued(LauncherPlatform* p, LauncherModel* m, LauncherModPreparation& prep,
                  SDL_Event& e) {
    if (s_event_hook) s_event_hook(&e);
    // The gate is built anew for each event, and its close request is copied back only when true,
    // so a later event cannot undo an earlier close. ImGui gets the event only if route_event lets
    // it through.
    PreparationGate gate{prep.busy, false};
    if (route_event(p, m, &e, &gate)) ImGui_ImplSDL2_ProcessEvent(&e);
    if (gate.close_requested) prep.close_requested = true;
}

// Runs after the frame is rendered, so a status text or page change made here shows in the next
// frame. It holds back while a control is in use or a popup is open, during another job, and on
// the netplay pages.
void automatic_preparation(LauncherPlatform* p, LauncherModel* m, LauncherModPreparation& prep,
                           bool ui_idle) {
    if (prep.busy || m->launch_result != 0 || p->quit_requested || m->rom_set != 1 ||
        m->job_running || netplay_view(m->view) || !ui_idle)
        return;
    const int r = prep.prepare_if_changed(mod_provider_of(m), m->opened_in_game != 0,
                                          launcher_model_effective_rom_path(m));
    // Answers other than ready and failed leave the status text and the page as they are.
    if (r == kModPrepareReady) {
        set_status_text(m, "");
    } else if (r == kModPrepareFailed) {
        set_status_text(m, failure_text(prep));
        launcher_model_set_view(m, kViewMods);
    }
}

// A script step that comes due during a job is not carried out; it becomes a close request for
// that job, or a quit when the model's job is the one running.
void script_step(LauncherPlatform* p, LauncherModel* m, LauncherModPreparation& prep) {
    if (prep.busy) {
        if (launcher_debug_step_pending(p)) prep.close_requested = true;
    } else if (m->job_running) {
        if (launcher_debug_step_pending(p)) p->quit_requested = true;
    } else {
        launcher_debug_step(p, m);
    }
    const char* path = nullptr;
    const LauncherScriptDump dump = launcher_debug_take_dump(&path);
    if (dump == LauncherScriptDump::windows) text_recorder_write_windows(path);
    if (dump == LauncherScriptDump::texts) text_recorder_write_texts(path);
}

} // namespace

int launcher_backend_run(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme) {
    LauncherModPreparation prep;
    // Lets the pages reach the job of this run. It points to a local object, so it has to be null
    // again before the function returns.
    s_launch_commit = &prep;
    launcher_boot_timing_mark("rui:backend_run:begin");
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    // This state is static and would otherwise carry over from an earlier run in the same process.
    s_mod_binding_capture = ModBindingCapture{};
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // A null name keeps ImGui from reading or writing its imgui.ini file.
    io.IniFilename = nullptr;
    s_pad_nav_armed = false;
    const bool nav_always = env_starts_with_one("ZOV_NAV_ALWAYS");
    g_th = theme;
    ImGui_ImplSDL2_InitForOpenGL(p->window, p->gl_context);
    ImGui_ImplOpenGL3_Init(kGlslVersion);
    launcher_boot_timing_mark("rui:imgui_gl_ready");
    launcher_textures_load(m);
    if (!recomp_emoji_flags_load(asset(kFlagSheet).c_str()))
        std::fprintf(stderr, "[rui] no flag sheet at assets/img/flags.png; flags fall back to "
                             "the emoji provider\n");
    launcher_boot_timing_mark("rui:textures_loaded");
    const LauncherFontPaths fonts = launcher_font_paths();
    launcher_debug_init();
    if (launcher_debug_records()) text_recorder_enable(true);
    recomp_moderation_load(asset("").c_str());
    const int smoke = smoke_frames();

    // Zero differs from a real scale, which makes the first pass build the fonts.
    float built_scale = 0.0f;
    bool fonts_marked = false;
    bool swapped = false;
    int presented = 0;
    int hook_result = kLauncherLoopContinue;
    bool host_close = false;
    for (;;) {
        if (!host_close && launcher_close_asked()) {
            // The host ends the process: nothing waits for the player's answer.
            host_close = true;
            p->quit_requested = true;
            if (prep.busy) prep.close_requested = true;
        }
        // A busy preparation keeps the loop alive even after a quit, and so does a running model
        // job below; the loop ends once they are done.
        const bool go_on = prep.busy || (m->launch_result == 0 && !p->quit_requested);
        if (!go_on && !m->job_running) break;
        if (prep.busy && prep.finished && finish_preparation(p, m, prep)) break;
        // Counts presented frames: with a limit of 3 the fourth pass starts the shutdown. A busy
        // job is only asked to close, and the loop goes on until it has finished.
        if (smoke > 0 && presented >= smoke) {
            if (prep.busy) {
                prep.close_requested = true;
            } else {
                p->quit_requested = true;
                if (!m->job_running) break;
            }
        }
        s_pad_nudge_pressed = false;
        SDL_Event e;
        // Sleeps until the first event, then empties the queue, so a burst of mouse moves costs
        // one frame and not one frame each.
        if (SDL_WaitEventTimeout(&e, kFrameWaitMs)) {
            do {
                route_queued(p, m, prep, e);
            } while (SDL_PollEvent(&e));
        }
        // An unsaved card draft takes the quit back and asks the player first; exit_ready, read at
        // the end of a pass, raises it again.
        if (!prep.busy && p->quit_requested && !host_close &&
            card_manager_ui::has_unsaved_draft()) {
            p->quit_requested = false;
            card_manager_ui::guard_launcher_close();
        }
        launcher_platform_refresh_metrics(p);
        // ImGui locks the font atlas between NewFrame and Render, so a rebuild has to happen here,
        // before the frame starts.
        if (p->ui_scale != built_scale || g_emoji_atlas_dirty) {
            apply_scale(theme, p->ui_scale, fonts, true);
            built_scale = p->ui_scale;
            if (!fonts_marked) launcher_boot_timing_mark("rui:fonts_built");
            fonts_marked = true;
        }
        if (!prep.busy) {
            g_pad_count = launcher_input_poll(g_pads, kLauncherPadSlots, m->offer_gyro);
            launcher_binds_sync_psx_pad_sources(m, g_pads, g_pad_count);
            launcher_binds_hydrate_snes_pad_names(m, g_pads, g_pad_count);
            capture_frame_checks(m);
        }
        ImGui_ImplOpenGL3_NewFrame();
        // Set before the SDL backend's new frame, because that call reads the flag to decide
        // whether it feeds pad input to ImGui.
        if (pad_navigation_allowed(m, prep.busy))
            io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
        else
            io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
        ImGui_ImplSDL2_NewFrame();
        high_density_correction(p);
        hold_back_pointer(m);
        text_recorder_begin_frame();
        ImGui::NewFrame();
        if (nav_always) GImGui->NavDisableHighlight = false;
        if (s_hook) {
            hook_result = s_hook(p, m, theme);
            if (hook_result != kLauncherLoopContinue) {
                // Closes the open ImGui frame before leaving; nothing of this pass is rendered or
                // presented.
                ImGui::EndFrame();
                break;
            }
        }
        if (prep.busy)
            draw_preparing(p, prep);
        else if (m->job_running)
            draw_setup_wizard_modal(m, theme);
        else
            draw_ui(m, theme, p->logical_width, 0);
        if (!prep.busy && card_manager_ui::open) card_manager_ui::draw_window(m, theme);
        const bool ui_idle =
            !ImGui::IsAnyItemActive() &&
            !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
        ImGui::Render();
        automatic_preparation(p, m, prep, ui_idle);
        if (prep.start_pending) {
            // A quit that is already known is passed on before the start, so the job begins with
            // the close request set.
            if (p->quit_requested) prep.close_requested = true;
            prep.start();
        }
        const LauncherColor& bg = theme->bg;
        launcher_gl_clear(bg.r, bg.g, bg.b, bg.a, p->pixel_width, p->pixel_height);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        // The script step and the late hook run before the swap, while the finished picture is
        // still in the back buffer.
        script_step(p, m, prep);
        if (s_late_hook) s_late_hook(p, m, theme);
        launcher_model_start_pending_mod_import(m);
        launcher_platform_present(p);
        ++presented;
        if (!prep.busy && card_manager_ui::file_request_pending())
            card_manager_ui::run_file_request();
        if (card_manager_ui::exit_ready) p->quit_requested = true;
        if (!swapped) launcher_boot_timing_mark("rui:first_swap");
        swapped = true;
    }

    launcher_boot_timing_mark("rui:action_requested");
    card_manager_ui::shutdown();
    launcher_input_shutdown();
    launcher_boot_timing_mark("rui:input_closed");
    // Textures go while the GL context still exists, then the two backends in the reverse order of
    // their start, and the ImGui context last.
    ArtworkGallery::clear();
    launcher_textures_free();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    launcher_boot_timing_mark("rui:backend_closed");
    // The host ends the process: the window closes, also over a running game.
    if (host_close && !m->job_running) m->launch_result = kClosed;
    // A close by the host skips decide_result, which would turn a close over an opened game into a
    // resume.
    const int result = host_close && !m->job_running ? kClosed : decide_result(p, m, hook_result);
    if (s_end_hook) s_end_hook(p, m, theme);
    s_launch_commit = nullptr;
    // A job may still be running when a hook ended the loop. Destroying a joinable std::thread
    // ends the process, so the worker is told to cancel where it can and is then joined.
    if (prep.commit_with_progress) prep.cancel = true;
    if (prep.worker.joinable()) prep.worker.join();
    return result;
}

// Null switches the hook off, because the loop tests the pointer before each call.
void launcher_backend_set_frame_hook(LauncherFrameHook hook) {
    s_hook = hook;
}

void launcher_backend_set_late_frame_hook(LauncherFrameHook hook) {
    s_late_hook = hook;
}

void launcher_backend_set_end_hook(LauncherFrameHook hook) {
    s_end_hook = hook;
}

void launcher_backend_set_event_hook(LauncherEventHook hook) {
    s_event_hook = hook;
}

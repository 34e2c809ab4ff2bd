#include "launcher/launcher_setup.h"

#include "launcher/launcher_bios.h"
#include "launcher/launcher_discs.h"
#include "launcher/launcher_identify.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_text.h"

#include <cstring>
#include <string>

namespace {

constexpr const char* kNoSize = "--";
constexpr const char* kVerifyFailed = "BIOS verification failed.";
constexpr const char* kNotUsable = "That file is not a usable BIOS.";
constexpr const char* kNotCompiled = "This retail BIOS is not compiled into the current build. "
                                     "Generate & rebuild to add it (or Use OpenBIOS).";
constexpr const char* kDefaultPrepareTitle = "Prepare this BIOS";
constexpr const char* kDefaultPrepareNote =
    "This BIOS is not part of the build yet. Preparing it compiles a backend from your own image "
    "on this machine, once; no disc or rebuild is needed. Or switch back to OpenBIOS to play now.";
constexpr const char* kDefaultPrepareButton = "Prepare BIOS";

bool image_loaded(const LauncherModel* m) {
    return m->rom_set && m->rom_path[0];
}

bool image_readable(const LauncherModel* m) {
    return image_loaded(m) && std::strcmp(m->rom_size_text, kNoSize) != 0;
}

bool verdict_required(const LauncherModel* m) {
    return m->profile && m->profile->media_kind == kMediaDisc;
}

bool verdict_rejected(const LauncherModel* m) {
    return m->disc_verdict == 0 || m->disc_verdict == kDiscVerdictRejected;
}

bool netplay_on(const LauncherModel* m) {
    return m->netplay_enabled && m->netplay;
}

bool can_generate(const LauncherModel* m) {
    return m->generate || m->disc_prepare;
}

bool regen_applies(const LauncherModel* m) {
    return m->setup_offered && m->bios_selectable && m->settings.bios_path[0] &&
           m->bios_needs_prepare;
}

void settle_bios(LauncherModel* m) {
    m->bios_uncommitted = 0;
    m->bios_previous_path[0] = m->bios_pending_path[0] = '\0';
    launcher_model_refresh_bios_status(m);
    lm_persist_setup_sidecars(m);
}

void store_bios_path(LauncherModel* m, const char* path) {
    lm_copy_text(m->settings.bios_path, sizeof(m->settings.bios_path), path);
}

} // namespace

void launcher_model_request_bios_path(LauncherModel* m, const char* path) {
    if (!m) return;
    std::string candidate;
    if (lm_given(path)) {
        candidate = lm_full_path_that_fits(path);
        if (candidate.empty()) {
            // A path that does not fit would verify another file: treated as unusable.
            lm_copy_text(m->bios_status_text, sizeof(m->bios_status_text), kNotUsable);
            m->bios_unusable_shown = 1;
            return;
        }
        // Linux names differ by letter case, so only the same bytes are the same BIOS.
        if (m->settings.bios_path[0] && candidate == m->settings.bios_path) return;
    } else if (!m->settings.bios_path[0]) {
        return;
    }
    RecompLauncherCBiosVerify verdict{};
    int32_t answered = 0;
    if (m->bios_verify_with_image)
        answered = m->bios_verify_with_image(m->bios_verify_user, candidate.c_str(),
                                             image_loaded(m) ? m->rom_path : "", &verdict);
    else if (m->bios_verify)
        answered = m->bios_verify(candidate.c_str(), &verdict);
    const bool verified = m->bios_verify_with_image || m->bios_verify;
    if (candidate.empty() || !verified) {
        store_bios_path(m, candidate.c_str());
        settle_bios(m);
        return;
    }
    if (!answered) {
        verdict = RecompLauncherCBiosVerify{};
        lm_copy_text(verdict.message, sizeof(verdict.message), kVerifyFailed);
        verdict.needs_prepare = 1;
    }
    verdict.message[sizeof(verdict.message) - 1] = '\0';
    if (!verdict.usable && !verdict.needs_prepare) {
        lm_copy_text(m->bios_status_text, sizeof(m->bios_status_text),
                     verdict.message[0] ? verdict.message : kNotUsable);
        m->bios_unusable_shown = 1;
        return;
    }
    if (!verdict.needs_prepare) {
        store_bios_path(m, candidate.c_str());
        settle_bios(m);
        return;
    }
    lm_copy_text(m->bios_pending_path, sizeof(m->bios_pending_path), candidate.c_str());
    lm_copy_text(m->bios_status_text, sizeof(m->bios_status_text),
                 verdict.message[0] ? verdict.message : kNotCompiled);
    if (!m->setup_open) {
        m->bios_confirm_open = 1;
        return;
    }
    if (!m->bios_uncommitted)
        lm_copy_text(m->bios_previous_path, sizeof(m->bios_previous_path), m->settings.bios_path);
    store_bios_path(m, candidate.c_str());
    m->bios_uncommitted = 1;
    const std::string before = m->bios_status_text;
    launcher_model_refresh_bios_status(m);
    if (!m->bios_status_text[0])
        lm_copy_text(m->bios_status_text, sizeof(m->bios_status_text), before.c_str());
}

void launcher_model_bios_confirm_accept(LauncherModel* m) {
    if (!m || m->job_running) return;
    m->bios_confirm_open = 0;
    lm_copy_text(m->bios_previous_path, sizeof(m->bios_previous_path), m->settings.bios_path);
    store_bios_path(m, m->bios_pending_path);
    m->bios_uncommitted = 1;
    launcher_model_refresh_bios_status(m);
    lm_bios_kick_generate(m);
}

void launcher_model_bios_confirm_cancel(LauncherModel* m) {
    if (!m) return;
    m->bios_confirm_open = 0;
    m->bios_pending_path[0] = '\0';
    if (m->bios_regen_from_setup) {
        m->bios_regen_from_setup = 0;
        m->setup_open = 1;
    }
    launcher_model_refresh_bios_status(m);
}

void lm_bios_kick_generate(LauncherModel* m) {
    if (!m || m->job_running) return;
    if (!m->setup_offered) {
        lm_bios_revert_uncommitted(m);
        m->bios_regen_from_setup = 0;
        return;
    }
    m->setup_open = m->bios_confirm_open = m->bios_play_prompt_open = 0;
    if (m->bios_prepare && m->settings.bios_path[0]) {
        launcher_model_begin_bios_prepare(m);
        return;
    }
    if (m->toolchain_offered) {
        if (m->toolchain_ready && m->toolchain_ready()) m->toolchain_present = 1;
        if (!m->toolchain_present) {
            if (m->bios_regen_from_setup || m->setup_generates) {
                m->setup_open = 1;
                m->setup_step = 0;
                m->bios_regen_from_setup = 0;
            } else {
                m->bios_regen_from_setup = 0;
                lm_bios_revert_uncommitted(m);
            }
            return;
        }
    }
    if (image_loaded(m) && can_generate(m)) {
        lm_persist_setup_sidecars(m);
        const std::string image = m->rom_path;
        launcher_model_start_prepare_disc(m, image.c_str());
        return;
    }
    lm_bios_revert_uncommitted(m);
    m->bios_regen_from_setup = 0;
    m->setup_open = 1;
    m->setup_step = 1;
}

bool launcher_model_bios_blocks_play(const LauncherModel* m) {
    if (!m || !m->bios_selectable || m->job_running || !image_readable(m)) return false;
    if (verdict_required(m) && verdict_rejected(m)) return false;
    if (!m->settings.bios_path[0]) return false;
    return m->bios_needs_prepare || (!m->bios_play_hint && !m->bios_ok);
}

void launcher_model_bios_play_prompt(LauncherModel* m) {
    if (m) m->bios_play_prompt_open = 1;
}

void launcher_model_bios_play_use_openbios(LauncherModel* m) {
    if (!m) return;
    m->bios_play_prompt_open = 0;
    launcher_model_request_bios_path(m, "");
}

void launcher_model_bios_play_generate(LauncherModel* m) {
    if (!m || m->job_running) return;
    m->bios_play_prompt_open = 0;
    lm_bios_kick_generate(m);
}

void launcher_model_bios_play_cancel(LauncherModel* m) {
    if (m) m->bios_play_prompt_open = 0;
}

bool launcher_model_setup_media_confirm_only(const LauncherModel* m) {
    return m && m->setup_offered && !m->setup_generates && can_generate(m);
}

bool launcher_model_setup_needs_bios_regen(const LauncherModel* m) {
    return m && regen_applies(m);
}

bool launcher_model_bios_prepare_available(const LauncherModel* m) {
    return m && m->setup_offered && m->bios_prepare;
}

const char* launcher_model_bios_prepare_title(const LauncherModel* m) {
    return m && lm_given(m->bios_prepare_title) ? m->bios_prepare_title : kDefaultPrepareTitle;
}

const char* launcher_model_bios_prepare_note(const LauncherModel* m) {
    return m && lm_given(m->bios_prepare_note) ? m->bios_prepare_note : kDefaultPrepareNote;
}

const char* launcher_model_bios_prepare_button(const LauncherModel* m) {
    return m && lm_given(m->bios_prepare_button) ? m->bios_prepare_button : kDefaultPrepareButton;
}

const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* m) {
    if (!m || !regen_applies(m)) return nullptr;
    if (m->job_running) return "Wait for the current job to finish";
    if (m->bios_prepare) return nullptr;
    if (!can_generate(m)) return "Generate is unavailable (project/SDK not found)";
    if (!image_readable(m)) return "Select a disc image first";
    if (m->disc_count >= 2 && launcher_model_discs_ready_count(m) < m->disc_count)
        return "Locate every disc of the set first";
    if (verdict_required(m) && verdict_rejected(m)) return "Disc image not accepted";
    return nullptr;
}

bool launcher_model_can_start_bios_regen(const LauncherModel* m) {
    return m && regen_applies(m) && !launcher_model_setup_bios_regen_blocker(m);
}

void launcher_model_setup_start_bios_regen(LauncherModel* m) {
    if (!launcher_model_can_start_bios_regen(m)) return;
    if (m->setup_open) m->bios_regen_from_setup = 1;
    lm_bios_kick_generate(m);
}

bool launcher_model_can_finish_setup(const LauncherModel* m) {
    if (!m || m->job_running || !image_loaded(m)) return false;
    if (m->bios_selectable && !m->bios_ok) return false;
    if (m->disc_count >= 2 && m->discs) {
        for (int32_t i = 0; i < m->disc_count; ++i)
            if (!launcher_model_disc_ready(m, i)) return false;
    }
    if (m->setup_generates && !m->media_prepared) return false;
    if (verdict_required(m)) {
        if (verdict_rejected(m)) return false;
        if (netplay_on(m) && !m->disc_content_ok) return false;
    }
    return true;
}

void launcher_model_finish_setup(LauncherModel* m) {
    if (!launcher_model_can_finish_setup(m)) return;
    lm_persist_setup_sidecars(m);
    m->setup_open = 0;
    m->job_status[0] = m->job_error[0] = '\0';
}

bool launcher_model_can_open_mods(const LauncherModel* m) {
    if (!m || m->regional_handoff_pending || m->job_running) return false;
    if (!verdict_required(m)) return true;
    return image_loaded(m) && m->disc_verdict == kDiscVerdictAccepted;
}

bool launcher_model_can_launch(const LauncherModel* m) {
    if (!m || !m->rom_set || std::strcmp(m->rom_size_text, kNoSize) == 0) return false;
    if (m->offer_rom_patch && m->settings.rom_patch_enabled && !m->settings.rom_patch_path[0])
        return false;
    if (verdict_required(m)) {
        if (verdict_rejected(m)) return false;
    } else if (launcher_model_rom_has_fingerprint(m) && !launcher_model_rom_verified(m)) {
        return false;
    }
    if (m->bios_selectable && !m->bios_ok) return false;
    return !m->job_running;
}

bool launcher_model_offers_netplay(const LauncherModel* m) {
    return m && netplay_on(m);
}

bool launcher_model_netplay_disc_ok(const LauncherModel* m) {
    if (!m || !netplay_on(m)) return false;
    if (!verdict_required(m)) return true;
    return image_loaded(m) && m->disc_verdict == kDiscVerdictAccepted && m->disc_content_ok &&
           m->disc_title[0];
}

#include "config/config_launcher_records.h"
#include "overlay/codegen_host/codegen_host.h"
#include "overlay/codegen_host/codegen_host_discovery.h"
#include "overlay/codegen_host/codegen_host_generate.h"
#include "overlay/codegen_host/codegen_host_paths.h"
#include "overlay/codegen_host/codegen_host_persist.h"
#include "overlay/codegen_host/codegen_host_rebuild.h"
#include "overlay/codegen_host/codegen_host_scan.h"
#include "overlay/codegen_host/codegen_host_sources.h"
#include "overlay/codegen_host/codegen_host_state.h"
#include "overlay/codegen_host/codegen_host_toolchain_calls.h"
#include "platform/platform_env.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr const char* kGenerateStamp = ".fenwarp_last_generate";
constexpr const char* kExeNameFile = "fenwarp_exe_name-%s.txt";
constexpr size_t kStampChars = 63;
constexpr size_t kExeNameChars = 255;
constexpr size_t kDispatchListChars = 511;
constexpr size_t kLoopNoteBytes = 1024;
// A Generate older than this is no longer taken as the start of a loop.
constexpr long long kLoopWindowSeconds = 6 * 60 * 60;

bool forced(const CodegenHostConfig& cfg) {
    const std::string value =
        platform_env_string(PlatformEnvName::configured(codegen_force_setup_env(cfg)), "");
    return !value.empty() && value[0] != '0';
}

// The build folder: the variable as given, else the first existing candidate below the root,
// else the preferred name (made by the rebuild).
bool resolve_build_dir(const CodegenHostConfig& cfg, std::string& out) {
    const std::string given =
        platform_env_string(PlatformEnvName::configured(codegen_build_dir_env(cfg)), "");
    if (!given.empty()) {
        if (given.size() + 1 > kCodegenPathBytes) return false;
        out = given;
        return true;
    }
    const std::string& root = codegen_host_state().project_root;
    const char* names[] = {codegen_config_or(cfg.build_dir_name, "build"), "build-release", "build",
                           "build-ci"};
    for (const char* name : names) {
        std::string folder;
        if (codegen_join_path(folder, kCodegenPathBytes, root, name) && codegen_is_dir(folder)) {
            out = folder;
            return true;
        }
    }
    return codegen_join_path(out, kCodegenPathBytes, root,
                             codegen_config_or(cfg.build_dir_name, "build-release"));
}

bool resolve_exe_path(CodegenHostState& s) {
    std::string name = s.exe_basename;
    char file[kCodegenPathBytes];
    std::snprintf(file, sizeof file, kExeNameFile, s.cmake_target.c_str());
    std::string path;
    std::string line;
    if (codegen_join_path(path, kCodegenPathBytes, s.build_dir, file) &&
        codegen_read_first_line(path, kExeNameChars, line) && !codegen_trim_right(line).empty())
        name = codegen_trim_right(line);
    return codegen_join_path(s.exe_path, kCodegenPathBytes, s.build_dir, name);
}

void fill_roster(RecompLauncherCGameInfo& info) {
    CodegenHostState& s = codegen_host_state();
    s.disc_paths = codegen_scan_disc_list(codegen_read_file(s.game_toml), s.project_root);
    if (s.disc_paths.size() < 2) {
        s.disc_paths.clear();
        return;
    }
    for (size_t i = 0; i < s.disc_paths.size(); ++i)
        s.disc_roster[i] =
            RecompLauncherCDisc{static_cast<int32_t>(i + 1), 0, nullptr, s.disc_paths[i].c_str()};
    info.discs = s.disc_roster.data();
    info.disc_count = static_cast<int32_t>(s.disc_paths.size());
    info.persist_setup_discs = codegen_persist_setup_discs;
}

} // namespace

void codegen_clear_generate_stamp() {
    std::string path;
    if (codegen_join_path(path, kCodegenPathBytes, codegen_host_state().project_root,
                          kGenerateStamp))
        std::remove(path.c_str());
}

const char* codegen_loop_breaker_note() {
    CodegenHostState& s = codegen_host_state();
    if (s.cfg == nullptr) return nullptr;
    std::string stamp;
    std::string line;
    if (!codegen_join_path(stamp, kCodegenPathBytes, s.project_root, kGenerateStamp) ||
        !codegen_read_first_line(stamp, kStampChars, line))
        return nullptr;
    const long long then = std::atoll(codegen_trim_right(line).c_str());
    const long long now = static_cast<long long>(std::time(nullptr));
    if (then <= 0 || then > now || now - then > kLoopWindowSeconds) return nullptr;
    const bool dispatch_missing = codegen_game_dispatch_missing();
    const bool bios_missing = codegen_bios_backends_missing() != 0;
    if (!dispatch_missing && !bios_missing) return nullptr;
    std::string generated;
    codegen_join_path(generated, kCodegenPathBytes, s.project_root, "generated");
    const std::string list = codegen_list_dispatch_units(generated, kDispatchListChars);
    char note[kLoopNoteBytes];
    std::snprintf(note, sizeof note,
                  "A Generate completed here recently, yet the launcher still cannot find "
                  "%s%s%s. generated/ contains: %s. Running Generate again will very likely "
                  "loop \xE2\x80\x94 %s.",
                  dispatch_missing ? codegen_game_dispatch(*s.cfg) : "",
                  dispatch_missing && bios_missing ? " and " : "",
                  bios_missing ? "the BIOS backends under fenwarp/generated/" : "", list.c_str(),
                  dispatch_missing
                      ? "please report this to the port maintainer: the project's boot-EXE "
                        "names disagree"
                      : "Generate produced the game code but this program has no BIOS backend; "
                        "rebuild it from a complete checkout, then run Generate again");
    s.loop_breaker_note = note;
    std::fprintf(stderr, "fenwarp-codegen: %s\n", note);
    return s.loop_breaker_note.c_str();
}

void fenwarp_codegen_host_apply(RecompLauncherCGameInfo* info, const CodegenHostConfig* cfg) {
    if (info == nullptr || !codegen_config_usable(cfg)) return;
    CodegenHostState& s = codegen_host_state();
    s = CodegenHostState{};
    s.cfg = cfg;
    s.display = codegen_display_name(*cfg);
    s.cmake_target = cfg->cmake_target;
    s.exe_basename = cfg->exe_basename;

    const bool force = forced(*cfg);
    info->setup_offered = 1;
    if (!codegen_discover_project_root(*cfg, s.project_root)) {
        s.project_root.clear();
        if (force) info->setup_required = info->setup_generates = 1;
        return;
    }
    const bool missing = codegen_sources_missing(cfg) != 0;
    if (!codegen_resolve_cli_path(*cfg, s.project_root, s.cli_path)) {
        if (missing || force) info->setup_required = info->setup_generates = 1;
        return;
    }
    if (!codegen_join_path(s.game_toml, kCodegenPathBytes, s.project_root,
                           codegen_game_toml(*cfg)) ||
        !codegen_is_file(s.game_toml))
        return;
    s.ready = true;
    info->persist_setup = codegen_persist_setup;
    info->persist_user = nullptr;
    fill_roster(*info);

    info->generate = codegen_prepare_generate;
    info->generate_offered = 1;
    info->generate_title = "Generate BIOS + game C & rebuild";
    info->generate_busy_text = "Generating BIOS + game sources\xE2\x80\xA6";
    info->generate_done_text = "Sources ready \xE2\x80\x94 building\xE2\x80\xA6";
    if (resolve_build_dir(*cfg, s.build_dir) && resolve_exe_path(s)) {
        info->disc_prepare_title = "Generate & rebuild\xE2\x80\xA6";
        info->disc_prepare_note =
            codegen_config_or(cfg->rebuild_description, kCodegenConfig.rebuild_description);
        info->rebuild = codegen_rebuild_game;
        info->rebuild_busy_text = "Scheduling rebuild\xE2\x80\xA6";
        info->rebuild_exit_text = "Exiting to rebuild \xE2\x80\x94 the build runs in the "
                                  "background, then the game starts again\xE2\x80\xA6";
        info->rebuild_after_prepare = 1;
        info->relaunch_after_build = 1;
        info->toolchain_offered = 1;
        info->toolchain_ready = codegen_toolchain_ready_call;
        info->toolchain_ensure = codegen_ensure_toolchain;
        info->toolchain_update_available = codegen_toolchain_update_available;
        info->toolchain_repair_note = codegen_toolchain_repair_note;
        info->pgo_optimize = codegen_pgo_optimize;
        info->pgo_busy_text = "Scheduling FMV PGO optimize\xE2\x80\xA6";
        info->pgo_exit_text = "Exiting for Windows PGO train + rebuild\xE2\x80\xA6";
    } else {
        s.build_dir.clear();
        s.exe_path.clear();
        info->disc_prepare_title = "Generate sources\xE2\x80\xA6";
        info->disc_prepare_note =
            codegen_config_or(cfg->manual_description, kCodegenConfig.manual_description);
        info->generate_done_text = "Sources generated. Rebuild manually, then relaunch.";
    }
    if (!missing && !force) {
        codegen_clear_generate_stamp();
        return;
    }
    info->setup_required = info->setup_generates = 1;
    if (force) return;
    if (const char* note = codegen_loop_breaker_note()) info->disc_prepare_note = note;
}

bool psx_game_codegen_setup_apply(RecompLauncherCGameInfo* game_info) {
    fenwarp_codegen_host_apply(game_info, &kCodegenConfig);
    return game_info != nullptr && game_info->generate != nullptr;
}

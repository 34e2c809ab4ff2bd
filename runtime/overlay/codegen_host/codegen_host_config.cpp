#include "overlay/codegen_host/codegen_host_config.h"

#include "platform/platform_switch.h"

namespace {

constexpr const char* kDefaultDispatch = "generated/SLUS_000.01_dispatch.cpp";

} // namespace

const CodegenHostConfig kCodegenConfig = {
    "Fenwarp Demo",
    "",
    "",
    "",
    "tools/codegen/fenwarp_cli.py",
    "game.toml",
    "game.toml",
    kDefaultDispatch,
    "build",
    "marrowline",
    "marrowline",
    "",
    "Uses your disc and the project's code generator to regenerate generated/, then quits, "
    "rebuilds in the background and starts the new build.",
    "Regenerates generated/ with the project's code generator. The build folder could not be "
    "resolved \xE2\x80\x94 rebuild manually, then relaunch.",
};

const char* codegen_config_or(const char* value, const char* fallback) {
    return value != nullptr && value[0] != '\0' ? value : fallback;
}
const char* codegen_display_name(const CodegenHostConfig& cfg) {
    return codegen_config_or(cfg.display_name, "Game");
}
const char* codegen_project_root_env(const CodegenHostConfig& cfg) {
    return codegen_config_or(cfg.project_root_env, fenwarp_switch_name::FENWARP_PROJECT_ROOT);
}
const char* codegen_build_dir_env(const CodegenHostConfig& cfg) {
    return codegen_config_or(cfg.build_dir_env, fenwarp_switch_name::FENWARP_BUILD_DIR);
}
const char* codegen_force_setup_env(const CodegenHostConfig& cfg) {
    return codegen_config_or(cfg.force_setup_env, fenwarp_switch_name::FENWARP_FORCE_SETUP);
}
const char* codegen_project_marker(const CodegenHostConfig& cfg) {
    return codegen_config_or(cfg.project_marker, "game.toml");
}
const char* codegen_game_toml(const CodegenHostConfig& cfg) {
    return codegen_config_or(cfg.game_toml, "game.toml");
}
const char* codegen_game_dispatch(const CodegenHostConfig& cfg) {
    return codegen_config_or(cfg.game_dispatch, kDefaultDispatch);
}
bool codegen_config_usable(const CodegenHostConfig* cfg) {
    return cfg != nullptr && cfg->cmake_target != nullptr && cfg->cmake_target[0] != '\0' &&
           cfg->exe_basename != nullptr && cfg->exe_basename[0] != '\0';
}

// The code-generation host: the program regenerates its game code from the player's disc with the
// project's generator and rebuilds itself, when it runs from inside a project tree (a folder
// holding game.toml, the generator script and the generated sources).
#pragma once

// The built-in description of the project tree and of the product. Every field may be null or
// empty (the defaults below apply), except cmake_target and exe_basename: a record without them
// switches the whole host off.
struct CodegenHostConfig {
    const char* display_name;
    const char* project_root_env;
    const char* build_dir_env;
    const char* force_setup_env;
    const char* cli_relpath;
    const char* project_marker;
    const char* game_toml;
    const char* game_dispatch;
    const char* build_dir_name;
    const char* cmake_target;
    const char* exe_basename;
    const char* forward_description;
    const char* rebuild_description;
    const char* manual_description;
};

extern const CodegenHostConfig kCodegenConfig;

// A field, or its default when null or empty.
const char* codegen_config_or(const char* value, const char* fallback);
// The record's names with their defaults applied.
const char* codegen_display_name(const CodegenHostConfig& cfg);
const char* codegen_project_root_env(const CodegenHostConfig& cfg);
const char* codegen_build_dir_env(const CodegenHostConfig& cfg);
const char* codegen_force_setup_env(const CodegenHostConfig& cfg);
const char* codegen_project_marker(const CodegenHostConfig& cfg);
const char* codegen_game_toml(const CodegenHostConfig& cfg);
const char* codegen_game_dispatch(const CodegenHostConfig& cfg);
// Whether the record is usable at all.
bool codegen_config_usable(const CodegenHostConfig* cfg);

// The generator script's path below a project root when it is not configured, and the fallback
// checked when the configured one is missing.
constexpr const char* kCodegenDefaultCli = "fenwarp/fenwarp_cli.py";

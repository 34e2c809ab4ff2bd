// Table readers that parse_runtime_block runs after [runtime] and [wobbin_timing].
#pragma once

#include <filesystem>

#include <toml.hpp>

#include "config/config_runtime_config.h"

namespace FenwarpV4 {

// [timing]
void read_timing_table(const toml::value& root, RuntimeConfig& rc);

// [video]; a post_shader path resolves against `project_root`.
void read_video_table(const toml::value& root, const std::filesystem::path& project_root,
                      RuntimeConfig& rc);

// [launcher], [audio] and [controller], in that order.
void read_launcher_audio_controller_tables(const toml::value& root, RuntimeConfig& rc);

} // namespace FenwarpV4

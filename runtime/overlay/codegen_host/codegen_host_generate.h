// Generate: the project's generator reads the player's disc and writes the game's translated
// sources into the project tree, reporting progress as JSON lines.
#pragma once

#include "config/config_launcher_records.h"

#include <cstdint>
#include <string>

// Whether `root` lies in the temporary folder ($TMPDIR, else /tmp), compared by whole path
// components.
bool codegen_root_in_temp_folder(const std::string& root);
// The launcher's generate callback: 1 with the disc path in `out`, 0 with a sentence in
// `message`.
int32_t codegen_prepare_generate(const char* disc, char* out, size_t out_size, char* message,
                                 size_t message_size, PrepProgressFn progress, void* user);

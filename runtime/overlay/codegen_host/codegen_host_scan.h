// Line scanners over game.toml (not a TOML parser): the disc list of the [game] table and the
// overlay cache switch.
#pragma once

#include <string>
#include <vector>

// The disc paths of the [game] table's `discs` array: at most eight, each shorter than 1,024
// characters; relative ones are prefixed with `root` when the result fits.
std::vector<std::string> codegen_scan_disc_list(const std::string& text, const std::string& root);
// The last `overlay_cache = ...` line's verdict (whether its value begins "true"); false without
// one.
bool codegen_scan_overlay_cache(const std::string& text);
// The whole file, or empty when it cannot be read.
std::string codegen_read_file(const std::string& path);

// Stand-in declarations of start-up and session launch's second half (regional start-up, the
// launcher hand-off, disc and BIOS choice with their dialogs, content checks) until it lands.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace FenwarpV4::regional {
// No regional catalog in this build: always continues (-1).
int startup(int argc, char** argv);
} // namespace FenwarpV4::regional

// No launcher window can be shown here: 2.
int launcher_handoff_run();
// The launcher's disc check: refused (0) without the launcher.
int ae_disc_verify(const char* path, int* verdict, int* iso_readable, int* handoff);
// The required-disc content checks pass: no requirement is enforced here.
bool required_original_disc_matches(const std::filesystem::path& disc, std::string* error);
// A problem for the player: one "title: text" line on standard error.
void launcher_warning(const char* title, const char* text);

// Disc choice, command-line form: the --disc value (when not empty), else the configured disc
// (settings, then game.toml), normalised; taken when it names an existing file, else empty.
std::filesystem::path choose_session_disc(const std::optional<std::string>& cli_disc,
                                          const std::filesystem::path& configured);
// BIOS choice, command-line form: the argument looked up as BIOS paths are, matched to a backend
// by size and CRC-32 and activated; empty when nothing matches.
std::filesystem::path resolve_bios_for_runtime(const std::string& argument, const char* argv0,
                                               bool given);
// Whether the file matches a backend that could be activated.
bool validate_bios_for_launch(const std::filesystem::path& path);
// The start-up worker's job (overlay capture, loader and autocompile preparation): nothing yet.
void startup_worker_run(uint32_t codegen_hash);
// The roster position of a disc by its file stem: no match here (-1), so the selected disc number
// stands.
int roster_index_for_disc(const std::vector<std::filesystem::path>& roster,
                          const std::filesystem::path& path);

// psxcore's mod options, the start-up's mod steps for runs without the program:
//
//   --mods ROOT         initialise the mod runtime over ROOT and commit its selections for the
//                       disc (a failed initialisation runs on without mods)
//   --game-id ID        the game id the selections are resolved for
//   --exe PATH          the boot executable whose digest and entry the runtime takes (default:
//                       the disc's boot program, for the entry only)
//   --mods-report       after the session start, the "mod-report: " lines on standard output
//   --game-options TOML --options-file PATH
//                       arm the persistent game options of that game_options.toml with that
//                       file (saved at exit); when the run ends, "game-options: " and the state
#pragma once

#include <string>

struct PsxcoreModsOptions {
    std::string root;
    std::string game_id;
    std::string exe;
    std::string game_options;
    std::string options_file;
    bool report = false;
    // Commits of the disc before the session starts (modrt's --commits; psxcore commits once).
    int commits = 1;
};

// As psxcore_boot_option, for the options above.
int psxcore_mods_option(int argc, char** argv, int& i, PsxcoreModsOptions& o);
// Before the drive starts: initialise, commit `disc` and start the session (plugin activation);
// `disc` becomes the image to mount. 0 when the run goes on, else the exit code after a message.
int psxcore_mods_commit(const PsxcoreModsOptions& o, std::string& disc);
// Once the drive holds the disc: the disc layer sees the drive's image and the plan's disc
// patches start to apply.
void psxcore_mods_disc_mounted(const PsxcoreModsOptions& o);
// After the run: the game options' state line.
void psxcore_mods_finish(const PsxcoreModsOptions& o);
// The report lines of a session start; shared with modrt.
void psxcore_mods_report();

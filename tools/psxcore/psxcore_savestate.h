// psxcore's save-state options:
//
//   --savestate-dir DIR  configure save states at start: slot files under DIR/<bios token> for
//                        the boot program's entry PC (0 for a bare ROM), rewind from the
//                        environment, and the PSX_LOAD_SLOT load request
//   --dump-overlay save_states:SLOT:FILE
//                        after the run, the save-state menu opened at SLOT (0..11) as a PNG
//   --dump-overlay rewind:FILE
//                        after the run, the rewind strip opened and slid in, as a PNG
//                        (other --dump-overlay kinds are the native shard loader's)
#pragma once

#include <cstdint>
#include <string>

struct PsxBiosBackend;

struct PsxcoreSavestateOptions {
    std::string dir;
    std::string overlay; // "save_states" or "rewind"; empty: no dump
    int overlay_slot = 0;
    std::string overlay_file;
};

// When argv[i] is one of these options, consumes it (and its value) and returns 1; 0 for any
// other argument, -1 for a missing or malformed value.
int psxcore_savestate_option(int argc, char** argv, int& i, PsxcoreSavestateOptions& o);
// Configures save states and rewind for the session and stages PSX_LOAD_SLOT, as start-up does;
// nothing without --savestate-dir.
void psxcore_savestate_start(const PsxcoreSavestateOptions& o, const PsxBiosBackend* backend,
                             uint32_t entry_pc);
// Writes the overlay image --dump-overlay asks for; false (after a message) when it cannot.
bool psxcore_savestate_finish(const PsxcoreSavestateOptions& o);

// psxcore's save-state options:
//
//   --savestate-dir DIR  configure save states at start: slot files under DIR/<bios token> for
//                        the boot program's entry PC (0 for a bare ROM), rewind from the
//                        environment, and the PSX_LOAD_SLOT load request
#pragma once

#include <cstdint>
#include <string>

struct PsxBiosBackend;

struct PsxcoreSavestateOptions {
    std::string dir;
};

// When argv[i] is one of these options, consumes it (and its value) and returns 1; 0 for any
// other argument, -1 for a missing value.
int psxcore_savestate_option(int argc, char** argv, int& i, PsxcoreSavestateOptions& o);
// Configures save states and rewind for the session and stages PSX_LOAD_SLOT, as start-up does;
// nothing without --savestate-dir.
void psxcore_savestate_start(const PsxcoreSavestateOptions& o, const PsxBiosBackend* backend,
                             uint32_t entry_pc);

// psxcore's options for booting a disc through the BIOS:
//
//   --disc IMAGE        the disc in the drive (cue/bin, iso or chd); given again, the images
//                       make the drive's multi-disc roster, the first one in the drive
//   --bios-hle          the kernel-call tier of BIOS high-level emulation
//   --dump-hle-ring     after the run, one "hle vec=0x.. fn=0x.. route=N" line per ring record
//   --pad-script FILE   lines "frame buttons": from that VBlank on, socket 0 holds that
//                       active-low 16-bit digital pad word (decimal or 0x hex); a digital pad is
//                       connected on socket 0
//   --memcard-dir DIR   the memory-card folder (card1.mcd is socket 0's card)
//   --dump-state-digest after the run, "state_digest=<sha-256 hex>" of the demo's state block
//                       (address and size from the demo's build: PSXCORE_DEMO_STATE_ADDR/SIZE)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "psxcore_mods.h"

namespace PS1 {
class ISOReader;
}

struct PsxcoreBootOptions {
    bool bios_hle = false;
    bool dump_hle_ring = false;
    bool dump_state_digest = false;
    std::string disc;
    std::vector<std::string> roster; // every --disc, in order
    std::string pad_script;
    std::string memcard_dir;
    PsxcoreModsOptions mods;
};

// The boot program's file name: SYSTEM.CNF's first "cdrom:" path without folders and version,
// else PSX.EXE.
std::string psxcore_boot_file_name(PS1::ISOReader& iso);

// When argv[i] is one of these options, consumes it (and its value) and returns 1; returns 0 for
// any other argument and -1 when the option's value is missing.
int psxcore_boot_option(int argc, char** argv, int& i, PsxcoreBootOptions& o);
// Loads the pad script, commits the mods (with --mods) and brings up the drive, the pad and the
// cards; with a disc and a linked game unit, keeps the unit only when the disc's boot program is
// the text it was generated from (then registered as the text guard's reference). 0 when ready,
// else the exit code after a message.
int psxcore_boot_prepare(PsxcoreBootOptions& o);
// The disc's boot program's entry PC once prepared; 0 without a disc or boot program.
uint32_t psxcore_boot_exe_entry();
// Whether the pad script needs the per-VBlank hook.
bool psxcore_boot_wants_vblank_hook();
// Runs once after each VBlank event: applies the pad script.
void psxcore_boot_after_vblank();
// With --host, runs once per host frame: the script's word for the next VBlank becomes the
// debug server's port-1 override, which the next host frame applies.
void psxcore_boot_host_pad_hook();
// After the run: publishes the cards and prints the ring and the digest when asked; false, naming
// why, when a read of the disc failed on damage, and false when the digest cannot be made.
bool psxcore_boot_finish(const PsxcoreBootOptions& o);

// The core test driver: runs a BIOS image through the guest core from its reset vector.
//
//   psxcore --bios FILE [--frames N] [--dump-regs] [--dump-ram FILE]
//   (and the disc-boot options of psxcore_boot.h: --disc, --bios-hle, --pad-script, ...)
//
// Exit codes: 0 when the run loop returns normally, 1 after a fatal halt (missing, short or
// unknown BIOS file; traps; unknown dispatch), 2 on bad arguments. --dump-regs prints the 32
// general registers (MIPS names), pc, hi and lo as `name=0x%08X` lines on standard output;
// --dump-ram writes the addressable RAM as raw bytes. The executable's main is one line calling
// psxcore_main; the BIOS units and the registry of built-in backends are linked in beside it.
#pragma once

int psxcore_main(int argc, char** argv);

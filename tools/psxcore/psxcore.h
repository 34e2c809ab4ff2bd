// The core test driver: runs a BIOS image through the guest core from its reset vector.
//
//   psxcore --bios FILE [--frames N] [--dump-regs] [--dump-ram FILE] [--debug-port N]
//   (and the disc-boot options of psxcore_boot.h: --disc, --bios-hle, --pad-script, ...;
//   the watchdog options of psxcore_watchdog.h: --watchdog, --stall F:MS[:N])
//
// Exit codes: 0 when the run loop returns normally, 1 after a fatal halt (missing, short or
// unknown BIOS file; traps; unknown dispatch), 2 on bad arguments. --dump-regs prints the 32
// general registers (MIPS names), pc, hi and lo as `name=0x%08X` lines on standard output;
// --dump-ram writes the addressable RAM as raw bytes. --debug-port starts the local debug
// server on 127.0.0.1 (0: the default port 4370) unless PSX_DEBUG_SERVER is "0"; the run then
// goes on until the guest stops or a client sends `quit`, and a fatal halt keeps serving. The
// executable's main is one line calling psxcore_main; the BIOS units and the registry of built-in
// backends are linked in beside it.
#pragma once

#include <cstdint>
#include <string>

int psxcore_main(int argc, char** argv);
// Writes w x h RGB bytes (rows top to bottom) as a PNG; false when it cannot.
bool psxcore_write_png(const std::string& path, int w, int h, const uint8_t* rgb);

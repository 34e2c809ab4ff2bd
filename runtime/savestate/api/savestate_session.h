// One session's save states and rewind, as the program and psxcore both set them up once the
// game's entry address is known.
#pragma once

#include <cstdint>

struct PsxBiosBackend;

// The player's rewind preferences; 0 in a field leaves it to the environment (PSX_REWIND and
// friends) and the defaults.
struct SavestateRewindPrefs {
    int enabled = 0;
    unsigned depth = 0;
    unsigned interval = 0;
};

// The slot folder under `root` (none: the working folder) for this BIOS and program entry, the
// disc scope of a multi-disc roster (disc number from 1; 0 for a single disc) and the snapshot
// ring as `rewind` asks.
void savestate_session_setup(const char* root, uint32_t entry_pc, const PsxBiosBackend* backend,
                             int roster_disc, const SavestateRewindPrefs& rewind);

// The host frame counter: unsigned 64-bit count of host frames, 0 at session start and one more
// at every host frame (each guest VBlank). Devices and rings only sample it as their frame number
// (most keep its low 32 bits).
#pragma once

#include <cstdint>

extern uint64_t s_frame_count;

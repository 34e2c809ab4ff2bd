// Inert stand-ins for guest execution core globals that later work adds.
#pragma once

#include <cstdint>

// Guest address of the last translated block entered; never tracked here (0).
extern uint32_t g_psx_last_block;

// Inert guest execution core globals.
#include "stubs/stub_core.h"

uint32_t g_psx_last_block = 0;

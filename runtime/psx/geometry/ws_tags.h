// Per-primitive widescreen tagging services used by the GTE. The tag tables arrive with their own
// work; until then the stand-in in runtime/stubs/stub_widescreen.cpp records nothing.
#pragma once

#include <cstdint>

// Notes a screen position the GTE just projected (for the SXY tracking grid).
void gpu_ws_note_gte_sxy(int32_t sx, int32_t sy);

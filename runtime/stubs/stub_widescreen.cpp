// Inert widescreen primitive tagging: projected positions are not tracked.
#include "psx/geometry/ws_tags.h"

void gpu_ws_note_gte_sxy(int32_t, int32_t) {}

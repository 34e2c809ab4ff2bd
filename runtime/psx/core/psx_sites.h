// Guest-code site diagnostics.
#pragma once

#include <cstdint>

void psx_segment_miss_record_kind(uint32_t address, uint32_t canonical, uint32_t ra, uint32_t sp,
                                  uint32_t frame, uint32_t kind);

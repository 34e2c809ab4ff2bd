// Replies shared by the commands of the trace rings nothing fills: the empty dump, the reset and
// the required "lo" and "hi" address arguments of a range.
#pragma once

#include "debug/debug_trace_rings.h"

#include <cstdint>

// The required address arguments "lo" and "hi" (physical); false after the error reply.
bool debug_range_args(int id, const char* line, uint32_t* lo, uint32_t* hi);
// A dump of a ring nothing fills (its filter and count arguments change nothing), or the error
// `missing` when the ring could not be had.
void trace_ring_send_empty_dump(int id, TraceRing ring, const char* missing);
// Empties the ring when it exists and answers ok.
void trace_ring_send_reset(int id, TraceRing ring);

// The OpenXR readiness receipt for an outside launcher: when PSX_OPENXR_READY_FILE names a fresh
// path, a small JSON file is published there once the XR session is running (with the start-up
// load of PSX_LOAD_SLOT done), or once that awaited load failed. The file is never written over
// an existing one. Main thread only, first step of the host frame's diagnostics.
#pragma once

#include <cstdint>

inline constexpr int kOpenXrReadyRetryMs = 1000;

void openxr_ready_report_tick(uint64_t frame);

// Stand-in declarations of the GPU services that later work builds: the wide surfaces of the
// software rasteriser and the projective render switch. The GPU itself is in psx/gpu/gpu.h.
#pragma once

// The GPU ports, VBlank and display info are real; older includers reach them through here.
#include "psx/gpu/gpu.h"
// The gr_wide_ forwarders are real now; they live with the renderer back-end interface.
#include "psx/gpu/gr_backend.h"
// The projective render switch and the GPU diagnostics are real as well.
#include "psx/gpu/gpu_diag.h"

// The GLSL sources of depth reprojection's three programs: the depth map, the warp that moves a
// picture one cell per display pixel, and the resolve that puts screen-space pixels back.
#pragma once

extern const char kRpFullTriangleVs[];
extern const char kRpResolveFs[];
extern const char kRpDepthVs[];
extern const char kRpDepthFs[];
extern const char kRpWarpVs[];
extern const char kRpWarpFs[];

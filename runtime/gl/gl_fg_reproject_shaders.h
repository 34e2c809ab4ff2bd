// The GLSL sources of depth reprojection's three programs: the depth map, the warp that moves a
// picture one cell per display pixel, and the resolve that puts screen-space pixels back.
#pragma once

extern const char* const kRpFullTriangleVs;
extern const char* const kRpResolveFs;
extern const char* const kRpDepthVs;
extern const char* const kRpDepthFs;
extern const char* const kRpWarpVs;
extern const char* const kRpWarpFs;

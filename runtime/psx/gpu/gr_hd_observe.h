// The texel rectangle a textured draw samples, for texture dumping: inclusive bounds inside one
// 256 x 256 texture page.
#pragma once

struct GrTexelRect {
    int u_min;
    int v_min;
    int u_max;
    int v_max;
};

// A rectangle sampling texels from (u_start, v_start) toward the exclusive ends (u_end, v_end);
// an end below its start is a mirrored draw.
GrTexelRect gr_hd_rect_texels(int u_start, int u_end, int v_start, int v_end);
// A triangle; without perspective the far texel in the direction the mapping grows is not sampled.
GrTexelRect gr_hd_triangle_texels(const int xs[3], const int ys[3], const int us[3],
                                  const int vs[3], int perspective);

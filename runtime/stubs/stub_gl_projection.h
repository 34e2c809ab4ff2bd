// Stand-in declarations of the OpenGL renderer's projected-triangle path until it lands: the
// renderer cannot draw projected triangles, so the widescreen engine never hands it one.
#pragma once

// 1 when the renderer can draw triangles from homogeneous vertices: never, here.
int gl_renderer_projective_supported();
// Draws one triangle from three vertices of eight values each (x, y and w already multiplied by
// the drawing offset, w, texture u and v, red, green and blue in 0..1).
void gl_renderer_draw_projected_triangle(const double* vertices, int texpage, int clut_x,
                                         int clut_y, int raw, int semi_mode, int perspective);

// The renderer's registration with the GPU core below it: the back-end table it draws through
// and the answers the core and the geometry engine ask of it whichever back end draws.
#include "gl/gl_frame_gen.h"
#include "gl/gl_renderer.h"

void gl_renderer_register() {
    static constexpr GpuGlRenderer kRenderer = {gl_backend_get,
                                                gl_renderer_frame_generation,
                                                gl_renderer_fg_source,
                                                gl_renderer_pgxp_render_wanted,
                                                gl_renderer_texture_banks_supported,
                                                gl_renderer_select_texture_bank,
                                                gl_renderer_select_texture_bank_live_clut,
                                                gl_renderer_projective_supported,
                                                gl_renderer_draw_projected_triangle,
                                                gl_renderer_note_wide_triangle_recovery};
    gr_set_opengl(&kRenderer);
}

// The OpenGL calls come through SDL's lookup, so the probe links no OpenGL library of its own;
// the ImGui back end loads what it needs itself.
#include "menu_probe_gl.h"

#include "menu/runtime_ui_imgui.h"
#include "platform/platform_sdl3.h"

#include <GL/glcorearb.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>

#include <cfloat>
#include <cstdio>
#include <string>

namespace {

constexpr int kGlMajor = 3;
constexpr int kGlMinor = 3;
constexpr const char* kGlslVersion = "#version 150";
// A fixed step makes ImGui's time advance equally each frame, whatever the real clock does.
constexpr float kFrameSeconds = 1.0f / 60.0f;
constexpr const char* kMenuWindow = "##recomp-runtime-ui";
// ImGui names a child window after its parent, its own label and a hexadecimal id, so only the
// part before the id can be matched.
constexpr const char* kSectionsChild = "##recomp-runtime-ui/##sections_";

// Filled by load_gl once a context is current; until then the pointers are null and must not be
// called.
struct Gl {
    PFNGLGENFRAMEBUFFERSPROC gen_framebuffers;
    PFNGLDELETEFRAMEBUFFERSPROC delete_framebuffers;
    PFNGLBINDFRAMEBUFFERPROC bind_framebuffer;
    PFNGLGENRENDERBUFFERSPROC gen_renderbuffers;
    PFNGLDELETERENDERBUFFERSPROC delete_renderbuffers;
    PFNGLBINDRENDERBUFFERPROC bind_renderbuffer;
    PFNGLRENDERBUFFERSTORAGEPROC renderbuffer_storage;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC framebuffer_renderbuffer;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC check_framebuffer_status;
    PFNGLVIEWPORTPROC viewport;
    PFNGLCLEARCOLORPROC clear_color;
    PFNGLCLEARPROC clear;
    PFNGLREADPIXELSPROC read_pixels;
};

SDL_Window* s_window = nullptr;
SDL_GLContext s_context = nullptr;
// Outside menu_probe_gl_open, non-null also means that the ImGui back end has started, which the
// frame and close functions rely on.
ImGuiContext* s_imgui = nullptr;
Gl s_gl{};
GLuint s_fbo = 0;
GLuint s_color = 0;
// The size of the complete framebuffer, 0 when there is none; pixel reads are bounded by it.
int s_width = 0;
int s_height = 0;

template <typename Fn> bool load(Fn* out, const char* name) {
    *out = reinterpret_cast<Fn>(SDL_GL_GetProcAddress(name));
    return *out != nullptr;
}

// Stops at the first function that cannot be found and leaves the remaining pointers null.
bool load_gl() {
    return load(&s_gl.gen_framebuffers, "glGenFramebuffers") &&
           load(&s_gl.delete_framebuffers, "glDeleteFramebuffers") &&
           load(&s_gl.bind_framebuffer, "glBindFramebuffer") &&
           load(&s_gl.gen_renderbuffers, "glGenRenderbuffers") &&
           load(&s_gl.delete_renderbuffers, "glDeleteRenderbuffers") &&
           load(&s_gl.bind_renderbuffer, "glBindRenderbuffer") &&
           load(&s_gl.renderbuffer_storage, "glRenderbufferStorage") &&
           load(&s_gl.framebuffer_renderbuffer, "glFramebufferRenderbuffer") &&
           load(&s_gl.check_framebuffer_status, "glCheckFramebufferStatus") &&
           load(&s_gl.viewport, "glViewport") && load(&s_gl.clear_color, "glClearColor") &&
           load(&s_gl.clear, "glClear") && load(&s_gl.read_pixels, "glReadPixels");
}

// The zero tests also let this run after load_gl has failed: no target exists then, so no unloaded
// function is called.
void drop_target() {
    if (s_fbo != 0) s_gl.delete_framebuffers(1, &s_fbo);
    if (s_color != 0) s_gl.delete_renderbuffers(1, &s_color);
    s_fbo = s_color = 0;
    s_width = s_height = 0;
}

// A target of the same size is reused with its contents; any other size replaces it. The size is
// recorded only once the framebuffer is complete, so a failure leaves no target at all.
bool make_target(int width, int height) {
    if (s_fbo != 0 && width == s_width && height == s_height) return true;
    drop_target();
    s_gl.gen_renderbuffers(1, &s_color);
    s_gl.bind_renderbuffer(GL_RENDERBUFFER, s_color);
    s_gl.renderbuffer_storage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    s_gl.gen_framebuffers(1, &s_fbo);
    s_gl.bind_framebuffer(GL_FRAMEBUFFER, s_fbo);
    s_gl.framebuffer_renderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, s_color);
    if (s_gl.check_framebuffer_status(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        std::fprintf(stderr, "menu-probe: the %dx%d framebuffer is incomplete\n", width, height);
        drop_target();
        return false;
    }
    s_width = width;
    s_height = height;
    return true;
}

// Finds the first window submitted in the latest frame whose name starts with the prefix. Active
// keeps its value after rendering until the next NewFrame, so this can be asked once the frame is
// done.
const ImGuiWindow* drawn(const std::string& prefix) {
    for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (w->Active && std::string(w->Name).starts_with(prefix)) return w;
    return nullptr;
}

} // namespace

bool menu_probe_gl_open() {
    if (!SDL_Init(SDL_INIT_VIDEO)) {
        std::fprintf(stderr, "menu-probe: no video: %s\n", SDL_GetError());
        return false;
    }
    // SDL reads these attributes when it creates the window and the context, so they come first.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, kGlMajor);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, kGlMinor);
    // The window stays hidden at 1x1 because it only carries the context; drawing goes to the
    // framebuffer, whose size is independent of it.
    s_window = SDL_CreateWindow("menu-probe", 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (s_window != nullptr) s_context = SDL_GL_CreateContext(s_window);
    if (s_context == nullptr || SDL_GL_MakeCurrent(s_window, s_context) != 0 || !load_gl()) {
        std::fprintf(stderr, "menu-probe: no OpenGL 3.3 core context: %s\n", SDL_GetError());
        menu_probe_gl_close();
        return false;
    }
    s_imgui = ImGui::CreateContext();
    ImGui::SetCurrentContext(s_imgui);
    // Without this ImGui would load and save window positions in an ini file, and one run could
    // alter the layout of the next.
    ImGui::GetIO().IniFilename = nullptr;
    if (!ImGui_ImplOpenGL3_Init(kGlslVersion)) {
        std::fprintf(stderr, "menu-probe: the ImGui OpenGL 3 back end did not start\n");
        // The context is destroyed here and cleared, so that menu_probe_gl_close does not shut
        // down a back end that never started.
        ImGui::DestroyContext(s_imgui);
        s_imgui = nullptr;
        menu_probe_gl_close();
        return false;
    }
    return true;
}

// Undoes whatever part of the opening succeeded, in reverse order. The back end and the
// framebuffer own OpenGL objects, so both go before the OpenGL context does.
void menu_probe_gl_close() {
    if (s_imgui != nullptr) {
        ImGui_ImplOpenGL3_Shutdown();
        ImGui::DestroyContext(s_imgui);
        s_imgui = nullptr;
    }
    if (s_context != nullptr) {
        drop_target();
        SDL_GL_DeleteContext(s_context);
        s_context = nullptr;
    }
    if (s_window != nullptr) SDL_DestroyWindow(s_window);
    s_window = nullptr;
    SDL_Quit();
}

// Draws one menu frame into the framebuffer, then prints the menu window's place and size if the
// menu is open after drawing. False means that nothing was drawn: the probe is not open, a size is
// not positive or the framebuffer could not be made.
bool menu_probe_gl_frame(RecompRuntimeUi* ui, int width, int height) {
    if (s_imgui == nullptr || width <= 0 || height <= 0 || !make_target(width, height))
        return false;
    s_gl.bind_framebuffer(GL_FRAMEBUFFER, s_fbo);
    s_gl.viewport(0, 0, width, height);
    // The white background shows wherever the menu leaves a pixel uncovered, and shines through
    // translucent parts.
    s_gl.clear_color(1.0f, 1.0f, 1.0f, 1.0f);
    s_gl.clear(GL_COLOR_BUFFER_BIT);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
    io.DisplayFramebufferScale = ImVec2(1.0f, 1.0f);
    io.DeltaTime = kFrameSeconds;
    // ImGui's value for no mouse, so that nothing is drawn as hovered.
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    recomp_runtime_ui_render_imgui(ui);
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    // The sections child's name starts with the same prefix, but ImGui keeps a parent ahead of its
    // children in the list, so the menu window is found first.
    if (const ImGuiWindow* w = drawn(kMenuWindow); w != nullptr && ui->open) {
        const ImGuiWindow* sections = drawn(kSectionsChild);
        std::printf("window %d,%d %dx%d columns=%d\n", static_cast<int>(w->Pos.x),
                    static_cast<int>(w->Pos.y), static_cast<int>(w->Size.x),
                    static_cast<int>(w->Size.y), sections != nullptr ? 2 : 1);
        if (sections != nullptr) std::printf("sections_w=%d\n", static_cast<int>(sections->Size.x));
    }
    return true;
}

// Reads from the last drawn frame, with y counted from the top. OpenGL counts rows from the
// bottom, so in a target 480 high y 0 reads row 479 and y 479 reads row 0.
bool menu_probe_gl_pixel(int x, int y) {
    if (s_fbo == 0 || x < 0 || y < 0 || x >= s_width || y >= s_height) return false;
    unsigned char rgba[4] = {};
    s_gl.bind_framebuffer(GL_FRAMEBUFFER, s_fbo);
    s_gl.read_pixels(x, s_height - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    std::printf("%d %d %d\n", rgba[0], rgba[1], rgba[2]);
    return true;
}

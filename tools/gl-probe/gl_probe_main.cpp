// gl-probe: opens a hidden window with an OpenGL 3.3 core context, selects the OpenGL back end,
// initialises the GPU core and runs commands (from the command line or one per script line)
// that draw, transfer and read back through it.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "gl_probe_commands.h"

namespace {

GlProbeArgs split(const std::string& line) {
    std::istringstream in(line);
    GlProbeArgs out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    GlProbeSetup setup;
    std::string script;
    GlProbeArgs command;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (!command.empty()) {
            command.push_back(a);
        } else if (a == "--scale" && i + 1 < argc) {
            setup.scale = std::atoi(argv[++i]);
        } else if (a == "--window" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &setup.window_w, &setup.window_h) != 2 ||
                setup.window_w <= 0 || setup.window_h <= 0) {
                std::printf("gl-probe: --window wants WIDTHxHEIGHT\n");
                return 1;
            }
        } else if (a == "--dual") {
            setup.dual = true;
        } else if (a == "--no-dither") {
            setup.no_dither = true;
        } else if (a == "--script" && i + 1 < argc) {
            script = argv[++i];
        } else {
            command.push_back(a);
        }
    }
    // The PNG writer and the frame filters need no window.
    if (!gl_probe_needs_gl(command)) return gl_probe_run_without_gl(command) ? 0 : 1;

    bool ready = false;
    SDL_Window* window = gl_probe_open("gl-probe", setup, &ready);
    if (window == nullptr) return 1;
    int rc = ready ? 0 : 1;
    if (ready && !script.empty()) {
        std::ifstream in(script);
        if (!in) {
            std::printf("gl-probe: cannot read %s\n", script.c_str());
            rc = 1;
        }
        for (std::string line; rc == 0 && std::getline(in, line);)
            if (!gl_probe_run(split(line))) rc = 1;
    } else if (ready && !gl_probe_run(command)) {
        rc = 1;
    }
    gl_probe_close(window, ready);
    return rc;
}

// spu-render SCRIPT OUT.wav: applies a script of SPU register writes, DMA blocks and cycle
// advances to a fresh SPU and writes everything it renders as a 44,100 Hz stereo WAV file.
#include "spu_render_script.h"

#include <cstdio>
#include <fstream>
#include <iterator>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: spu-render SCRIPT OUT.wav\n", stderr);
        return 2;
    }
    const std::filesystem::path script_path = argv[1];
    std::ifstream in(script_path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "spu-render: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string script{std::istreambuf_iterator<char>(in), {}};
    const SpuRenderResult r = spu_render_run(script, script_path.parent_path());
    if (!r.ok) {
        std::fprintf(stderr, "spu-render: %s: %s\n", argv[1], r.error.c_str());
        return 1;
    }
    const std::string wav = spu_render_wav(r.frames);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    if (!out.write(wav.data(), static_cast<std::streamsize>(wav.size())) || !out.flush()) {
        std::fprintf(stderr, "spu-render: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("spu-render: %zu frames\n", r.frames.size() / 2);
    return 0;
}

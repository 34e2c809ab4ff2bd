// mdec-probe: drives the MDEC model from a script and writes what it decodes.
//
// The script is text: whitespace-separated 32-bit hexadecimal words written to the data register
// (command words and their parameters), "ctrl=HEX" to write the control register, and "#" to the
// end of a line for comments. After the script the pending output is read out as words, as DMA
// channel 1 takes them (colour macroblocks in rows of 16 pixels); it goes to OUT as raw bytes, or
// to standard output as hexadecimal, followed by one status line.
#include "psx/mdec/mdec.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t DATA = 0x1F801820;
constexpr uint32_t CTRL = 0x1F801824;

bool parse_hex(const std::string& text, uint32_t& out) {
    if (text.empty() || text.size() > 10) return false;
    char* end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, 16);
    if (end == nullptr || *end != '\0' || v > 0xFFFFFFFFul) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

bool run_script(std::istream& in) {
    std::string line;
    int line_no = 0;
    while (std::getline(in, line)) {
        ++line_no;
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string tok;
        while (words >> tok) {
            bool ctrl = tok.rfind("ctrl=", 0) == 0;
            uint32_t v = 0;
            if (!parse_hex(ctrl ? tok.substr(5) : tok, v)) {
                std::fprintf(stderr, "mdec-probe: line %d: not a hexadecimal word: %s\n", line_no,
                             tok.c_str());
                return false;
            }
            mdec_write(ctrl ? CTRL : DATA, v);
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: mdec-probe SCRIPT [OUT]\n");
        return 2;
    }
    std::ifstream script(argv[1]);
    if (!script) {
        std::fprintf(stderr, "mdec-probe: cannot open %s\n", argv[1]);
        return 1;
    }
    mdec_init();
    if (!run_script(script)) return 1;
    std::vector<uint8_t> pixels;
    while (mdec_dma_read_ready()) {
        uint32_t w = mdec_dma_read_word();
        for (int i = 0; i < 4; ++i)
            pixels.push_back(static_cast<uint8_t>(w >> (8 * i)));
    }
    if (argc == 3) {
        std::ofstream out(argv[2], std::ios::binary);
        out.write(reinterpret_cast<const char*>(pixels.data()),
                  static_cast<std::streamsize>(pixels.size()));
        if (!out) {
            std::fprintf(stderr, "mdec-probe: cannot write %s\n", argv[2]);
            return 1;
        }
    } else {
        for (size_t i = 0; i < pixels.size(); ++i)
            std::printf("%02X%s", pixels[i], (i % 32 == 31 || i + 1 == pixels.size()) ? "\n" : " ");
    }
    MdecDebugState st{};
    mdec_debug_get_state(&st);
    std::printf("bytes=%zu status=%08X macroblocks=%u blocks=%u stop=%u decodes=%u\n",
                pixels.size(), mdec_read(CTRL), st.decode_macroblocks, st.decode_blocks,
                st.decode_stop_reason, mdec_get_decode_count());
    return 0;
}

// input-probe: prints what the host input's pure functions make of their arguments.
//
//   input-probe sources TEXT                 one "button N" or "axis N +|-" line per source
//   input-probe stick X Y DEADZONE ANTI      "XBYTE YBYTE" of the DualShock stick conversion
//   input-probe keymap FILE                  FILE read as config.ini; "ID NAME 'LABEL'" for
//                                            each of the 14 host key actions
#include "host/host_input_map.h"
#include "host/host_keymap.h"
#include "host/host_pad_sample.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kLabelSize = 64;

int usage() {
    std::fprintf(stderr, "usage: input-probe sources TEXT\n"
                         "       input-probe stick X Y DEADZONE ANTI\n"
                         "       input-probe keymap FILE\n");
    return 2;
}

bool parse_int(const char* s, int& out) {
    auto [end, ec] = std::from_chars(s, s + std::strlen(s), out);
    return ec == std::errc() && *end == '\0' && end != s;
}

int sources(const char* text) {
    for (const GamepadSource& s : parse_source_list(text)) {
        if (s.kind == kSourceButton)
            std::printf("button %d\n", s.index);
        else
            std::printf("axis %d %c\n", s.index, s.kind == kSourceAxisPlus ? '+' : '-');
    }
    return 0;
}

int stick(char** args) {
    int v[4];
    for (int i = 0; i < 4; ++i)
        if (!parse_int(args[i], v[i])) return usage();
    uint8_t x = 0, y = 0;
    psx_stick_to_dualshock(v[0], v[1], v[2], v[3], &x, &y);
    std::printf("%u %u\n", x, y);
    return 0;
}

int keymap(const char* path) {
    host_keymap_load(path);
    char label[kLabelSize];
    for (int id = 0; id < kHostKeyActions; ++id)
        std::printf("%d %s '%s'\n", id, host_keymap_action_name(id),
                    host_keymap_label(id, label, sizeof label));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "sources") == 0) return sources(argv[2]);
    if (argc == 6 && std::strcmp(argv[1], "stick") == 0) return stick(argv + 2);
    if (argc == 3 && std::strcmp(argv[1], "keymap") == 0) return keymap(argv[2]);
    return usage();
}

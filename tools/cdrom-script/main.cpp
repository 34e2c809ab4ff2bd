// cdrom-script IMAGE SCRIPT: runs register writes and cycle advances against the CD-ROM drive
// with IMAGE mounted and prints the responses and interrupts with their guest cycles.
//
// Script lines: write REG VALUE | read REG | cmd CODE [PARAM...] | ack [MASK] | response |
// advance CYCLES | wait-irq [MAX_CYCLES]; numbers in C notation (0x.. for hex); '#' comments.
#include "cdrom_script.h"

#include <cstdio>
#include <fstream>
#include <sstream>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: cdrom-script IMAGE SCRIPT\n");
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cdrom-script: cannot read %s\n", argv[2]);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string out, error;
    const bool ok = cdrom_run_script(argv[1], text.str(), out, error);
    std::fputs(out.c_str(), stdout);
    if (!ok) {
        std::fprintf(stderr, "cdrom-script: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

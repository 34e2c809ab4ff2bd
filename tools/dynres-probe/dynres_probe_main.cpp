// dynres-probe [SCRIPT]: runs a dynamic-resolution controller script from the file, else from
// standard input (see dynres_script.h).
#include "dynres_script.h"

#include <cstdio>
#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fprintf(stderr, "usage: dynres-probe [SCRIPT]\n");
        return 2;
    }
    if (argc == 2) {
        std::ifstream in(argv[1]);
        if (!in) {
            std::fprintf(stderr, "dynres-probe: cannot open %s\n", argv[1]);
            return 2;
        }
        return dynres_script_run(in, stdout);
    }
    return dynres_script_run(std::cin, stdout);
}

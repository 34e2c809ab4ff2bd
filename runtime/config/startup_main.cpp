// The program's entry: the whole start-up lives in the start-up library.
#include "config/startup_main.h"

int main(int argc, char** argv) {
    return fenwarp_main(argc, argv);
}

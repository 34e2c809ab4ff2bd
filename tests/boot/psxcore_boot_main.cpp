// psxcore with the bundled BIOS unit: boots disc images through the project's own BIOS.
#include "psxcore.h"

int main(int argc, char** argv) {
    return psxcore_main(argc, argv);
}

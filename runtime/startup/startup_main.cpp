// The program's entry: the whole start-up lives in the start-up library, handed the launcher's
// window and the build identity this program links.
#include "startup/startup_main.h"
#include "launcher/launcher_entry.h"

int main(int argc, char** argv) {
    return fenwarp_main(argc, argv, {recomp_launcher_run_window, fenwarp_build_identity()});
}

// Program entry. The game session cannot start yet: until the guest core, the devices and the
// start-up sequence exist, the program reports what this build can do and exits.
#include <cstdio>

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    std::printf("fenwarp: main() entered\n");
    std::printf("fenwarp runtime: Marrowline host, early build.\n"
                "fenwarp runtime: this build cannot run the game yet; it provides the build,\n"
                "fenwarp runtime: the Linux platform layer and checksum services, exercised by "
                "./test.sh.\n");
    std::fflush(stdout);
    return 0;
}

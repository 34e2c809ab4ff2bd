// Prints "argv:" and every argument quoted on one line. Unless RELAUNCH_PROBE_DONE is set, it sets
// it and starts itself again with the same arguments; the second run only prints.
#include "host_base/host_relaunch.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    std::string line = "argv:";
    for (int i = 1; i < argc; ++i) {
        std::string quoted(psx_win_cmdline_quote(argv[i], nullptr, 0) + 1, '\0');
        psx_win_cmdline_quote(argv[i], quoted.data(), quoted.size());
        quoted.pop_back();
        line += " " + quoted;
    }
    std::printf("%s\n", line.c_str());
    if (std::getenv("RELAUNCH_PROBE_DONE") != nullptr) return 0;
    setenv("RELAUNCH_PROBE_DONE", "1", 1);
    psx_relaunch_self(argc, argv);
    std::fprintf(stderr, "fenwarp: relaunch failed (%s)\n", std::strerror(errno));
    return 1;
}

// Program entry. The game session cannot start yet: until the guest core, the devices and the
// start-up sequence exist, the program answers the plugin audit and otherwise reports what this
// build can do.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "mods/mod_plugin_audit.h"

namespace {

// "--audit-mod-plugins ROOT...": the roots run up to the next argument that begins with "--".
// Only the first occurrence counts; nothing after the audit runs.
bool run_plugin_audit(int argc, char** argv, int& exit_code) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--audit-mod-plugins") != 0) continue;
        std::vector<std::filesystem::path> roots;
        for (int j = i + 1; j < argc && std::strncmp(argv[j], "--", 2) != 0; ++j)
            roots.emplace_back(argv[j]);
        exit_code = FenwarpV4::mod_print_plugin_audit(roots, stdout);
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    std::printf("fenwarp: main() entered\n");
    int exit_code = 0;
    if (run_plugin_audit(argc, argv, exit_code)) {
        std::fflush(stdout);
        return exit_code;
    }
    std::printf(
        "fenwarp runtime: Marrowline host, early build.\n"
        "fenwarp runtime: this build cannot run the game yet. It offers:\n"
        "fenwarp runtime:   --audit-mod-plugins ROOT...  check mod manifests against the "
        "compiled-in plugins\n"
        "fenwarp runtime: and the tools config-probe, disc-probe and modctl (build/bin/).\n");
    std::fflush(stdout);
    return 0;
}

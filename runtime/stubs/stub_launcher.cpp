// Inert launcher: no wait-loop family, no boot timing, no relaunch path.
#include "stubs/stub_launcher.h"

#include <cstdio>
#include <string>

int psx_build_idle_wait_configure() {
    return -1;
}
void launcher_boot_timing_mark(const char*) {}

namespace {

std::string& recorded_relaunch_exe() {
    static std::string path;
    return path;
}

} // namespace

int recomp_launcher_relaunch_exe(char* buf, size_t size) {
    const std::string& path = recorded_relaunch_exe();
    if (buf == nullptr || size == 0 || path.empty()) return 0;
    std::snprintf(buf, size, "%s", path.c_str());
    return 1;
}

void recomp_launcher_relaunch_exe_record_for_tests(const char* path) {
    recorded_relaunch_exe() = path != nullptr ? path : "";
}

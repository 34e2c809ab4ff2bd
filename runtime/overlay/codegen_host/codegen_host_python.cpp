/*
 * Finds a Python interpreter by trying sources from the most to the least specific, and provides
 * the helper that captures one line from a child program. The search uses that helper to ask a
 * candidate on PATH for its real executable. The output path is assigned only on success, so a
 * failed search leaves the caller's value standing.
 */
#include "overlay/codegen_host/codegen_host_python.h"

#include "overlay/codegen_host/codegen_host_env.h"
#include "overlay/codegen_host/codegen_host_paths.h"
#include "overlay/codegen_host/codegen_host_toolchain.h"
#include "platform/platform_env.h"
#include "platform/platform_process.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr size_t kStoreTestChars = 1099;
constexpr size_t kLineChars = 1099;
constexpr int kCaptureWaitMs = 8000;
constexpr const char* kWhereAmI = "import sys; print(sys.executable)";

bool usable(const std::string& path) {
    return codegen_is_file(path) && !codegen_python_path_is_store(path);
}

} // namespace

bool codegen_python_path_is_store(const std::string& path) {
    std::string lower = path.substr(0, kStoreTestChars);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("windowsapps") != std::string::npos ||
           lower.find("pythonsoftwarefoundation") != std::string::npos;
}

bool codegen_capture_first_line(const std::vector<std::string>& argv, std::string& out) {
    PlatformSpawnOptions options;
    options.capture_output = true;
    options.capture_stdout_only = true;
    // A copy, because preparing the environment takes the argument list as something it may
    // change, and the caller's list is const.
    std::vector<std::string> child = argv;
    PlatformProcess process;
    if (!codegen_env_prepare_child(child, options.environment) ||
        !platform_process_spawn(child, options, process))
        return false;
    std::string text;
    // Stops at the first newline, so a program that keeps writing is not read to its end. The 8 s
    // limit applies to each read, not to the whole loop.
    while (text.find('\n') == std::string::npos &&
           platform_process_read(process, text, kCaptureWaitMs) == PlatformReadResult::Data) {
    }
    platform_process_close(process);
    // A child that has not ended in time is killed, yet the line it already wrote is still used.
    // Its exit code is not looked at.
    if (platform_process_wait(process, kCaptureWaitMs) != 1) platform_process_kill(process, -1);
    std::string line = text.substr(0, text.find('\n'));
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    out = line.substr(0, kLineChars);
    return !out.empty();
}

bool codegen_find_python(std::string& out) {
    for (const PlatformEnvName name :
         {PlatformEnvName("MORRANT_PYTHON"), PlatformEnvName("PYTHON")}) {
        const std::string value = codegen_env_get(name);
        // The variable must name an existing file. A bare command such as "python3" is not
        // searched on PATH here and normally falls through to the later steps.
        if (!value.empty() && usable(value)) {
            out = value;
            return true;
        }
    }
    std::string bin;
    bool system = false;
    // A folder flagged as system is passed over, which leaves its interpreters to the PATH search
    // below.
    if (codegen_resolve_toolchain_bin(bin, system) && !system) {
        for (const char* name : {"python3", "python"}) {
            std::string path;
            if (codegen_join_path(path, kCodegenPathBytes, bin, name) && codegen_is_file(path)) {
                out = path;
                return true;
            }
        }
    }
    for (const char* name : {"python3", "python"}) {
        std::string program;
        std::string line;
        // The program on PATH may be a wrapper or shim, so it is run and its sys.executable is
        // used instead, provided that names an existing file.
        if (codegen_env_find_program(name, program) &&
            codegen_capture_first_line({program, "-c", kWhereAmI}, line) && usable(line)) {
            out = line;
            return true;
        }
    }
    // The last resort takes the program found on PATH as it is, for the case where it could not
    // report a usable path.
    for (const char* name : {"python3", "python"}) {
        std::string program;
        if (codegen_env_find_program(name, program)) {
            out = program;
            return true;
        }
    }
    return false;
}

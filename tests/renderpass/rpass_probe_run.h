// Runs rpass-probe from the build folder on a script file and reads its output lines.
#pragma once

#include "support/test_support_files.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace rpass_test {

// rpass-probe OPTIONS --script FILE with `env` assignments before it; the script is written to
// `dir`/script.txt. Answers standard output and error together.
inline std::string run_probe(const std::filesystem::path& dir, const std::string& options,
                             const std::string& script, const std::string& env) {
    const char* bin = std::getenv("FENWARP_BINARY_DIR");
    if (bin == nullptr) return "FENWARP_BINARY_DIR unset";
    const auto path = dir / "script.txt";
    fenwarp_test::write_file(path, script);
    const std::string command = env + " '" + std::string(bin) + "/bin/rpass-probe' " + options +
                                " --script '" + path.string() + "' 2>&1";
    int status = 0;
    return fenwarp_test::run_capture(command, &status);
}

// The output holds `line` as a whole line.
inline bool has_line(const std::string& out, const std::string& line) {
    return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

// How often `text` occurs in the output.
inline size_t count_of(const std::string& out, const std::string& text) {
    size_t n = 0;
    for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1))
        ++n;
    return n;
}

} // namespace rpass_test

// Runs one of the probe tools on a script written into the test's own folder and returns what it
// printed (standard output and errors together).
#pragma once

#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

class ProbeScriptTest : public ::testing::Test {
  protected:
    explicit ProbeScriptTest(std::string tool) : tool_(std::move(tool)), dir_(tool_) {}

    // Runs a script with the given environment prefix.
    std::string run(const std::string& script, const std::string& env = "") {
        const char* bin = std::getenv("FENWARP_BINARY_DIR");
        if (bin == nullptr) return "FENWARP_BINARY_DIR unset";
        const auto path = dir_ / "script.txt";
        fenwarp_test::write_file(path, script);
        const std::string command =
            env + " '" + std::string(bin) + "/bin/" + tool_ + "' '" + path.string() + "' 2>&1";
        std::string out;
        FILE* p = popen(command.c_str(), "r");
        if (p == nullptr) return out;
        char buf[512];
        while (std::fgets(buf, sizeof(buf), p) != nullptr)
            out += buf;
        pclose(p);
        return out;
    }
    // Whether the output holds this whole line.
    static bool has(const std::string& out, const std::string& line) {
        return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
    }

  private:
    std::string tool_;
    fenwarp_test::TempDir dir_;
};

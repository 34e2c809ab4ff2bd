// The mdec-probe tool end to end: one 15-bit macroblock in, 512 bytes of pixels out.
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// Runs the built tool through a shell on a small command script, then checks its summary line,
// exit status and output size.
TEST(MdecProbe, OneMacroblockToFile) {
    const char* bin = std::getenv("FENWARP_BINARY_DIR");
    ASSERT_NE(bin, nullptr);
    const fenwarp_test::TempDir dir("mdec-probe");
    const auto script = dir / "mb.txt";
    const auto out = dir / "mb.bin";
    // The command's low digits, 0006, count the six data words that follow, one per block.
    fenwarp_test::write_file(script, "# one macroblock, zero scale table\n38000006\n"
                                     "FE000400 FE000400 FE000400 FE000400 FE000400 FE000400\n");
    std::string cmd =
        std::string(bin) + "/bin/mdec-probe '" + script.string() + "' '" + out.string() + "'";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[256] = {};
    ASSERT_NE(std::fgets(line, sizeof(line), p), nullptr);
    // pclose waits for the tool to exit, so the output is complete before its size is checked.
    EXPECT_EQ(pclose(p), 0);
    EXPECT_EQ(std::string(line),
              "bytes=512 status=8604FFFF macroblocks=1 blocks=6 stop=1 decodes=1\n");
    EXPECT_EQ(std::filesystem::file_size(out), 512u);
}

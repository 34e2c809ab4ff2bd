// The bounded reader every HD texture replacement image and HD FMV pack file goes through.
#include "content/content_file.h"

#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

TEST(ContentFile, ReadsWholeFilesWithinTheBoundAndNothingElse) {
    fenwarp_test::TempDir dir("content-file");
    fenwarp_test::write_file(dir / "one", "x");
    fenwarp_test::write_file(dir / "empty", "");
    // Sparse, so the test writes nothing close to their sizes.
    for (const auto& [name, size] : {std::pair{"at_bound", kContentFileMaxBytes},
                                     std::pair{"over_bound", kContentFileMaxBytes + 1}}) {
        fenwarp_test::write_file(dir / name, "");
        std::filesystem::resize_file(dir / name, size);
    }
    const struct {
        const char* name;
        bool ok;
        uint64_t size;
    } cases[] = {
        {"one", true, 1},         {"at_bound", true, kContentFileMaxBytes},
        {"over_bound", false, 0}, {"empty", false, 0},
        {"missing", false, 0},    {"one/below_a_file", false, 0},
        {".", false, 0}, // a folder opens but cannot be read
    };
    for (const auto& c : cases) {
        Bytes out{'s', 't', 'a', 'l', 'e'};
        EXPECT_EQ(content_file_read(dir / c.name, &out), c.ok) << c.name;
        EXPECT_EQ(out.size(), c.size) << c.name;
    }
    Bytes one;
    ASSERT_TRUE(content_file_read(dir / "one", &one));
    EXPECT_EQ(one, Bytes{'x'});
}

} // namespace

// The shader preset scan over folders written by the test: which files count as presets, their
// labels and order, and matching a stored path (relative or absolute) against a preset's file.
#include "screens/launcher_shader_presets.h"

#include "launcher/launcher_model.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using fenwarp_test::TempDir;

// Missing parent folders are created first, because opening a file for writing does not create
// them. The single byte means that no expectation here can rest on what a preset contains.
void touch(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    fenwarp_test::write_bytes(path, std::vector<uint8_t>{'x'});
}

// Extensions match in any letter case. A leading underscore or dot hides a file and also
// everything under a folder so named, which leaves three presets of the nine files.
TEST(ShaderPresets, ScanKeepsVisiblePresetsSortedByLabel) {
    TempDir dir{"shaders"};
    const std::filesystem::path root = dir / "shaders";
    touch(root / "crt" / "royale-fast.glslp");
    touch(root / "Zebra_Lines.GLSL");
    touch(root / "aa.GlSlP");
    touch(root / "backup.glslp.bak");
    touch(root / "notes.txt");
    touch(root / "_private" / "hidden.glsl");
    touch(root / ".git" / "x.glslp");
    touch(root / "crt" / "_draft.glsl");
    touch(root / "crt" / ".old.glslp");
    std::filesystem::create_directories(root / "folder.glsl"); // a folder, not a preset

    const std::vector<rui::ShaderPresetEntry> list = rui::shader_scan(root.string());
    std::vector<std::string> labels;
    for (const rui::ShaderPresetEntry& e : list)
        labels.push_back(e.label);
    // The label joins the folder and the file stem, turns dashes and underscores into spaces and
    // capitalises words: crt/royale-fast.glslp becomes "Crt Royale Fast".
    EXPECT_EQ(labels, (std::vector<std::string>{"Aa", "Crt Royale Fast", "Zebra Lines"}));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1].path, (root / "crt" / "royale-fast.glslp").string());

    // A missing folder and an empty root both give an empty list, not an exception.
    EXPECT_TRUE(rui::shader_scan((dir / "missing").string()).empty());
    EXPECT_TRUE(rui::shader_scan("").empty());
}

TEST(ShaderPresets, StoredPathsMatchTheSameFile) {
    TempDir dir{"shaders"};
    const std::filesystem::path preset = dir / "a" / "crt.glslp";
    touch(preset);
    const std::string full = preset.string();
    struct Case {
        std::string stored;
        bool matches;
    };
    // Built from the working directory, so a stored relative path has to be resolved against that
    // same directory to match.
    const std::filesystem::path relative =
        std::filesystem::relative(preset, std::filesystem::current_path());
    // The "." case differs from the full path as text yet names the same file, so a plain string
    // comparison would fail it.
    const Case cases[] = {
        {"", false},
        {full, true},
        {(dir / "a" / "." / "crt.glslp").string(), true},
        {relative.string(), true},
        {(dir / "a" / "other.glslp").string(), false},
        {"no/such/file.glslp", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rui::shader_path_matches(full, c.stored.c_str()), c.matches) << c.stored;
    EXPECT_FALSE(rui::shader_path_matches(full, nullptr));

    // Round trip: whatever form the path is stored in must still match the file, and it holds no
    // backslash on any platform.
    auto m = std::make_unique<LauncherModel>();
    m->console_name = "PLAYSTATION";
    const std::string stored = rui::shader_stored_path(m.get(), full);
    EXPECT_TRUE(rui::shader_path_matches(full, stored.c_str())) << stored;
    EXPECT_EQ(stored.find('\\'), std::string::npos);
}

} // namespace

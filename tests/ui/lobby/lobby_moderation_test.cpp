// The moderation list: the file it reads and writes, the table's rules and the blocked-id list.
#include "lobby/lobby_moderation.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using fenwarp_test::read_file;
using fenwarp_test::TempDir;
using fenwarp_test::write_file;

// Drives the moderation list through its C functions and compares the rows in memory and the bytes
// on disk. The functions take no handle, so the table and its folder are shared state, which the
// fixture clears around each test. A load replaces the rows and decides where later saves go; an
// accepted set changes the table and tries to save it at once. Levels are 1 for ignored and 2 for
// blocked. The save tests measure their offsets from this header length.
constexpr size_t kHeaderBytes = 561;
constexpr const char* kFile = "moderation.ini";

// One table entry copied out, so that a whole list can be compared in one expectation and printed
// under one case name.
struct Row {
    std::string id;
    std::string label;
    int level;
    bool operator==(const Row&) const = default;
};

// Walks the indexes from 0 until the getter returns 0, so the result has the table's own order,
// which the removal test depends on. The buffers hold the longest stored id and label, 39 and 63
// characters, plus the terminator.
std::vector<Row> rows() {
    std::vector<Row> out;
    char id[40];
    char label[64];
    int level = 0;
    for (int i = 0; recomp_moderation_get(i, id, sizeof id, label, sizeof label, &level); ++i)
        out.push_back({id, label, level});
    return out;
}

class ModerationTest : public ::testing::Test {
  protected:
    // Without this, a folder and rows left by an earlier test would remain, and the save expected
    // to fail before any load could succeed.
    void SetUp() override { recomp_moderation_forget(); }
    void TearDown() override { recomp_moderation_forget(); }

    // Loads the list from a file of `text`.
    void load(const std::string& text) {
        write_file(dir / kFile, text);
        recomp_moderation_load(dir.path().c_str());
    }

    // As a member it outlives TearDown, so the list has forgotten the folder before this object is
    // destroyed.
    TempDir dir{"moderation"};
};

TEST_F(ModerationTest, SaveWritesHeaderThenIgnoredThenBlocked) {
    // The folder has no list file yet. The load still matters, because a save has no target until
    // a folder was given.
    recomp_moderation_load(dir.path().c_str());
    recomp_moderation_set("b1", "", RECOMP_MODERATION_BLOCKED);
    recomp_moderation_set("a1", "Ann", RECOMP_MODERATION_IGNORED);
    EXPECT_EQ(recomp_moderation_save(), 0);
    const std::string text = read_file(dir / kFile);
    // An assertion rather than an expectation, since substr throws when its start lies past the
    // end of a shorter text. The two sections take 37 bytes, and 561 + 37 = 598.
    ASSERT_EQ(text.size(), 598u);
    EXPECT_EQ(text.substr(0, 60), "# Players you have chosen not to hear from, or not to meet.\n");
    EXPECT_EQ(text.substr(kHeaderBytes - 68, 68),
              "# Written by the launcher; safe to edit by hand while it is closed.\n");
    EXPECT_EQ(text.substr(kHeaderBytes), "\n[ignored]\na1 = Ann\n\n[blocked]\nb1 = \n");

    recomp_moderation_load(dir.path().c_str());
    // The reloaded rows follow the file, ignored before blocked, although b1 was set first. The
    // line "b1 = " comes back as an entry with an empty label.
    EXPECT_EQ(rows(), (std::vector<Row>{{"a1", "Ann", 1}, {"b1", "", 2}}));
}

TEST_F(ModerationTest, EmptyListWritesTheHeaderAlone) {
    recomp_moderation_load(dir.path().c_str());
    EXPECT_EQ(recomp_moderation_save(), 0);
    // Sections without entries are left out altogether, headings included.
    EXPECT_EQ(read_file(dir / kFile).size(), kHeaderBytes);
}

TEST_F(ModerationTest, ReadsTheFileByItsRules) {
    const std::string id39(39, 'i');
    const std::string id40(40, 'j');
    const std::string label70(70, 'L');
    struct Case {
        const char* name;
        std::string text;
        std::vector<Row> expected;
    };
    // Entries are kept only under an exactly spelled known heading, so "[Blocked]" starts an
    // unknown section and its a1 is dropped. A line without an equals sign is an id with an empty
    // label ("lonely"), while " = nobody" has no id and is skipped.
    const Case cases[] = {
        {"trimmed entries, same id in both sections",
         "[ignored]\n  a1 = Ann  \n[blocked]\na1 = Ann2\n",
         {{"a1", "Ann", 1}, {"a1", "Ann2", 2}}},
        {"header in another letter case ends the section",
         "[ignored]\na1 = Ann\n[Blocked]\na1 = Ann2\n",
         {{"a1", "Ann", 1}}},
        {"unknown section until the next known one",
         "[blocked]\nb = 1\n[other]\nc = 2\n[ignored]\nd = 3\n",
         {{"b", "1", 2}, {"d", "3", 1}}},
        {"comments, blank lines and lines before any section",
         "early = x\n# c\n; c\n\n\t\n[blocked]\n# x = y\nb = 1\n",
         {{"b", "1", 2}}},
        {"no equals sign, empty id, tabs and CRLF",
         "[ignored]\r\nlonely\r\n = nobody\r\n\tt1\t=\tTab\t\r\n",
         {{"lonely", "", 1}, {"t1", "Tab", 1}}},
        {"split at the first equals sign", "[ignored]\nk = a = b\n", {{"k", "a = b", 1}}},
        {"ids of 39 characters kept, longer skipped; labels cut to 63",
         "[blocked]\n" + id39 + " = x\n" + id40 + " = y\nz = " + label70 + "\n",
         {{id39, "x", 2}, {"z", std::string(63, 'L'), 2}}},
        {"indented header", "  [ignored]  \nq = 1\n", {{"q", "1", 1}}},
    };
    for (const Case& c : cases) {
        // Loading drops the rows of the previous case, so the loop needs no reset in between.
        load(c.text);
        EXPECT_EQ(rows(), c.expected) << c.name;
    }
}

TEST_F(ModerationTest, QueriesTakeTheFirstEntryOfAnId) {
    load("[ignored]\na1 = Ann\n[blocked]\na1 = Ann2\nb1 = Bob\n");
    // The ignored entry comes first in the file and decides every query, so a1 counts as not
    // blocked although a blocked entry exists. The count is of entries, not of distinct ids: a1
    // twice and b1 make 3.
    EXPECT_EQ(recomp_moderation_level("a1"), 1);
    EXPECT_EQ(recomp_moderation_count(), 3);
    EXPECT_EQ(recomp_moderation_is_ignored("a1"), 1);
    EXPECT_EQ(recomp_moderation_is_blocked("a1"), 0);
    // Blocked includes ignored: level 2 answers yes to both questions.
    EXPECT_EQ(recomp_moderation_is_ignored("b1"), 1);
    EXPECT_EQ(recomp_moderation_is_blocked("b1"), 1);
    EXPECT_EQ(recomp_moderation_level("A1"), 0);
    EXPECT_EQ(recomp_moderation_level(""), 0);
    EXPECT_EQ(recomp_moderation_level(nullptr), 0);
    EXPECT_EQ(recomp_moderation_is_ignored(nullptr), 0);
}

TEST_F(ModerationTest, ReadingStopsAtTheTableSize) {
    std::string text = "[ignored]\n";
    // The <= writes one line more than the table holds: with 512 places, p0 to p511 fit and p512
    // is left over.
    for (int i = 0; i <= RECOMP_MODERATION_MAX_ENTRIES; ++i)
        text += "p" + std::to_string(i) + " = x\n";
    load(text);
    EXPECT_EQ(recomp_moderation_count(), RECOMP_MODERATION_MAX_ENTRIES);
    EXPECT_EQ(recomp_moderation_level("p511"), 1);
    EXPECT_EQ(recomp_moderation_level("p512"), 0);

    // A full table refuses a new id silently and does not save; known ids still change.
    const std::string before = read_file(dir / kFile);
    recomp_moderation_set("new", "N", RECOMP_MODERATION_BLOCKED);
    EXPECT_EQ(recomp_moderation_level("new"), 0);
    EXPECT_EQ(read_file(dir / kFile), before);
    // An id already listed is changed in place, so this works without a free slot.
    recomp_moderation_set("p0", "", RECOMP_MODERATION_BLOCKED);
    EXPECT_EQ(recomp_moderation_level("p0"), 2);
}

TEST_F(ModerationTest, TheTailOfAnOverLongLineIsNoEntry) {
    // 511 characters are read; "zz = tail" lies beyond them and must not become an entry.
    load("[blocked]\nx1 = " + std::string(506, 'a') + "zz = tail\nnext = n\n");
    // "x1 = " and 506 letters make exactly the 511 characters read. The "next" line then shows
    // that reading resumes after the line feed, not in the middle of the long line.
    EXPECT_EQ(recomp_moderation_level("x1"), 2);
    EXPECT_EQ(recomp_moderation_level("zz"), 0);
    EXPECT_EQ(recomp_moderation_level("next"), 2);
    EXPECT_EQ(recomp_moderation_count(), 2);
}

TEST_F(ModerationTest, SetAddsChangesAndRemoves) {
    recomp_moderation_load(dir.path().c_str());
    recomp_moderation_set("x1", "X", 2);
    recomp_moderation_set("x2", "Y", 2);
    recomp_moderation_set("x3", "Z", 2);
    // Level 0 removes the entry: x1, x2, x3 becomes x3, x2. Indexes therefore change on removal,
    // and code that removes while walking the list must look at the same index again.
    recomp_moderation_set("x1", "", 0);
    // The last entry takes the removed one's place.
    EXPECT_EQ(rows(), (std::vector<Row>{{"x3", "Z", 2}, {"x2", "Y", 2}}));

    recomp_moderation_set("x2", "", 1); // empty label keeps the old one
    recomp_moderation_set("x3", "Zed", 1);
    recomp_moderation_set("gone", "", 0); // not listed: nothing happens
    // An empty or null id adds nothing, so the list below still has two rows.
    recomp_moderation_set("", "E", 2);
    recomp_moderation_set(nullptr, "E", 2);
    EXPECT_EQ(rows(), (std::vector<Row>{{"x3", "Zed", 1}, {"x2", "Y", 1}}));

    // A long id is kept cut to 39 characters and found again under the same cut.
    const std::string long_id(50, 'k');
    recomp_moderation_set(long_id.c_str(), std::string(80, 'n').c_str(), 2);
    // The same 50 characters are cut the same way and hit the existing row, so the count stays at
    // 3 and the empty label keeps the stored one.
    recomp_moderation_set(long_id.c_str(), "", 1);
    EXPECT_EQ(recomp_moderation_count(), 3);
    EXPECT_EQ(rows().back(), (Row{std::string(39, 'k'), std::string(63, 'n'), 1}));

    // Every change was saved.
    recomp_moderation_load(dir.path().c_str());
    // No save is called in this test; the rows survive the reload because each set wrote the file
    // itself.
    EXPECT_EQ(recomp_moderation_count(), 3);
    EXPECT_EQ(recomp_moderation_level("x2"), 1);
}

TEST_F(ModerationTest, GetCutsToTheBuffers) {
    load("[blocked]\nabcdef = Label\n");
    char id[4] = "zz";
    char label[3] = "zz";
    int level = 0;
    EXPECT_EQ(recomp_moderation_get(0, id, sizeof id, label, sizeof label, &level), 1);
    // Four bytes leave room for three characters and the terminator.
    EXPECT_STREQ(id, "abc");
    EXPECT_STREQ(label, "La");
    EXPECT_EQ(level, 2);
    // Each output may be left out on its own. With size 0 the label buffer is not even terminated,
    // so it keeps "La".
    EXPECT_EQ(recomp_moderation_get(0, nullptr, 0, label, 0, nullptr), 1);
    EXPECT_STREQ(label, "La");
    EXPECT_EQ(recomp_moderation_get(1, id, sizeof id, label, sizeof label, &level), 0);
    EXPECT_EQ(recomp_moderation_get(-1, id, sizeof id, label, sizeof label, &level), 0);
}

TEST_F(ModerationTest, BlockedListStopsAtTheFirstIdThatDoesNotFit) {
    load("[blocked]\naa =\n[ignored]\nii =\n[blocked]\nbb =\nccc =\n");
    struct Case {
        size_t size;
        const char* text;
    };
    // The full text "aa;bb;ccc" has 9 characters and needs 10 bytes. At size 5, "aa;bb" would need
    // 6, so only "aa" is written, without a dangling semicolon.
    const Case cases[] = {{1, ""},      {2, ""},      {3, "aa"},         {5, "aa"},
                          {6, "aa;bb"}, {9, "aa;bb"}, {10, "aa;bb;ccc"}, {64, "aa;bb;ccc"}};
    for (const Case& c : cases) {
        std::vector<char> buf(c.size, 'x');
        // The result is the full length without the terminator whatever the buffer size, so a
        // caller can measure first with a null buffer and then allocate one byte more.
        EXPECT_EQ(recomp_moderation_blocked_list(buf.data(), c.size), 9u) << c.size;
        EXPECT_STREQ(buf.data(), c.text) << c.size;
    }
    EXPECT_EQ(recomp_moderation_blocked_list(nullptr, 64), 9u);
    char untouched = 'x';
    EXPECT_EQ(recomp_moderation_blocked_list(&untouched, 0), 9u);
    EXPECT_EQ(untouched, 'x');
}

TEST_F(ModerationTest, RefusedSaves) {
    // Never loaded.
    EXPECT_EQ(recomp_moderation_save(), -1);
    recomp_moderation_set("a", "A", 2);
    EXPECT_EQ(recomp_moderation_save(), -1);

    // A folder that does not exist: the change stays in memory.
    recomp_moderation_load((dir / "missing").c_str());
    recomp_moderation_set("a", "A", 2);
    EXPECT_EQ(recomp_moderation_level("a"), 2);
    EXPECT_EQ(recomp_moderation_save(), -1);

    // A path that does not fit is never shortened into another file's name.
    const std::string deep = (dir / std::string(1010, 'd')).string();
    recomp_moderation_load(deep.c_str());
    // The load emptied the table although its path was refused; the "a" set before is gone.
    EXPECT_EQ(recomp_moderation_count(), 0);
    EXPECT_EQ(recomp_moderation_save(), -1);
}

TEST_F(ModerationTest, AFileThatCannotBeReplacedIsReported) {
    // A folder under the list's file name makes both reading and replacing fail, yet the set below
    // still takes effect in memory.
    std::filesystem::create_directory(dir / kFile);
    recomp_moderation_load(dir.path().c_str());
    EXPECT_EQ(recomp_moderation_count(), 0);
    recomp_moderation_set("a", "A", 2);
    EXPECT_EQ(recomp_moderation_level("a"), 2);
    EXPECT_EQ(recomp_moderation_save(), -1);
    EXPECT_TRUE(std::filesystem::is_directory(dir / kFile));
}

} // namespace

// The TOML reader every configuration reader shares, and its strict UTF-8 check.
#include "util/util_toml.h"
#include "util/util_utf8.h"

#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using fenwarp_test::TempDir;
using fenwarp_test::write_file;

TEST(Utf8Check, StrictForms) {
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain", true},
        {"\xc3\xa9", true},             // U+00E9
        {"\xe2\x82\xac", true},         // U+20AC
        {"\xf0\x9f\x98\x80", true},     // U+1F600
        {"\xf4\x8f\xbf\xbf", true},     // U+10FFFF
        {std::string("a\0b", 3), true}, // NUL is a code point
        {"\xff", false},
        {"\x80", false}, // a continuation byte alone
        {"\xc3", false}, // cut short at the end
        {"\xe2\x82", false},
        {"\xc3(", false},
        {"\xc0\xaf", false},         // overlong '/'
        {"\xe0\x80\xaf", false},     // overlong
        {"\xed\xa0\x80", false},     // a surrogate
        {"\xf4\x90\x80\x80", false}, // above U+10FFFF
        {"\xf8\x88\x80\x80\x80", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(util_utf8_valid(c.text), c.valid) << testing::PrintToString(c.text);
}

TEST(TomlFile, ReadsUtf8DocumentsAndRefusesOthers) {
    TempDir dir;
    const auto file = dir.path() / "a.toml";
    write_file(file, "a = 'caf\xc3\xa9'\nb = '''\xe2\x82\xac'''\n");
    const toml::value good = util_toml_parse_file(file);
    EXPECT_EQ(toml::find<std::string>(good, "a"), "caf\xc3\xa9");
    EXPECT_EQ(toml::find<std::string>(good, "b"), "\xe2\x82\xac");
    // A literal string that is not UTF-8 made the library read outside its buffers while it
    // reported the error; the file is refused as one that does not parse.
    for (const char* text :
         {"a = '\xff'\n", "a = '''x\xc3'''\n", "# \xed\xa0\x80\n", "a = '\xc0\xaf'"}) {
        write_file(file, text);
        EXPECT_THROW(util_toml_parse_file(file), toml::syntax_error) << text;
    }
    // The library's own errors stay as they were.
    write_file(file, "a = [\n");
    EXPECT_THROW(util_toml_parse_file(file), toml::syntax_error);
    EXPECT_THROW(util_toml_parse_file(dir.path() / "absent.toml"), std::runtime_error);
}

TEST(TomlFile, TextsAreCheckedTheSameWay) {
    EXPECT_EQ(toml::find<int>(util_toml_parse_text("a = 1\n", "t"), "a"), 1);
    EXPECT_THROW(util_toml_parse_text("a = '\xff'\n", "t"), toml::syntax_error);
    EXPECT_THROW(util_toml_parse_text("a = \n", "t"), toml::syntax_error);
}

} // namespace

// The library parses nested arrays and inline tables by recursion, so a document of a few
// thousand '[' ended the program with a stack overflow (a mod's manifest among them). A document
// nested deeper than the bound is refused before the library sees it; brackets inside strings
// and comments are not nesting.
TEST(TomlFile, RefusesNestingBeyondTheBound) {
    const auto nested = [](size_t depth) {
        return "a = " + std::string(depth, '[') + "1" + std::string(depth, ']') + "\n";
    };
    EXPECT_NO_THROW(util_toml_parse_text(nested(kUtilTomlMaxNesting), "deep.toml"));
    EXPECT_THROW(util_toml_parse_text(nested(kUtilTomlMaxNesting + 1), "deep.toml"),
                 toml::syntax_error);
    EXPECT_THROW(util_toml_parse_text("a = " + std::string(20000, '['), "deep.toml"),
                 toml::syntax_error);
    const std::string brackets(2 * kUtilTomlMaxNesting, '[');
    const std::string quiet = "b = \"" + brackets + "\\\"" + brackets + "\"\nc = '" + brackets +
                              "'\nd = \"\"\"\n" + brackets + "\"\"\"\ne = '''" + brackets +
                              "'''\n# " + brackets + "\nf = {g = [[1], {h = 2}]}\n[t]\n[[u]]\n";
    const toml::value v = util_toml_parse_text(quiet, "quiet.toml");
    EXPECT_EQ(toml::find<std::string>(v, "c"), brackets);
}

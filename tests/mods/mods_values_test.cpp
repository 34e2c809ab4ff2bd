// Value rules shared across the package manager: ids, versions, hex bytes, safe names, option
// values and ordered_integer constraints.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mods/mod_option_value.h"
#include "mods/mod_package.h"
#include "mods/mod_values.h"
#include "support/test_support_files.h"

using namespace FenwarpV4;

// Dots may appear inside an id, even doubled, but not at either end. The longest accepted id has
// 96 characters; 97 is one too many.
TEST(ModValues, ModIdRule) {
    const struct {
        std::string id;
        bool valid;
    } cases[] = {
        {"a", true},    {"mod.x-2_a", true},
        {"a..b", true}, {std::string(96, 'z'), true},
        {"", false},    {".a", false},
        {"a.", false},  {"Abc", false},
        {"a b", false}, {std::string(97, 'z'), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(valid_mod_id(c.id), c.valid) << c.id;
}

TEST(ModValues, ChannelNames) {
    // A value outside the enum falls back to the name "stable" instead of failing.
    EXPECT_STREQ(mod_channel_name(static_cast<ModChannel>(7)), "stable");
    EXPECT_STREQ(mod_channel_name(ModChannel::developer), "developer");
    // Starts from a value other than the one looked up, to show that a failed, case-sensitive
    // lookup leaves the output as it was.
    ModChannel channel = ModChannel::experimental;
    EXPECT_FALSE(mod_channel_from_name("Stable", channel));
    EXPECT_EQ(channel, ModChannel::experimental);
    EXPECT_TRUE(mod_channel_from_name("developer", channel));
    EXPECT_EQ(channel, ModChannel::developer);
}

// An option is identified by feature and id together, so the right id under another feature finds
// nothing.
TEST(ModValues, FindOptionNeedsTheOwningFeature) {
    ModPackage package;
    ModOption option;
    option.feature = "one";
    option.id = "speed";
    package.options.push_back(option);
    EXPECT_EQ(find_option(package, "two", "speed"), nullptr);
    EXPECT_NE(find_option(package, "one", "speed"), nullptr);
}

// Exactly three numbers are needed, with an optional prerelease part. Leading zeros pass and build
// metadata does not. The last case has a patch number too large for a signed 64-bit integer.
TEST(ModValues, SemanticVersions) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"1.2.3", true},    {"01.2.3-rc.1", true}, {"1.2", false},
        {"1.2.3.4", false}, {"1.2.3.", false},     {"1.2.3+meta", false},
        {"v1.2.3", false},  {"1..3", false},       {"1.2.12345678901234567890", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_semver(c.text).valid, c.valid) << c.text;
    EXPECT_EQ(parse_semver("01.2.3-rc.1").prerelease, "rc.1");

    // Prerelease text is compared character by character, so "rc.10" comes before "rc.9" because
    // '1' is below '9'. The three main numbers compare by value, so 10 is above 9.
    EXPECT_LT(compare_semver("1.0.0-rc.10", "1.0.0-rc.9"), 0);
    EXPECT_GT(compare_semver("1.10.0", "1.9.0"), 0);
    EXPECT_GT(compare_semver("1.0.0", "1.0.0-rc.1"), 0);
    EXPECT_EQ(compare_semver("1.0.0", "01.0.0"), 0);
    // Text that is not a version still gets an order instead of an error.
    EXPECT_LT(compare_semver("abc", "abd"), 0);
    EXPECT_LT(compare_semver("1.0.0", "x"), 0);
}

TEST(ModValues, WebUrls) {
    EXPECT_TRUE(valid_web_url("https://"));
    EXPECT_TRUE(valid_web_url("http://example.org"));
    EXPECT_FALSE(valid_web_url("HTTPS://example.org"));
    EXPECT_FALSE(valid_web_url("ftp://example.org"));
}

TEST(ModValues, HexBytes) {
    std::vector<uint8_t> bytes;
    // Spaces, tabs and underscores may separate the digits, and both letter cases are accepted.
    ASSERT_TRUE(parse_hex_bytes("DE AD_be\tef", bytes));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_FALSE(parse_hex_bytes("ABC", bytes));
    EXPECT_FALSE(parse_hex_bytes("zz", bytes));
    // Blank text means zero bytes, not an error, and nothing from the earlier calls may remain in
    // the output.
    ASSERT_TRUE(parse_hex_bytes("  ", bytes));
    EXPECT_TRUE(bytes.empty());
}

TEST(ModValues, SafeArchiveNames) {
    // The name is a std::string so that the last case can carry a NUL byte among its four
    // characters. Backslashes count as separators, and ".." is judged by where the path ends up:
    // "a/../b" stays inside, while "a\..\..\x" climbs one level above the start.
    const struct {
        std::string name;
        bool safe;
    } cases[] = {
        {"a/../b", true},
        {"./a", true},
        {"a\\b", true},
        {"dir/file.bin", true},
        {"a/", false},
        {"a/.", false},
        {"..", false},
        {"../a", false},
        {"/a", false},
        {"\\a", false},
        {"D:a", false},
        {"", false},
        {"a\\..\\..\\x", false},
        {std::string(513, 'a'), false},
        {std::string(512, 'a'), true},
        {std::string("..\0x", 4), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(safe_archive_name(c.name), c.safe) << c.name;
    EXPECT_EQ(safe_archive_path("a\\b").generic_string(), "a/b");
    // "." vanishes and "y/.." cancels out, leaving "x/z".
    EXPECT_EQ(safe_archive_path("x/./y/../z").generic_string(), "x/z");
}

TEST(ModValues, FingerprintOfEmptyText) {
    EXPECT_EQ(fingerprint_text(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_TRUE(is_lower_sha256(fingerprint_text("x")));
    // The length of 64 is right and A is a hex digit; it fails on case alone.
    EXPECT_FALSE(is_lower_sha256(std::string(64, 'A')));
}

TEST(ModValues, ReadFileLimits) {
    fenwarp_test::TempDir dir;
    const auto small = dir.path() / "small.bin";
    fenwarp_test::write_file(small, "abc");
    std::vector<uint8_t> bytes;
    // Success must not touch the error text, so it is preset to a marker.
    std::string error = "untouched";
    ASSERT_TRUE(read_file(small, bytes, &error));
    EXPECT_EQ(bytes.size(), 3u);
    EXPECT_EQ(error, "untouched");

    const auto big = dir.path() / "big.bin";
    fenwarp_test::write_file(big, "");
    // One byte above 256 MiB, which is 268435456 bytes.
    std::filesystem::resize_file(big, 268435456 + 1); // sparse: nothing is read
    EXPECT_FALSE(read_file(big, bytes, &error));
    EXPECT_EQ(error, "archive is too large");

    EXPECT_FALSE(read_file(dir.path() / "missing", bytes, &error));
    EXPECT_EQ(error, "cannot open " + (dir.path() / "missing").string());
}

namespace {

ModOption option_of(ModOptionType type) {
    ModOption option;
    option.type = type;
    return option;
}

} // namespace

// With a minimum of 0 and a step of 3 the integer option takes 0, 3, 6 and 9, so 10 is refused
// although it equals the maximum.
TEST(ModOptionValues, PerType) {
    ModOption integer = option_of(ModOptionType::integer);
    integer.min = 0;
    integer.max = 10;
    integer.step = 3;
    ModOption decimal = option_of(ModOptionType::decimal);
    decimal.min = 0;
    decimal.max = 2;
    // The word "default" is a legal decimal value only when it is also the option's own default.
    ModOption decimal_default = decimal;
    decimal_default.default_value = "default";
    ModOption choice = option_of(ModOptionType::choice);
    // Values are matched by the first field, so "fast" passes and the label "Fast" does not.
    choice.choices = {{"fast", "Fast"}, {"slow", "Slow"}};
    ModOption binding = option_of(ModOptionType::binding);
    ModOption wheel = binding;
    wheel.allow_wheel = true;
    const ModOption boolean = option_of(ModOptionType::boolean);

    // Numbers must be in plain form: "09", "-0" and "+3" fail though each would parse. For
    // decimals "1e400" overflows a double, while the hexadecimal "0x1p0" equals 1 and passes. Key
    // codes run from 1 to 511, four combined inputs are too many, and the wheel needs its own
    // permission.
    const struct {
        const ModOption* option;
        const char* value;
        bool valid;
    } cases[] = {
        {&boolean, "true", true},
        {&boolean, "yes", false},
        {&integer, "9", true},
        {&integer, "10", false},
        {&integer, "09", false},
        {&integer, "-0", false},
        {&integer, "+3", false},
        {&integer, " 3", false},
        {&decimal, "1.5", true},
        {&decimal, "1.5x", false},
        {&decimal, ".5", false},
        {&decimal, "-1", false},
        {&decimal, "1e400", false},
        {&decimal, "3", false},
        {&decimal, "0x1p0", true},
        {&decimal, "default", false},
        {&decimal_default, "default", true},
        {&choice, "fast", true},
        {&choice, "Fast", false},
        {&binding, "key:4,mouse:1", true},
        {&binding, "none", true},
        {&binding, "key:0", false},
        {&binding, "key:512", false},
        {&binding, "key:07", false},
        {&binding, "mouse:6", false},
        {&binding, "key:4,,mouse:1", false},
        {&binding, "key:1,key:2,key:3,key:4", false},
        {&binding, "wheel:up", false},
        {&wheel, "wheel:down", true},
        {&binding, "key:511", true},
        {&binding, "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(valid_option_value(*c.option, c.value), c.valid) << c.value;

    // A step of zero rejects every value tried, even "0", which was a multiple of the former step.
    ModOption stepless = integer;
    stepless.step = 0;
    EXPECT_FALSE(valid_option_value(stepless, "0"));
}

TEST(ModOptionValues, OrderedIntegerConstraint) {
    ModPackage package;
    for (const char* id : {"a", "b", "c"}) {
        ModOption option = option_of(ModOptionType::integer);
        option.feature = "f";
        option.id = id;
        option.label = std::string("Label ") + id;
        package.options.push_back(option);
    }
    ModConstraint constraint;
    constraint.feature = "f";
    // "ghost" has a value below but no matching option in the package.
    constraint.options = {"a", "b", "c", "ghost"};
    std::map<std::string, std::string> values = {
        {"a", "1"}, {"b", "5"}, {"c", "3"}, {"ghost", "9"}};
    // Captures the map by reference, so assigning new values later changes what the constraint
    // reads.
    const auto source = [&](const std::string& id) { return values[id]; };
    std::string reason;
    // The order is nondecreasing unless set otherwise. Neighbours are compared in turn: 1 then 5
    // is fine, 5 then 3 breaks it, and the reason names that pair by label.
    EXPECT_FALSE(constraint_satisfied(package, constraint, source, &reason));
    EXPECT_EQ(reason, "Label b must be less than or equal to Label c");

    // Reversed, the first pair already fails, since 1 is below 5.
    constraint.direction = ModOrderDirection::nonincreasing;
    EXPECT_FALSE(constraint_satisfied(package, constraint, source, &reason));
    EXPECT_EQ(reason, "Label a must be greater than or equal to Label b");

    // a, b and c are now in order, so the failure comes from the text value of "ghost" alone.
    values = {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"ghost", "x"}};
    constraint.direction = ModOrderDirection::nondecreasing;
    EXPECT_FALSE(constraint_satisfied(package, constraint, source, &reason));
    EXPECT_EQ(reason, "constraint references a non-integer value");

    constraint.options = {"a", "b", "c"};
    EXPECT_TRUE(constraint_satisfied(package, constraint, source, nullptr));
    // Any kind this check does not handle, such as this one, is reported as unsatisfied with no
    // reason given.
    constraint.kind = ModConstraintKind::requires_feature;
    reason.clear();
    EXPECT_FALSE(constraint_satisfied(package, constraint, source, &reason));
    EXPECT_TRUE(reason.empty());
}

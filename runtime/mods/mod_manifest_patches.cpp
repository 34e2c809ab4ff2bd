// Manifest patch tables: literal, option-driven and sparse guarded byte patches.
#include <utility>

#include "mods/mod_manifest_reader.h"
#include "mods/mod_values.h"

namespace FenwarpV4::manifest {

namespace {

// Turns each patch table into a checked record: where it writes, which bytes are expected there,
// and one of three sources for the new bytes, namely a literal, one option's encoded value or a
// list of sparse fields. read_patch settles the target, offset and expected bytes first, because
// read_replace_from and read_fields measure against them. Option-driven forms are checked against
// the option's whole range rather than its default. Features and options must already be in the
// package, and no bytes are written here: the finished records are appended to it.
constexpr int64_t kAddressSpace = int64_t{1} << 32;

// Bytes from the first to the last one the encoding touches. The LUI/ORI pair counts 8 because it
// spans two 4-byte instructions, although encoding_claims names only four of them as written.
int64_t encoding_width(ModValueEncoding encoding) {
    switch (encoding) {
    case ModValueEncoding::u8:
        return 1;
    case ModValueEncoding::u16le:
        return 2;
    case ModValueEncoding::u32le:
        return 4;
    case ModValueEncoding::mips_lui_ori_u32:
        return 8;
    }
    return 0;
}

// The LUI/ORI pair shares the default with u32le, since its two 16-bit immediates together carry a
// full 32-bit value.
int64_t encoding_max(ModValueEncoding encoding) {
    switch (encoding) {
    case ModValueEncoding::u8:
        return 0xFF;
    case ModValueEncoding::u16le:
        return 0xFFFF;
    default:
        return 0xFFFFFFFF;
    }
}

// The byte ranges, relative to the value's offset, that a value of the encoding writes.
std::vector<std::pair<int64_t, int64_t>> encoding_claims(ModValueEncoding encoding) {
    // Ranges are half open. The immediate is the low half of each little-endian instruction word,
    // so bytes 0-1 and 4-5 are claimed, while the opcode and register bytes at 2-3 and 6-7 are
    // not.
    if (encoding == ModValueEncoding::mips_lui_ori_u32) return {{0, 2}, {4, 6}};
    return {{0, encoding_width(encoding)}};
}

// Testing the two ends of the option's range covers the values between them. With min 0, max 250,
// addend 10 and u8, high is 260, above 255, so the form is refused even if the default would fit.
bool encoding_fits(const ModOption& option, int64_t addend, ModValueEncoding encoding) {
    int64_t low = 0;
    int64_t high = 0;
    // A sum that leaves int64 counts as not fitting; the builtins report it, where plain signed
    // addition would be undefined.
    if (__builtin_add_overflow(option.min, addend, &low) ||
        __builtin_add_overflow(option.max, addend, &high))
        return false;
    return low >= 0 && high <= encoding_max(encoding);
}

// Little-endian read; the caller must make sure that at + 3 is inside the vector. The bytes 34 12
// 02 3C give 0x3C021234.
uint32_t word_at(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// LUI r, hi followed by ORI r, r, lo with r not the zero register.
bool linked_lui_ori(const std::vector<uint8_t>& bytes, size_t at) {
    // Covers both instruction words at once, so the two word_at calls below stay in bounds.
    if (at + 8 > bytes.size()) return false;
    const uint32_t lui = word_at(bytes, at);
    const uint32_t ori = word_at(bytes, at + 4);
    // Bits 16 to 20 name the register LUI writes. ORI has to read and write that same one, or the
    // two halves would not meet in a single value. The words 0x3C021234 and 0x34425678 pass with
    // register 2 and load 0x12345678.
    const uint32_t reg = (lui >> 16) & 31;
    return (lui >> 26) == 0x0F && ((lui >> 21) & 31) == 0 && reg != 0 && (ori >> 26) == 0x0D &&
           ((ori >> 21) & 31) == reg && ((ori >> 16) & 31) == reg;
}

} // namespace

// Each table is handed its position, counted from 0, which read_patch takes as the order when the
// table gives none.
void ManifestReader::read_patches() {
    int64_t index = 0;
    for (const TomlValue& table : table_array(root_, "patch"))
        read_patch(table, index++);
}

void ManifestReader::read_patch(const TomlValue& table, int64_t index) {
    ModPatch patch;
    patch.feature = owning_feature(table);
    if (!find_feature(pkg_, patch.feature)) fail("patch references unknown feature");

    const std::string target = required_string(table, "target");
    if (target == "main_exe") {
        patch.target = ModPatchTarget::main_exe;
    } else if (target == "disc_raw" || target == "disc") {
        // "disc" is a second spelling of disc_raw, so its offsets are counted in 2352-byte
        // sectors, not 2048-byte ones.
        patch.target = ModPatchTarget::disc_raw;
    } else if (target == "disc_user") {
        patch.target = ModPatchTarget::disc_user;
    } else {
        fail("patch target must be main_exe, disc_raw, or disc_user");
    }

    if (patch.target == ModPatchTarget::main_exe) {
        // The one offset member holds a guest address for main_exe and a byte position on the disc
        // for the other targets; the manifest key differs to match.
        patch.offset = required_int(table, "address");
        if (patch.offset < 0) fail("patch address is negative");
    } else {
        patch.offset = required_int(table, "offset");
        if (patch.offset < 0) fail("patch offset is negative");
    }

    // Read before the replacement, because its size is the reference length for all three forms.
    if (!parse_hex_bytes(required_string(table, "expected"), patch.expected) ||
        patch.expected.empty())
        fail("patch expected must be non-empty hex");

    // Counts the forms present, so a table with none fails just like one with two.
    const int forms =
        int(has(table, "replace")) + int(has(table, "replace_from")) + int(has(table, "fields"));
    if (forms != 1) fail("patch requires exactly one of replace, replace_from, or fields");
    if (has(table, "replace")) {
        if (!parse_hex_bytes(required_string(table, "replace"), patch.replace) ||
            patch.replace.size() != patch.expected.size())
            fail("patch expected/replace must be equal-length non-empty hex");
    } else if (has(table, "replace_from")) {
        read_replace_from(toml::find(table, "replace_from"), patch);
    } else {
        read_fields(toml::find(table, "fields"), patch);
    }

    const int64_t length = static_cast<int64_t>(patch.expected.size());
    if (patch.target == ModPatchTarget::main_exe) {
        // The first test keeps the sum in the second from overflowing. Four bytes at 0xFFFFFFFC
        // end exactly at 2^32 and pass; at 0xFFFFFFFD they fail.
        if (patch.offset >= kAddressSpace || patch.offset + length > kAddressSpace)
            fail("main_exe patch exceeds 32-bit guest address space");
    } else {
        const int64_t sector = patch.target == ModPatchTarget::disc_raw ? 2352 : 2048;
        // The position inside the sector plus the length must stay within that sector. A disc_user
        // offset of 4090 sits at 2042 in sector 1, so 6 bytes fit and 7 do not.
        if (patch.offset % sector + length > sector)
            fail("disc patch may not cross a sector boundary");
        // The quotient is the sector number, counted from 0, and has to stay below 2^32.
        if (patch.offset / sector >= kAddressSpace)
            fail("disc patch LBA exceeds runtime index range");
    }

    // The third table without an order gets 2. Explicit orders are not compared with one another,
    // so two patches may share a number.
    patch.order = lenient_int(table, "order", index);
    read_conditions(table, patch.feature, patch.conditions, "patch");
    if (!patch.conditions.empty()) {
        // Only the map's first condition is copied into this single pair; the complete set stays
        // in patch.conditions.
        patch.when_option = patch.conditions.begin()->first;
        patch.when_value = patch.conditions.begin()->second;
    }
    if (has(table, "when_integer")) read_when_integer(toml::find(table, "when_integer"), patch);
    pkg_.patches.push_back(std::move(patch));
}

// Checks the form that takes its bytes from one integer option plus an addend. patch.expected,
// target and offset must already be set, as the range and MIPS checks read them.
void ManifestReader::read_replace_from(const TomlValue& value, ModPatch& patch) {
    if (pkg_.format_version < 2) fail("replace_from requires format_version 2");
    // The lenient reads below would pass over a misspelt key without a word: "adend" would leave
    // the addend at 0. The closed key list makes it an error.
    const std::string unknown =
        first_unknown_key(value, {"encoding", "omit_when_default", "option", "offset", "addend"});
    if (!unknown.empty()) fail("replace_from has unknown field: " + unknown);
    patch.replace_from_option = required_string(value, "option");
    const std::string encoding = required_string(value, "encoding");
    patch.replace_from_offset = lenient_int(value, "offset", 0);
    patch.replace_from_addend = lenient_int(value, "addend", 0);
    patch.omit_when_default = lenient_bool(value, "omit_when_default", false);
    if (patch.replace_from_offset < 0) fail("replace_from offset must not be negative");
    if (!parse_value_encoding(encoding, patch.replace_from_encoding))
        fail("replace_from encoding is unsupported");
    const bool mips = patch.replace_from_encoding == ModValueEncoding::mips_lui_ori_u32;
    if ((mips || patch.omit_when_default) && pkg_.format_version < 3)
        fail("typed MIPS encodings and omit_when_default require format_version 3");
    const ModOption* option = integer_option(patch.feature, patch.replace_from_option);
    if (!option) fail("replace_from must reference a same-feature integer option");
    const int64_t length = static_cast<int64_t>(patch.expected.size());
    // Compares by subtraction, so a huge offset cannot overflow a sum. With 4 expected bytes,
    // offset 2 leaves 2: u16le fits and u32le fails.
    if (patch.replace_from_offset > length ||
        length - patch.replace_from_offset < encoding_width(patch.replace_from_encoding))
        fail("replace_from value exceeds expected byte range");
    if (!encoding_fits(*option, patch.replace_from_addend, patch.replace_from_encoding))
        fail("replace_from option range/addend does not fit encoding");
    // The instruction pair must be the whole patch: 8 expected bytes at a 4-byte-aligned address.
    // The expected bytes are then decoded, so a pair of other instructions is refused even though
    // the size matches.
    if (mips) {
        if (patch.target != ModPatchTarget::main_exe || length != 8 ||
            patch.replace_from_offset != 0 || patch.replace_from_addend != 0 ||
            patch.offset % 4 != 0)
            fail("typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction "
                 "pair at offset zero without an addend");
        if (!linked_lui_ori(patch.expected, 0))
            fail("typed MIPS encoding guard is not a linked LUI/ORI register pair");
    }
}

// Checks the sparse form, where each field supplies part of the expected range. `claimed` collects
// the written ranges of accepted fields, so that later ones can be tested against them.
void ManifestReader::read_fields(const TomlValue& value, ModPatch& patch) {
    if (pkg_.format_version < 4) fail("sparse patch fields require format_version 4");
    const std::vector<TomlValue>& elements = value.as_array();
    if (elements.empty()) fail("sparse patch fields must not be empty");
    const int64_t length = static_cast<int64_t>(patch.expected.size());
    std::vector<std::pair<int64_t, int64_t>> claimed;
    for (const TomlValue& element : elements) {
        const std::string unknown =
            first_unknown_key(element, {"offset", "option", "addend", "replace", "encoding"});
        if (!unknown.empty()) fail("sparse patch field has unknown field: " + unknown);
        ModPatchField field;
        field.offset = lenient_int(element, "offset", 0);
        if (field.offset < 0) fail("sparse patch field offset must not be negative");
        const bool literal = has(element, "replace");
        const bool has_option = has(element, "option");
        const bool has_encoding = has(element, "encoding");
        const bool has_addend = has(element, "addend");
        // Rejects a literal mixed with option keys, and a field with neither. A field holding only
        // some of the option keys gets past this and is caught by the option and encoding test
        // below.
        if ((literal && (has_option || has_encoding || has_addend)) ||
            (!literal && !has_option && !has_encoding && !has_addend))
            fail("sparse patch field requires exactly one of literal replace or option encoding");
        std::vector<std::pair<int64_t, int64_t>> ranges;
        int64_t width = 0;
        if (literal) {
            if (!parse_hex_bytes(required_string(element, "replace"), field.replace) ||
                field.replace.empty())
                fail("sparse patch literal field must be non-empty hex");
            width = static_cast<int64_t>(field.replace.size());
            ranges.push_back({0, width});
        } else {
            if (!has_option || !has_encoding)
                fail("sparse dynamic field requires option and encoding");
            field.option = required_string(element, "option");
            if (!parse_value_encoding(required_string(element, "encoding"), field.encoding))
                fail("sparse dynamic field encoding is unsupported");
            field.addend = lenient_int(element, "addend", 0);
            const ModOption* option = integer_option(patch.feature, field.option);
            if (!option) fail("sparse dynamic field must reference a same-feature integer option");
            if (!encoding_fits(*option, field.addend, field.encoding))
                fail("sparse dynamic field option range/addend does not fit encoding");
            if (field.encoding == ModValueEncoding::mips_lui_ori_u32) {
                // The order of the terms matters: linked_lui_ori and the size_t cast are reached
                // only once 8 bytes are known to remain after the offset. Alignment is taken on
                // the sum, so a patch at 0x80010002 with field offset 2 is aligned.
                const bool ok = patch.target == ModPatchTarget::main_exe && field.addend == 0 &&
                                (patch.offset + field.offset) % 4 == 0 && field.offset <= length &&
                                length - field.offset >= 8 &&
                                linked_lui_ori(patch.expected, static_cast<size_t>(field.offset));
                if (!ok)
                    fail("sparse typed MIPS field requires an aligned linked main_exe LUI/ORI "
                         "guard without an addend");
            }
            width = encoding_width(field.encoding);
            ranges = encoding_claims(field.encoding);
        }
        // Uses the full span, including the unclaimed bytes between two MIPS immediates. A 3-byte
        // literal at offset 6 of an 8-byte guard has 2 bytes left and fails.
        if (field.offset > length || width > length - field.offset)
            fail("sparse patch field exceeds expected guard");
        // Shifts the ranges from field-relative to guard-relative before comparing. As they are
        // half open, 0-2 and 2-4 touch without overlapping, and a 2-byte literal at offset 2 may
        // sit between the immediates of a pair at offset 0.
        for (auto& range : ranges) {
            range.first += field.offset;
            range.second += field.offset;
            for (const auto& other : claimed)
                if (range.first < other.second && other.first < range.second)
                    fail("sparse patch fields overlap");
        }
        // Added after the loop, so a field's own two ranges are not compared with each other.
        claimed.insert(claimed.end(), ranges.begin(), ranges.end());
        patch.fields.push_back(std::move(field));
    }
}

// Reads a numeric comparison on one integer option, kept apart from the equality conditions in
// patch.conditions; a patch may carry both.
void ManifestReader::read_when_integer(const TomlValue& value, ModPatch& patch) {
    if (pkg_.format_version < 4) fail("when_integer requires format_version 4");
    const std::string unknown = first_unknown_key(value, {"op", "value", "option"});
    if (!unknown.empty()) fail("when_integer has unknown field: " + unknown);
    patch.has_when_integer = true;
    const std::string op = required_string(value, "op");
    patch.when_integer_option = required_string(value, "option");
    patch.when_integer_value = required_int(value, "value");
    if (!parse_integer_predicate_op(op, patch.when_integer_op))
        fail("when_integer op must be eq, ne, lt, le, gt, or ge");
    const ModOption* option = integer_option(patch.feature, patch.when_integer_option);
    if (!option) fail("when_integer must reference a same-feature integer option");
    if (patch.when_integer_value < option->min || patch.when_integer_value > option->max)
        fail("when_integer value is outside option bounds");
    const bool equality = patch.when_integer_op == ModIntegerPredicateOp::eq ||
                          patch.when_integer_op == ModIntegerPredicateOp::ne;
    // eq and ne need a value the option can take, while the ordering operators may use a threshold
    // between steps. With min 0, max 20 and step 5, eq 7 fails but ge 7 passes. The step is tested
    // first, which keeps the modulo from dividing by zero.
    if (equality &&
        (option->step <= 0 ||
         (static_cast<__int128>(patch.when_integer_value) - option->min) % option->step != 0))
        fail("when_integer equality value is not selectable");
}

} // namespace FenwarpV4::manifest

// Patches into guarded writes, built-in resolvers, and the merge of every package's writes.
#include <algorithm>
#include <cstdio>

#include "mods/mod_option_value.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_resolve_stages.h"
#include "mods/mod_selection.h"

namespace FenwarpV4 {

namespace {

constexpr uint64_t kLuiOriLowHalf = 4; // the ORI immediate sits one instruction after the LUI's

// A run of bytes that a write claims to change, as opposed to bytes it merely guards.
struct Span {
    uint64_t start = 0; // absolute position
    std::vector<uint8_t> bytes;
};

bool integer_predicate(ModIntegerPredicateOp op, int64_t a, int64_t b) {
    switch (op) {
    case ModIntegerPredicateOp::eq:
        return a == b;
    case ModIntegerPredicateOp::ne:
        return a != b;
    case ModIntegerPredicateOp::lt:
        return a < b;
    case ModIntegerPredicateOp::le:
        return a <= b;
    case ModIntegerPredicateOp::gt:
        return a > b;
    case ModIntegerPredicateOp::ge:
        return a >= b;
    }
    // Reached for a value outside the listed operators; the patch is then not selected.
    return false;
}

// Lowest byte first: 0x1234 in two bytes gives 34 12. Higher bits are dropped silently, so callers
// check the range beforehand.
void put_le(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Text read canonically, plus the addend, encoded as (relative position, bytes) pieces.
bool encode_option(const std::string& text, int64_t addend, ModValueEncoding encoding,
                   std::vector<std::pair<uint64_t, std::vector<uint8_t>>>& pieces) {
    int64_t value = 0;
    // The sum is checked for overflow and for a negative result before the unsigned cast, which
    // would otherwise turn -1 into a huge value. Text "250" with addend 5 fits u8 as FF, while
    // addend 10 gives 260 and fails. On failure no piece is added.
    if (!parse_canonical_int64(text, value) || __builtin_add_overflow(value, addend, &value) ||
        value < 0)
        return false;
    const uint64_t v = static_cast<uint64_t>(value);
    std::vector<uint8_t> bytes;
    switch (encoding) {
    case ModValueEncoding::u8:
        if (v > 0xFF) return false;
        put_le(bytes, v, 1);
        break;
    case ModValueEncoding::u16le:
        if (v > 0xFFFF) return false;
        put_le(bytes, v, 2);
        break;
    case ModValueEncoding::u32le:
        if (v > 0xFFFFFFFF) return false;
        put_le(bytes, v, 4);
        break;
    // The value is split over two instruction immediates: 0x12345678 gives 34 12 at 0 and 78 56 at
    // 4. The high half needs no rounding because ORI zero-extends its immediate.
    case ModValueEncoding::mips_lui_ori_u32: {
        if (v > 0xFFFFFFFF) return false;
        std::vector<uint8_t> low;
        put_le(bytes, v >> 16, 2);
        put_le(low, v & 0xFFFF, 2);
        pieces.emplace_back(0, std::move(bytes));
        pieces.emplace_back(kLuiOriLowHalf, std::move(low));
        return true;
    }
    }
    pieces.emplace_back(0, std::move(bytes));
    return true;
}

bool matches_at(const std::vector<uint8_t>& expected, uint64_t at,
                const std::vector<uint8_t>& bytes) {
    // The position is tested first so that the subtraction cannot wrap. Bytes that do not fit
    // count as no match.
    if (at > expected.size() || bytes.size() > expected.size() - at) return false;
    return std::equal(bytes.begin(), bytes.end(), expected.begin() + static_cast<ptrdiff_t>(at));
}

// The feature must be on, every option condition must equal its effective value, and the integer
// test, if there is one, must hold. An option that does not parse as an integer fails that test
// quietly, without an error.
bool patch_selected(const ModPackage& package, const ModSelection& selection,
                    const ModPatch& patch) {
    if (!feature_enabled_under(package, selection, patch.feature)) return false;
    for (const auto& [option_id, value] : patch.conditions)
        if (effective_option_value(package, selection, patch.feature, option_id) != value)
            return false;
    if (!patch.has_when_integer) return true;
    int64_t value = 0;
    return parse_canonical_int64(
               effective_option_value(package, selection, patch.feature, patch.when_integer_option),
               value) &&
           integer_predicate(patch.when_integer_op, value, patch.when_integer_value);
}

// False when a dynamic field cannot be encoded.
bool fill_sparse(const ModPackage& package, const ModSelection& selection, const ModPatch& patch,
                 ModResolution::Write& write, ModResolution& plan) {
    for (const ModPatchField& field : patch.fields) {
        std::vector<std::pair<uint64_t, std::vector<uint8_t>>> pieces;
        // Literal bytes take precedence; the option is consulted when the field has none.
        if (!field.replace.empty()) {
            pieces.emplace_back(0, field.replace);
        } else if (!encode_option(
                       effective_option_value(package, selection, patch.feature, field.option),
                       field.addend, field.encoding, pieces)) {
            plan.errors.push_back(package.id + "/" + patch.feature +
                                  ": could not encode sparse field option " + field.option);
            return false;
        }
        for (auto& [relative, bytes] : pieces) {
            const uint64_t at = static_cast<uint64_t>(field.offset) + relative;
            // Pieces equal to the guard are left out, so the write claims just what it changes. If
            // a LUI/ORI value alters the low half alone, one field results. A piece beyond the
            // guard does not match, so it is kept and well_formed later rejects the write.
            if (!matches_at(write.expected, at, bytes))
                write.fields.push_back({at, std::move(bytes)});
        }
    }
    // well_formed requires ascending fields, while the patch may declare them in any order, and
    // LUI/ORI pieces may interleave with other fields.
    std::stable_sort(write.fields.begin(), write.fields.end(),
                     [](const auto& a, const auto& b) { return a.offset < b.offset; });
    return true;
}

// False when the write is dropped (with or without an error).
bool fill_replace_from(const ModPackage& package, const ModSelection& selection,
                       const ModPatch& patch, ModResolution::Write& write, ModResolution& plan) {
    const std::string text =
        effective_option_value(package, selection, patch.feature, patch.replace_from_option);
    const ModOption* option = find_option(package, patch.feature, patch.replace_from_option);
    // With this flag, an option left at its default drops the write without an error. If the
    // option is not found, there is no default to compare and encoding goes ahead.
    if (patch.omit_when_default && option && text == option->default_value) return false;
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> pieces;
    bool encoded =
        encode_option(text, patch.replace_from_addend, patch.replace_from_encoding, pieces);
    // Starting from the guard keeps the replacement the same length, as well_formed demands, and
    // leaves bytes outside the pieces as they were.
    write.replace = write.expected;
    for (const auto& [relative, bytes] : pieces) {
        const uint64_t at = static_cast<uint64_t>(patch.replace_from_offset) + relative;
        // A piece that runs past the guard is treated like a value that cannot be encoded, so both
        // cases end in the error below. If encoding itself failed, there are no pieces and this
        // loop does nothing.
        if (at > write.replace.size() || bytes.size() > write.replace.size() - at) {
            encoded = false;
            break;
        }
        std::copy(bytes.begin(), bytes.end(), write.replace.begin() + static_cast<ptrdiff_t>(at));
    }
    if (!encoded) {
        plan.errors.push_back(package.id + "/" + patch.feature +
                              ": could not encode replace_from option " +
                              patch.replace_from_option);
        return false;
    }
    // A replacement equal to the guard is normally dropped. With omit_when_default the option is
    // known to differ from any default found, so the write stays and keeps its claim on those
    // bytes.
    return write.replace != write.expected || patch.omit_when_default;
}

// A dense write owns every byte of its replacement, even those equal to the guard. A sparse write
// owns its fields alone: a field of 2 bytes at 4 in a write at 0x100 owns 0x104 and 0x105.
std::vector<Span> owned_spans(const ModResolution::Write& write) {
    std::vector<Span> spans;
    if (write.fields.empty()) {
        spans.push_back({write.offset, write.replace});
    } else {
        for (const auto& field : write.fields)
            spans.push_back({write.offset + field.offset, field.bytes});
    }
    return spans;
}

// Sets the rules the conflict checks rely on: a guard is present, and each owned byte lies inside
// it. A write is either dense with equal lengths or sparse with an empty replacement.
bool well_formed(const ModResolution::Write& write) {
    if (write.expected.empty()) return false;
    if (write.fields.empty()) return write.replace.size() == write.expected.size();
    if (!write.replace.empty()) return false;
    uint64_t end = 0;
    for (const auto& field : write.fields) {
        // Fields must be non-empty, ascending and disjoint. After a field covering 0 to 2, one
        // starting at 2 is accepted and one at 1 is refused.
        if (field.bytes.empty() || field.offset < end || field.offset > write.expected.size() ||
            field.bytes.size() > write.expected.size() - field.offset)
            return false;
        end = field.offset + field.bytes.size();
    }
    return true;
}

// Compares content alone. The caller has already matched the target, and the package and feature
// are ignored so that equal writes from two packages count as one.
bool same_write(const ModResolution::Write& a, const ModResolution::Write& b) {
    if (a.offset != b.offset || a.expected != b.expected || a.replace != b.replace ||
        a.fields.size() != b.fields.size())
        return false;
    for (size_t i = 0; i < a.fields.size(); ++i)
        if (a.fields[i].offset != b.fields[i].offset || a.fields[i].bytes != b.fields[i].bytes)
            return false;
    return true;
}

// The position is absolute and must lie within this write's guard; there is no bounds check here.
uint8_t guard_at(const ModResolution::Write& write, uint64_t position) {
    return write.expected[position - write.offset];
}

// `write` is the later claim being dropped and `other` the accepted one. `what` joins the texts
// around it and so brings its own spaces.
void report(ModResolution& plan, const ModResolution::Write& write,
            const ModResolution::Write& other, const char* what, uint64_t position) {
    const std::string resource = byte_resource(write.target, position);
    const std::string message = write.package + "/" + write.feature + what + resource + " with " +
                                other.package + "/" + other.feature;
    plan.diagnostics.push_back(
        {message, resource, write.package, write.feature, other.package, other.feature});
    plan.errors.push_back(message);
}

// The first guard byte where the two disagree inside both guards.
bool guard_conflict(const ModResolution::Write& a, const ModResolution::Write& b, uint64_t& at) {
    // Guards describe what the target holds beforehand, so they must agree wherever they overlap,
    // even on bytes neither write changes. AA BB at 0x100 against CC at 0x101 conflicts at 0x101.
    // Disjoint guards give an empty range.
    const uint64_t start = std::max(a.offset, b.offset);
    const uint64_t end = std::min(a.offset + a.expected.size(), b.offset + b.expected.size());
    for (uint64_t x = start; x < end; ++x) {
        if (guard_at(a, x) != guard_at(b, x)) {
            at = x;
            return true;
        }
    }
    return false;
}

// The first owned byte of both where guard or written byte disagree, visiting the accepted
// write's ranges as the outer loop.
bool ownership_conflict(const ModResolution::Write& accepted, const ModResolution::Write& write,
                        uint64_t& at) {
    // merge_writes calls this after guard_conflict has passed, so there the written bytes decide.
    // Two writes may overlap in their guards, or even change the same byte, as long as they write
    // the same value to it.
    for (const Span& b : owned_spans(accepted)) {
        for (const Span& w : owned_spans(write)) {
            const uint64_t start = std::max(b.start, w.start);
            const uint64_t end = std::min(b.start + b.bytes.size(), w.start + w.bytes.size());
            for (uint64_t x = start; x < end; ++x) {
                if (guard_at(accepted, x) != guard_at(write, x) ||
                    b.bytes[x - b.start] != w.bytes[x - w.start]) {
                    at = x;
                    return true;
                }
            }
        }
    }
    return false;
}

} // namespace

std::string target_name(ModPatchTarget target) {
    switch (target) {
    case ModPatchTarget::main_exe:
        return "main_exe";
    case ModPatchTarget::disc_raw:
        return "disc_raw";
    default:
        return "disc_user";
    }
}

std::string hex_number(uint64_t value) {
    // Sixteen digits and the terminator are the most a 64-bit value needs, so the buffer cannot
    // truncate.
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

std::string byte_resource(ModPatchTarget target, uint64_t position) {
    // The end of the range is exclusive, hence the added one.
    return target_name(target) + ":0x" + hex_number(position) + "-0x" + hex_number(position + 1);
}

// Each selected patch takes one of three forms, tried in turn: sparse fields, bytes built from an
// option, then a fixed replacement. The order of plan.writes matters, because merge_writes lets
// the earlier claim stand.
void resolve_patches(const ModPackage& package, const ModSelection& selection,
                     ModResolution& plan) {
    std::vector<const ModPatch*> kept;
    for (const ModPatch& patch : package.patches)
        if (patch_selected(package, selection, patch)) kept.push_back(&patch);
    std::stable_sort(kept.begin(), kept.end(),
                     [](const ModPatch* a, const ModPatch* b) { return a->order < b->order; });
    for (const ModPatch* patch : kept) {
        ModResolution::Write write;
        write.target = patch->target;
        write.offset = static_cast<uint64_t>(patch->offset);
        write.expected = patch->expected;
        write.package = package.id;
        write.feature = patch->feature;
        if (!patch->fields.empty()) {
            // A sparse patch whose fields all match the guard must stop here. With neither fields
            // nor a replacement it would look like a dense write of the wrong length, and
            // merge_writes would report it as invalid.
            if (!fill_sparse(package, selection, *patch, write, plan) || write.fields.empty())
                continue;
        } else if (!patch->replace_from_option.empty()) {
            if (!fill_replace_from(package, selection, *patch, write, plan)) continue;
        } else {
            write.replace = patch->replace;
        }
        plan.writes.push_back(std::move(write));
    }
}

void resolve_builtin(const ModPackage& package, const ModSelection& selection,
                     const ModBuiltinResolverContext& context, ModResolution& plan) {
    // sizeof counts the terminating zero, so one is taken off: "builtin:foo" yields "foo". The
    // resolver text must carry the prefix, since substr throws when the string is shorter than the
    // start position.
    const ModBuiltinResolverFn* resolver =
        mod_builtin_resolver(package.resolver.substr(sizeof kBuiltinResolverPrefix - 1));
    if (!resolver) return; // reported by the availability check before plan building
    // The general message is added when the error list is empty, so a failed resolver leaves at
    // least one error in the plan without adding to a more specific one.
    if (!(*resolver)(package, selection, context, plan.writes, plan.errors) && plan.errors.empty())
        plan.errors.push_back(package.id + ": built-in resolver failed");
}

void merge_writes(ModResolution& plan) {
    std::vector<ModResolution::Write> accepted;
    for (ModResolution::Write& write : plan.writes) {
        // This must come before the comparisons, because guard_at indexes the guard without a
        // check and relies on owned bytes lying inside it.
        if (!well_formed(write)) {
            plan.errors.push_back(write.package + "/" + write.feature +
                                  ": resolver emitted invalid write");
            continue;
        }
        bool keep = true;
        for (const ModResolution::Write& other : accepted) {
            if (other.target != write.target) continue;
            // An exact duplicate is dropped silently, and the first package remains the recorded
            // owner.
            if (same_write(other, write)) {
                keep = false;
                break;
            }
            uint64_t at = 0;
            // Guards are compared first so that a disagreement over the bytes already there is
            // reported as such, not as a collision of changes.
            if (guard_conflict(other, write, at)) {
                report(plan, write, other, " has an incompatible guard at ", at);
                keep = false;
                break;
            }
            if (ownership_conflict(other, write, at)) {
                report(plan, write, other, " collides at ", at);
                keep = false;
                break;
            }
        }
        // Writes that overlap but agree are both kept, so plan.writes may still hold overlapping
        // ranges afterwards. Dropped writes are not compared with later ones.
        if (keep) accepted.push_back(std::move(write));
    }
    plan.writes = std::move(accepted);
}

} // namespace FenwarpV4

/*
 * Reads a line-based script into package and feature records and answers a mod provider's slots
 * from them, so launcher screens can run against made-up mods. load_text() cuts each line into
 * words, statement() turns them into one record or setting, and finish_counts() then brings the
 * stored counts into line with the lists. fill() puts plain functions into the provider table, and
 * these read and change the same global g_state that the parser filled. Load the script before
 * calling fill(), because the script decides which slots stay null.
 */
#include "scripted_mods.h"

#include "launcher/launcher_mod_provider.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace scripted_mods {
namespace {

// An option of either a package or a feature. Its rec.choice_count lags behind choices until
// finish_counts() has run.
struct Option {
    // The braces zero the whole record, so a field the script leaves out reads as 0 or as empty
    // text.
    RecompLauncherCModOption rec{};
    std::vector<RecompLauncherCModChoice> choices;
};

// Looked up by the pair of rec.package_id and rec.id. The package it names need not have a record
// of its own.
struct Feature {
    RecompLauncherCModFeature rec{};
    std::vector<Option> options;
    std::vector<RecompLauncherCModResource> resources;
    std::vector<RecompLauncherCModDiagnostic> diagnostics;
};

// rec.version and the versions list come from separate script lines, so a package line may name a
// version that no version line lists.
struct Package {
    RecompLauncherCModPackage rec{};
    std::vector<Option> options;
    std::vector<RecompLauncherCModVersion> versions;
};

// Everything a script sets and the slots change. load_text() replaces it whole, which also drops
// the logged calls and turns printing back on, so set_print(false) has to come after a load. No
// lock guards it.
struct State {
    std::vector<Package> packages;
    std::vector<Feature> features;
    std::vector<RecompLauncherCModDiagnostic> ignored;
    // Slot names as they are spelled in the provider table.
    std::set<std::string> without;
    std::map<std::string, std::string> failing; // slot -> error text
    // Text of the latest failure. A later call that succeeds does not clear it.
    std::string error;
    bool hide_hidden = false;
    std::vector<std::string> calls;
    bool print = true;
    // Where option and choice lines attach.
    std::vector<Option>* options = nullptr;
};

// The slots ignore their context argument and share this object, so two tables filled in one
// process answer from the same records.
State g_state;

// One record field a script line can set.
enum class Kind { Text, U32, I64 };
// Describes a member by its offset, so that set_field() can serve every record type. The size
// matters for text only, where it bounds the copy.
struct Field {
    const char* name;
    size_t offset;
    Kind kind;
    size_t size;
};

// The script key is spelled from the member itself, so the two cannot drift apart. The sizeof
// gives the room for text only while the member is a char array; a pointer member would give the
// pointer's size.
#define TEXT(rec, f)                                                                               \
    Field {                                                                                        \
#f, offsetof(rec, f), Kind::Text, sizeof(rec::f)                                           \
    }
// The member must be 32 bits wide. Whether it is signed makes no difference, as set_field() copies
// bytes.
#define U32(rec, f)                                                                                \
    Field {                                                                                        \
#f, offsetof(rec, f), Kind::U32, sizeof(uint32_t)                                          \
    }
// The same for members 64 bits wide.
#define I64(rec, f)                                                                                \
    Field {                                                                                        \
#f, offsetof(rec, f), Kind::I64, sizeof(int64_t)                                           \
    }

using Pkg = RecompLauncherCModPackage;
using Feat = RecompLauncherCModFeature;
using Opt = RecompLauncherCModOption;
using Cho = RecompLauncherCModChoice;
using Res = RecompLauncherCModResource;
using Dia = RecompLauncherCModDiagnostic;
using Ver = RecompLauncherCModVersion;

// The record counts are left out of these tables, so a line with option_count=3 is refused as an
// unknown field; finish_counts() works the counts out instead.
const std::vector<Field> kPackageFields{
    TEXT(Pkg, id),          TEXT(Pkg, version), TEXT(Pkg, name),        TEXT(Pkg, author),
    TEXT(Pkg, description), TEXT(Pkg, license), TEXT(Pkg, source_name), TEXT(Pkg, source_url),
    TEXT(Pkg, problem),     U32(Pkg, enabled),  U32(Pkg, removable),    U32(Pkg, has_problem)};
const std::vector<Field> kFeatureFields{TEXT(Feat, id),
                                        TEXT(Feat, package_id),
                                        TEXT(Feat, package_version),
                                        TEXT(Feat, package_name),
                                        TEXT(Feat, name),
                                        TEXT(Feat, author),
                                        TEXT(Feat, description),
                                        TEXT(Feat, source_name),
                                        TEXT(Feat, source_url),
                                        TEXT(Feat, group),
                                        TEXT(Feat, status),
                                        U32(Feat, enabled),
                                        U32(Feat, has_diagnostic),
                                        U32(Feat, reserved),
                                        U32(Feat, hidden),
                                        U32(Feat, channel),
                                        U32(Feat, quick),
                                        U32(Feat, vsync_off)};
const std::vector<Field> kOptionFields{
    TEXT(Opt, id),    TEXT(Opt, label),         TEXT(Opt, description), TEXT(Opt, group),
    TEXT(Opt, value), TEXT(Opt, default_value), U32(Opt, type),         U32(Opt, disabled),
    U32(Opt, slider), U32(Opt, allow_wheel),    I64(Opt, minimum),      I64(Opt, maximum),
    I64(Opt, step),   I64(Opt, display_divisor)};
const std::vector<Field> kChoiceFields{TEXT(Cho, value), TEXT(Cho, label)};
const std::vector<Field> kResourceFields{TEXT(Res, id),
                                         TEXT(Res, label),
                                         TEXT(Res, description),
                                         TEXT(Res, path),
                                         TEXT(Res, state),
                                         TEXT(Res, file_patterns),
                                         TEXT(Res, file_description),
                                         TEXT(Res, format),
                                         U32(Res, required),
                                         U32(Res, ok),
                                         U32(Res, importable)};
const std::vector<Field> kDiagnosticFields{TEXT(Dia, subject), TEXT(Dia, message),
                                           TEXT(Dia, other_package), TEXT(Dia, other_feature),
                                           U32(Dia, severity)};
const std::vector<Field> kVersionFields{TEXT(Ver, version), U32(Ver, selected),
                                        U32(Ver, removable)};

#undef TEXT
#undef U32
#undef I64

// Writes at most size - 1 characters and the end mark, so a long text is cut and not refused: with
// size 8, "marrowline" becomes "marrowl". The "%s" keeps a percent sign in a script from being
// read as a format.
void copy_text(char* out, size_t size, const std::string& text) {
    std::snprintf(out, size, "%s", text.c_str());
}

// Sets `key` of the record at `base`; false for a field the record does not have or a bad number.
bool set_field(void* base, const std::vector<Field>& fields, const std::string& key,
               const std::string& value) {
    for (const Field& f : fields) {
        if (key != f.name) continue;
        char* at = static_cast<char*>(base) + f.offset;
        if (f.kind == Kind::Text) {
            copy_text(at, f.size, value);
            return true;
        }
        char* end = nullptr;
        // Base 0 accepts 16 and 0x10 as the same number; a leading zero means octal, so 010 is 8.
        const long long n = std::strtoll(value.c_str(), &end, 0);
        // For an empty value strtoll stops right at the end mark, so the test of *end alone would
        // let it pass as 0. Left-over characters, as in 5x, are refused.
        if (value.empty() || *end) return false;
        if (f.kind == Kind::U32) {
            // The cast wraps modulo 2 to the 32nd, so -1 is stored as 4294967295, which a signed
            // 32-bit member reads back as -1.
            const auto v = static_cast<uint32_t>(n);
            std::memcpy(at, &v, sizeof(v));
        } else {
            const auto v = static_cast<int64_t>(n);
            std::memcpy(at, &v, sizeof(v));
        }
        return true;
    }
    // An unknown key fails the whole line, so a misspelt field is reported and not ignored.
    return false;
}

// Splits a line into words; a double-quoted part keeps its blanks and loses its quotes.
std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    // "any" tells that a word has begun even if it has no characters yet. So "" gives one empty
    // word, while a run of blanks gives none.
    bool quoted = false, any = false;
    for (const char c : line) {
        if (c == '"') {
            // A quote may open in the middle of a word: name="Big Mod" is the single word name=Big
            // Mod. A quote left open runs to the end of the line.
            quoted = !quoted;
            any = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\r')) {
            // The carriage return counts as a blank, so scripts with CRLF line ends read the same.
            if (any) words.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    // The last word has no blank after it to end it.
    if (any) words.push_back(word);
    return words;
}

// Starts at word 1 because word 0 is the verb; a verb alone succeeds with a zeroed record. On
// failure the fields before the bad one are already written, so callers fill a local record and
// add it to g_state only after success.
template <typename Rec>
bool fill_record(Rec* rec, const std::vector<Field>& fields,
                 const std::vector<std::string>& words) {
    for (size_t i = 1; i < words.size(); ++i) {
        // Only the first equals sign splits, so a value may hold more of them: source_url=a?b=c
        // sets a?b=c. A key given twice keeps its last value.
        const size_t eq = words[i].find('=');
        if (eq == std::string::npos) return false;
        if (!set_field(rec, fields, words[i].substr(0, eq), words[i].substr(eq + 1))) return false;
    }
    return true;
}

// With duplicate ids the first package wins. The pointer holds only until the package list grows
// or shrinks.
const Package* package_by_id(const char* id) {
    for (const Package& p : g_state.packages)
        if (std::strcmp(p.rec.id, id) == 0) return &p;
    return nullptr;
}

// Carries out one line whose words are already split; words must not be empty. False means an
// unknown verb, a bad field, or a line that came before the record it belongs to, and load_text()
// then stops.
bool statement(const std::vector<std::string>& words) {
    const std::string& verb = words[0];
    if (verb == "package") {
        Package p;
        if (!fill_record(&p.rec, kPackageFields, words)) return false;
        g_state.packages.push_back(std::move(p));
        // Points into the element just added. A later push may move the elements, but each push to
        // either list sets this pointer again.
        g_state.options = &g_state.packages.back().options;
    } else if (verb == "feature") {
        Feature f;
        if (!fill_record(&f.rec, kFeatureFields, words)) return false;
        // Only package lines above this one are seen. With package id=p name="Big Mod" above it, a
        // feature with package_id=p and no package_name gets "Big Mod".
        if (const Package* p = package_by_id(f.rec.package_id)) {
            if (!f.rec.package_name[0])
                copy_text(f.rec.package_name, sizeof(f.rec.package_name), p->rec.name);
            if (!f.rec.package_version[0])
                copy_text(f.rec.package_version, sizeof(f.rec.package_version), p->rec.version);
        }
        g_state.features.push_back(std::move(f));
        // Option lines now go to this feature, until the next package or feature line.
        g_state.options = &g_state.features.back().options;
    } else if (verb == "option") {
        if (!g_state.options) return false;
        Option o;
        if (!fill_record(&o.rec, kOptionFields, words)) return false;
        g_state.options->push_back(std::move(o));
    } else if (verb == "choice") {
        // A new package or feature starts with no options, so a choice line directly below it is
        // refused.
        if (!g_state.options || g_state.options->empty()) return false;
        RecompLauncherCModChoice c{};
        if (!fill_record(&c, kChoiceFields, words)) return false;
        g_state.options->back().choices.push_back(c);
    } else if (verb == "resource" || verb == "diagnostic") {
        // These attach to the last feature even when a package line came in between, unlike
        // options.
        if (g_state.features.empty()) return false;
        Feature& f = g_state.features.back();
        if (verb == "resource") {
            RecompLauncherCModResource r{};
            if (!fill_record(&r, kResourceFields, words)) return false;
            f.resources.push_back(r);
        } else {
            RecompLauncherCModDiagnostic d{};
            if (!fill_record(&d, kDiagnosticFields, words)) return false;
            f.diagnostics.push_back(d);
        }
    } else if (verb == "version") {
        // Goes to the last package, also when feature lines have followed it.
        if (g_state.packages.empty()) return false;
        RecompLauncherCModVersion v{};
        if (!fill_record(&v, kVersionFields, words)) return false;
        g_state.packages.back().versions.push_back(v);
    } else if (verb == "ignored") {
        RecompLauncherCModDiagnostic d{};
        if (!fill_record(&d, kDiagnosticFields, words)) return false;
        g_state.ignored.push_back(d);
    } else if (verb == "without") {
        if (words.size() < 2) return false;
        g_state.without.insert(words.begin() + 1, words.end());
    } else if (verb == "fail") {
        if (words.size() < 2) return false;
        std::string text;
        // The blanks between words are gone by now, so the words are joined with one blank each:
        // fail install disk full gives "disk full".
        for (size_t i = 2; i < words.size(); ++i)
            text += (i > 2 ? " " : "") + words[i];
        // The entry alone makes the slot fail, even with an empty text. A second line for the same
        // slot replaces the text.
        g_state.failing[words[1]] = text;
    } else if (verb == "hide_hidden") {
        // Anything but the single argument 1 turns the setting off, and the line still counts as
        // good.
        g_state.hide_hidden = words.size() == 2 && words[1] == "1";
    } else {
        return false;
    }
    return true;
}

// The counts the records carry follow the lists.
void finish_counts() {
    // Runs once after the last line, since option and choice lines keep adding to lists whose
    // records are already stored.
    for (Package& p : g_state.packages) {
        p.rec.option_count = static_cast<int32_t>(p.options.size());
        for (Option& o : p.options)
            o.rec.choice_count = static_cast<int32_t>(o.choices.size());
    }
    for (Feature& f : g_state.features) {
        f.rec.option_count = static_cast<int32_t>(f.options.size());
        for (Option& o : f.options)
            o.rec.choice_count = static_cast<int32_t>(o.choices.size());
    }
}

// Null prints as an empty pair of quotes. Quotes inside the text are not escaped.
std::string quoted(const char* text) {
    return std::string("\"") + (text ? text : "") + "\"";
}

// Records one call of a changing slot; false (with the error set) when the slot is to fail.
bool report(const char* slot, const std::string& arguments) {
    const std::string line = std::string("mp ") + slot + " " + arguments;
    // Logged before the failure is looked up, so calls() also holds the calls that fail, whether
    // by script or for an unknown id.
    g_state.calls.push_back(line);
    if (g_state.print) {
        std::printf("%s\n", line.c_str());
        // Flushed at once, so that a program reading the output through a pipe gets each line as
        // the call happens.
        std::fflush(stdout);
    }
    const auto failing = g_state.failing.find(slot);
    if (failing == g_state.failing.end()) return true;
    g_state.error = failing->second;
    return false;
}

// The counterpart of report() for slots that only read: it leaves nothing in calls(), and its
// answer has the opposite sense, true meaning the slot must fail.
bool refuses(const char* slot) {
    const auto failing = g_state.failing.find(slot);
    if (failing == g_state.failing.end()) return false;
    g_state.error = failing->second;
    return true;
}

// Dropping const is allowed here because the packages in g_state are not const objects. A null id
// is looked up as empty text.
Package* package_of(const char* id) {
    return const_cast<Package*>(package_by_id(id ? id : ""));
}

// Both ids have to match, since two packages may have features with the same id.
Feature* feature_of(const char* package_id, const char* id) {
    for (Feature& f : g_state.features)
        if (std::strcmp(f.rec.package_id, package_id ? package_id : "") == 0 &&
            std::strcmp(f.rec.id, id ? id : "") == 0)
            return &f;
    return nullptr;
}

Option* option_in(std::vector<Option>& options, const char* id) {
    for (Option& o : options)
        if (std::strcmp(o.rec.id, id ? id : "") == 0) return &o;
    return nullptr;
}

// The sign is tested before the cast, which would turn -1 into a huge number. An index equal to
// the size is already outside.
template <typename T> bool in_range(const std::vector<T>& list, int index) {
    return index >= 0 && static_cast<size_t>(index) < list.size();
}

// Hands out a copy, so the caller's record keeps its contents when a later slot changes the state.
template <typename Rec> int copy_out(const Rec& rec, Rec* out) {
    if (!out) return 0;
    *out = rec;
    return 1;
}

// Gives back 0 so that a slot can set the error and fail in one return statement.
int unknown(const char* what) {
    g_state.error = std::string("unknown ") + what;
    return 0;
}

// The slots.
int package_count(void*) {
    // A scripted failure looks like an empty list here; the error slot's text tells them apart.
    return refuses("package_count") ? 0 : static_cast<int>(g_state.packages.size());
}
int package_get(void*, int index, RecompLauncherCModPackage* out) {
    if (refuses("package_get") || !in_range(g_state.packages, index)) return 0;
    return copy_out(g_state.packages[static_cast<size_t>(index)].rec, out);
}
int option_get(void*, const char* package_id, int index, RecompLauncherCModOption* out) {
    Package* p = package_of(package_id);
    // refuses() comes first, so a scripted failure sets its error text even for an unknown
    // package. A bad index by itself answers 0 and leaves the error text as it was.
    if (refuses("option_get") || !p || !in_range(p->options, index)) return 0;
    return copy_out(p->options[static_cast<size_t>(index)].rec, out);
}
int choice_get(void*, const char* package_id, const char* option_id, int index,
               RecompLauncherCModChoice* out) {
    Package* p = package_of(package_id);
    Option* o = p ? option_in(p->options, option_id) : nullptr;
    if (refuses("choice_get") || !o || !in_range(o->choices, index)) return 0;
    return copy_out(o->choices[static_cast<size_t>(index)], out);
}
int version_count(void*, const char* package_id) {
    const Package* p = package_of(package_id);
    return p ? static_cast<int>(p->versions.size()) : 0;
}
int version_get(void*, const char* package_id, int index, RecompLauncherCModVersion* out) {
    Package* p = package_of(package_id);
    if (!p || !in_range(p->versions, index)) return 0;
    return copy_out(p->versions[static_cast<size_t>(index)], out);
}
int install(void*, const char* path) {
    return report("install", quoted(path)) ? 1 : 0;
}
// Drops the version; a package left without versions goes with it.
int remove_version(void*, const char* package_id, const char* version) {
    // Reported under the table's slot name, "remove", which is also the name a fail line must use.
    if (!report("remove", std::string(package_id) + " " + quoted(version))) return 0;
    Package* p = package_of(package_id);
    if (!p) return unknown("package");
    const std::string gone = version ? version : "";
    auto& versions = p->versions;
    const auto before = versions.size();
    versions.erase(
        std::remove_if(versions.begin(), versions.end(),
                       [&](const RecompLauncherCModVersion& v) { return gone == v.version; }),
        versions.end());
    // A package without version lines can still be removed by the version in its own record:
    // nothing leaves the list, but the text matches rec.version, and the empty list then removes
    // the package.
    if (versions.size() == before && gone != p->rec.version) return unknown("version");
    if (versions.empty()) {
        // p points into this vector, so the subtraction gives its index. After the erase p no
        // longer refers to this package, hence the return right behind it.
        g_state.packages.erase(g_state.packages.begin() + (p - g_state.packages.data()));
        return 1;
    }
    // When the version in use goes, the first one left takes its place: with 1.0 in use and 2.0
    // also listed, removing 1.0 leaves rec.version at 2.0.
    if (gone == p->rec.version)
        copy_text(p->rec.version, sizeof(p->rec.version), versions.front().version);
    return 1;
}

int enable(void*, const char* package_id, int on) {
    if (!report("enable", std::string(package_id) + " " + std::to_string(on))) return 0;
    Package* p = package_of(package_id);
    if (!p) return unknown("package");
    // The record holds 0 or 1, while the log has the number as passed: 2 is logged as 2 and stored
    // as 1.
    p->rec.enabled = on ? 1 : 0;
    return 1;
}
int select_version(void*, const char* package_id, const char* version) {
    if (!report("select", std::string(package_id) + " " + quoted(version))) return 0;
    Package* p = package_of(package_id);
    if (!p) return unknown("package");
    for (RecompLauncherCModVersion& v : p->versions)
        v.selected = std::strcmp(v.version, version ? version : "") == 0 ? 1 : 0;
    copy_text(p->rec.version, sizeof(p->rec.version), version ? version : "");
    return 1;
}
int set_option(void*, const char* package_id, const char* option_id, const char* value) {
    if (!report("set_option", std::string(package_id) + " " + option_id + " " + quoted(value)))
        return 0;
    Package* p = package_of(package_id);
    Option* o = p ? option_in(p->options, option_id) : nullptr;
    if (!o) return unknown("option");
    // Stored as text whatever the option's type, and cut to the field's size; option_get() returns
    // it from then on.
    copy_text(o->rec.value, sizeof(o->rec.value), value ? value : "");
    return 1;
}
const char* error_text(void*) {
    // Points into g_state.error, so the text lasts only until the next failure or load. Copy it to
    // keep it.
    return g_state.error.c_str();
}
int feature_count(void*) {
    return refuses("feature_count") ? 0 : static_cast<int>(g_state.features.size());
}
int feature_get(void*, int index, RecompLauncherCModFeature* out) {
    if (refuses("feature_get") || !in_range(g_state.features, index)) return 0;
    return copy_out(g_state.features[static_cast<size_t>(index)].rec, out);
}
int feature_option_get(void*, const char* package_id, const char* feature_id, int index,
                       RecompLauncherCModOption* out) {
    Feature* f = feature_of(package_id, feature_id);
    if (refuses("feature_option_get") || !f || !in_range(f->options, index)) return 0;
    return copy_out(f->options[static_cast<size_t>(index)].rec, out);
}
int feature_choice_get(void*, const char* package_id, const char* feature_id, const char* option_id,
                       int index, RecompLauncherCModChoice* out) {
    Feature* f = feature_of(package_id, feature_id);
    Option* o = f ? option_in(f->options, option_id) : nullptr;
    if (refuses("feature_choice_get") || !o || !in_range(o->choices, index)) return 0;
    return copy_out(o->choices[static_cast<size_t>(index)], out);
}
int feature_enable(void*, const char* package_id, const char* feature_id, int on) {
    if (!report("feature_enable",
                std::string(package_id) + " " + feature_id + " " + std::to_string(on)))
        return 0;
    Feature* f = feature_of(package_id, feature_id);
    if (!f) return unknown("feature");
    f->rec.enabled = on ? 1 : 0;
    return 1;
}
int feature_set_option(void*, const char* package_id, const char* feature_id, const char* option_id,
                       const char* value) {
    if (!report("feature_set_option",
                std::string(package_id) + " " + feature_id + " " + option_id + " " + quoted(value)))
        return 0;
    Feature* f = feature_of(package_id, feature_id);
    Option* o = f ? option_in(f->options, option_id) : nullptr;
    if (!o) return unknown("option");
    copy_text(o->rec.value, sizeof(o->rec.value), value ? value : "");
    return 1;
}
int diagnostic_count(void*, const char* package_id, const char* feature_id) {
    const Feature* f = feature_of(package_id, feature_id);
    // An unknown feature answers 0, the same as one without diagnostics, and sets no error.
    return f ? static_cast<int>(f->diagnostics.size()) : 0;
}
int diagnostic_get(void*, const char* package_id, const char* feature_id, int index,
                   RecompLauncherCModDiagnostic* out) {
    Feature* f = feature_of(package_id, feature_id);
    if (!f || !in_range(f->diagnostics, index)) return 0;
    return copy_out(f->diagnostics[static_cast<size_t>(index)], out);
}
int resource_count(void*, const char* package_id, const char* feature_id) {
    const Feature* f = feature_of(package_id, feature_id);
    return f ? static_cast<int>(f->resources.size()) : 0;
}
int resource_get(void*, const char* package_id, const char* feature_id, int index,
                 RecompLauncherCModResource* out) {
    Feature* f = feature_of(package_id, feature_id);
    if (!f || !in_range(f->resources, index)) return 0;
    return copy_out(f->resources[static_cast<size_t>(index)], out);
}
int resource_set_path(void*, const char* package_id, const char* feature_id,
                      const char* resource_id, const char* path) {
    if (!report("feature_resource_set_path", std::string(package_id) + " " + feature_id + " " +
                                                 resource_id + " " + quoted(path)))
        return 0;
    Feature* f = feature_of(package_id, feature_id);
    if (!f) return unknown("feature");
    for (RecompLauncherCModResource& r : f->resources) {
        if (std::strcmp(r.id, resource_id ? resource_id : "") != 0) continue;
        // Only the path changes; the resource's state and ok fields stay as the script wrote them.
        copy_text(r.path, sizeof(r.path), path ? path : "");
        return 1;
    }
    return unknown("resource");
}
int ignored_count(void*) {
    return static_cast<int>(g_state.ignored.size());
}
int ignored_get(void*, int index, RecompLauncherCModDiagnostic* out) {
    if (!in_range(g_state.ignored, index)) return 0;
    return copy_out(g_state.ignored[static_cast<size_t>(index)], out);
}
int feature_set_quick(void*, const char* package_id, const char* feature_id, int visible) {
    if (!report("feature_set_quick",
                std::string(package_id) + " " + feature_id + " " + std::to_string(visible)))
        return 0;
    Feature* f = feature_of(package_id, feature_id);
    if (!f) return unknown("feature");
    f->rec.quick = visible ? 1 : 0;
    return 1;
}

// Ties a slot's script name to its member in the provider table and to the function that answers
// it.
struct Slot {
    const char* name;
    LauncherModProviderSlot RecompLauncherCModProvider::*member;
    LauncherModProviderSlot fn;
};

// Casts functions of different signatures to the one pointer type of the table. The compiler no
// longer checks them, so each function must keep exactly the signature that callers of its slot
// cast back to.
#define SLOT(name, fn)                                                                             \
    Slot {                                                                                         \
#name, &RecompLauncherCModProvider::name, reinterpret_cast < LauncherModProviderSlot>(fn)  \
    }
const Slot kSlots[] = {
    SLOT(package_count, package_count),
    SLOT(package_get, package_get),
    SLOT(option_get, option_get),
    SLOT(choice_get, choice_get),
    SLOT(version_count, version_count),
    SLOT(version_get, version_get),
    SLOT(install, install),
    SLOT(remove, remove_version),
    SLOT(enable, enable),
    SLOT(select, select_version),
    SLOT(set_option, set_option),
    SLOT(error, error_text),
    SLOT(feature_count, feature_count),
    SLOT(feature_get, feature_get),
    SLOT(feature_option_get, feature_option_get),
    SLOT(feature_choice_get, feature_choice_get),
    SLOT(feature_enable, feature_enable),
    SLOT(feature_set_option, feature_set_option),
    SLOT(diagnostic_count, diagnostic_count),
    SLOT(diagnostic_get, diagnostic_get),
    SLOT(feature_resource_count, resource_count),
    SLOT(feature_resource_get, resource_get),
    SLOT(feature_resource_set_path, resource_set_path),
    SLOT(ignored_count, ignored_count),
    SLOT(ignored_get, ignored_get),
    SLOT(feature_set_quick, feature_set_quick),
};
#undef SLOT

} // namespace

// Stops at the first bad line, leaving the statements before it in g_state and the counts unset,
// so use the state only after true. An empty text is a good script without mods.
bool load_text(const std::string& text, std::string* error) {
    g_state = State{};
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        const size_t hash = line.find('#');
        // A # starts a comment only when no double quote stands before it, so name="Mod #2" keeps
        // its number. Without any quote find() gives npos, which is larger than every index, and
        // the line is cut.
        if (hash != std::string::npos && line.find('"') > hash) line.resize(hash);
        const std::vector<std::string> words = words_of(line);
        if (words.empty()) continue;
        if (!statement(words)) {
            if (error) *error = "mod script line " + std::to_string(number) + ": " + line;
            return false;
        }
    }
    finish_counts();
    // Only statement() needs this pointer, and remove_version() may later move or destroy the list
    // it points into.
    g_state.options = nullptr;
    return true;
}

bool load(const std::string& path, std::string* error) {
    std::ifstream in(path);
    // Returns before load_text() runs, so an unreadable file leaves the previous script in force.
    if (!in) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return load_text(text.str(), error);
}

void fill(RecompLauncherCModProvider* table) {
    // Writes each slot of kSlots, null or not, so filling the same table after another script
    // brings back slots that an earlier "without" had emptied.
    for (const Slot& s : kSlots)
        table->*(s.member) = g_state.without.count(s.name) ? nullptr : s.fn;
    table->hide_hidden_features = g_state.hide_hidden ? 1 : 0;
}

const std::vector<std::string>& calls() {
    // Refers to the live list: it grows with each reported call, and a load empties it.
    return g_state.calls;
}

void set_print(bool on) {
    g_state.print = on;
}

} // namespace scripted_mods

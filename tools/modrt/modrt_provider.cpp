/*
 * Runs the launcher's mod provider from a text script and, separately, tries a netplay feature
 * list on a copy of the package manager. modrt_provider fetches the provider table into g_provider
 * and hands the words of each line to run_line, which picks a slot by the first word, casts it to
 * its function type and calls it with the provider's context. Queries print a record through the
 * matching print overload, while changes print their result with the provider's error text. Script
 * changes act on the live runtime, so later lines see what earlier ones did. The caller must have
 * attempted runtime initialization first.
 */
#include "modrt_provider.h"

#include "launcher/launcher_mod_provider.h"
#include "mod_runtime/mod_netplay_plans.h"
#include "mod_runtime/mod_runtime_state.h"
#include "mods/api/mod_launcher_provider.h"
#include "psx_mod_plugin.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

// Set by modrt_provider before the first line runs. The functions below use it without a null
// check, so none of them may be called earlier.
const RecompLauncherCModProvider* g_provider = nullptr;

// The table stores untyped pointers, so the compiler cannot check a call: the Fn named by the
// caller has to be the type that belongs to that slot. const is removed first because
// reinterpret_cast may not drop it.
template <typename Fn> Fn slot_fn(LauncherModProviderSlot slot) {
    return reinterpret_cast<Fn>(const_cast<void*>(slot));
}

// A missing word becomes an empty string, so a short line still makes its call and shows how the
// provider answers. Index 0 is the command itself. The pointer is good for as long as the words
// are.
const char* text(const Args& a, size_t i) {
    return i < a.size() ? a[i].c_str() : "";
}

// Missing words and text without a leading number give 0, so "package" alone asks for the record
// at index 0.
int number(const Args& a, size_t i) {
    return std::atoi(text(a, i));
}

void field(const char* name, const char* value) {
    std::printf("  %s=%s\n", name, value);
}
// One overload for integers of different widths; they are widened to 64 bits, so the record
// printers need no format of their own.
void field(const char* name, int64_t value) {
    std::printf("  %s=%" PRId64 "\n", name, value);
}

void links(const RecompLauncherCModAuthorLink* links, int32_t count) {
    // The count comes from the record and is limited to the size of its array here. Callers print
    // link_count itself as well, so a number above the limit can still be seen.
    for (int32_t k = 0; k < count && k < kLauncherModAuthorLinks; ++k)
        std::printf("  links[%d]=%s|%s\n", k, links[k].name, links[k].url);
}

// getter picks among these overloads by record type. The order of the lines is the output format,
// so moving one changes what scripts that compare the output see.
void print(const RecompLauncherCModPackage& r) {
    field("id", r.id);
    field("version", r.version);
    field("name", r.name);
    field("author", r.author);
    links(r.links, r.link_count);
    field("link_count", r.link_count);
    field("description", r.description);
    field("license", r.license);
    field("source_name", r.source_name);
    field("source_url", r.source_url);
    field("problem", r.problem);
    field("enabled", r.enabled);
    field("option_count", r.option_count);
    field("removable", r.removable);
    field("has_problem", r.has_problem);
}

void print(const RecompLauncherCModFeature& r) {
    field("id", r.id);
    field("package_id", r.package_id);
    field("package_version", r.package_version);
    field("package_name", r.package_name);
    field("name", r.name);
    field("author", r.author);
    links(r.links, r.link_count);
    field("link_count", r.link_count);
    field("description", r.description);
    field("source_name", r.source_name);
    field("source_url", r.source_url);
    field("group", r.group);
    field("status", r.status);
    field("enabled", r.enabled);
    field("option_count", r.option_count);
    field("has_diagnostic", r.has_diagnostic);
    field("reserved", r.reserved);
    field("hidden", r.hidden);
    field("channel", r.channel);
    field("quick", r.quick);
    field("vsync_off", r.vsync_off);
}

// Serves both the package options of "option" and the feature options of "foption", which share
// this record type.
void print(const RecompLauncherCModOption& r) {
    field("id", r.id);
    field("label", r.label);
    field("description", r.description);
    field("group", r.group);
    field("value", r.value);
    field("default_value", r.default_value);
    field("type", r.type);
    field("minimum", r.minimum);
    field("maximum", r.maximum);
    field("step", r.step);
    field("choice_count", r.choice_count);
    field("disabled", r.disabled);
    field("slider", r.slider);
    field("allow_wheel", r.allow_wheel);
    field("display_divisor", r.display_divisor);
}

void print(const RecompLauncherCModChoice& r) {
    field("value", r.value);
    field("label", r.label);
}

void print(const RecompLauncherCModVersion& r) {
    field("version", r.version);
    field("selected", r.selected);
    field("removable", r.removable);
}

void print(const RecompLauncherCModDiagnostic& r) {
    field("severity", r.severity);
    field("subject", r.subject);
    field("message", r.message);
    field("other_package", r.other_package);
    field("other_feature", r.other_feature);
}

void print(const RecompLauncherCModResource& r) {
    field("id", r.id);
    field("label", r.label);
    field("description", r.description);
    field("path", r.path);
    field("state", r.state);
    field("file_patterns", r.file_patterns);
    field("file_description", r.file_description);
    field("required", r.required);
    field("ok", r.ok);
    field("format", r.format);
    field("importable", r.importable);
}

// Needs at least one word, which holds because blank lines are skipped before run_line. The words
// are rejoined with single spaces, so "package   0" is echoed as "package 0".
std::string joined(const Args& a) {
    std::string out = a[0];
    for (size_t i = 1; i < a.size(); ++i)
        out += " " + a[i];
    return out;
}

// A getter's line, then the record's fields when it succeeded.
template <typename Record, typename Call> void getter(const Args& a, Call call) {
    // Cleared first, so fields that the provider leaves alone print as 0 or as empty text.
    Record record{};
    const int r = call(&record);
    std::printf("%s -> %d\n", joined(a).c_str(), r);
    // Just the value 1 counts as success here; with another result the record is not shown.
    if (r == 1) print(record);
}

void count(const char* name, int n) {
    std::printf("%s=%d\n", name, n);
}

// Echoes the command word without its arguments, unlike getter. The change is made while the
// argument r is evaluated, before this body starts, so the error text read here is the one after
// that call.
void change(const Args& a, int r) {
    const auto error = slot_fn<LauncherModErrorFn>(g_provider->error);
    std::printf("%s -> %d error=%s\n", a[0].c_str(), r, error(g_provider->context));
}

void slots() {
    // Reads the table as a row of pointer-sized words, which depends on its members being laid out
    // that way without gaps.
    const auto* words = reinterpret_cast<const LauncherModProviderSlot*>(g_provider);
    std::string line;
    for (size_t i = 0; i < kLauncherModProviderSlotCount; ++i) {
        // The word at this position holds a flag and no function pointer, so it is marked "v" and
        // its value is printed on the next line. It is found by address, so the mark follows the
        // member if it moves within the table.
        if (reinterpret_cast<const char*>(&words[i]) ==
            reinterpret_cast<const char*>(&g_provider->hide_hidden_features))
            line += 'v';
        else
            line += words[i] != nullptr ? '1' : '0';
    }
    std::printf("slots %s\nhide=%u background=%u\n", line.c_str(), g_provider->hide_hidden_features,
                g_provider->background_preparation);
}

// Returns false for an unknown command and for nothing else. A call that the provider refuses is
// an ordinary result, so the script goes on and can test failures.
bool run_line(const Args& a) {
    const RecompLauncherCModProvider& p = *g_provider;
    void* c = p.context;
    const std::string& cmd = a[0];
    if (cmd == "slots") {
        slots();
    } else if (cmd == "package-count") {
        count("package-count", slot_fn<LauncherModPackageCountFn>(p.package_count)(c));
    } else if (cmd == "feature-count") {
        count("feature-count", slot_fn<LauncherModFeatureCountFn>(p.feature_count)(c));
    } else if (cmd == "version-count") {
        count("version-count", slot_fn<LauncherModVersionCountFn>(p.version_count)(c, text(a, 1)));
    } else if (cmd == "diag-count") {
        count("diag-count",
              slot_fn<LauncherModDiagnosticCountFn>(p.diagnostic_count)(c, text(a, 1), text(a, 2)));
    } else if (cmd == "resource-count") {
        count("resource-count", slot_fn<LauncherModResourceCountFn>(p.feature_resource_count)(
                                    c, text(a, 1), text(a, 2)));
    } else if (cmd == "package") {
        // The lambda takes its record type from getter, which passes a pointer to the record it
        // has just cleared. The queries below follow the same pattern and differ in the names and
        // index they read from the line.
        getter<RecompLauncherCModPackage>(a, [&](auto* r) {
            return slot_fn<LauncherModPackageGetFn>(p.package_get)(c, number(a, 1), r);
        });
    } else if (cmd == "feature") {
        getter<RecompLauncherCModFeature>(a, [&](auto* r) {
            return slot_fn<LauncherModFeatureGetFn>(p.feature_get)(c, number(a, 1), r);
        });
    } else if (cmd == "option") {
        getter<RecompLauncherCModOption>(a, [&](auto* r) {
            return slot_fn<LauncherModOptionGetFn>(p.option_get)(c, text(a, 1), number(a, 2), r);
        });
    } else if (cmd == "choice") {
        getter<RecompLauncherCModChoice>(a, [&](auto* r) {
            return slot_fn<LauncherModChoiceGetFn>(p.choice_get)(c, text(a, 1), text(a, 2),
                                                                 number(a, 3), r);
        });
    } else if (cmd == "version") {
        getter<RecompLauncherCModVersion>(a, [&](auto* r) {
            return slot_fn<LauncherModVersionGetFn>(p.version_get)(c, text(a, 1), number(a, 2), r);
        });
    } else if (cmd == "foption") {
        // The commands with an "f" in front address a feature, so they take a package and a
        // feature before the option and have the index one word later: "foption PKG FEAT 0"
        // against "option PKG 0".
        getter<RecompLauncherCModOption>(a, [&](auto* r) {
            return slot_fn<LauncherModFeatureOptionGetFn>(p.feature_option_get)(
                c, text(a, 1), text(a, 2), number(a, 3), r);
        });
    } else if (cmd == "fchoice") {
        getter<RecompLauncherCModChoice>(a, [&](auto* r) {
            return slot_fn<LauncherModFeatureChoiceGetFn>(p.feature_choice_get)(
                c, text(a, 1), text(a, 2), text(a, 3), number(a, 4), r);
        });
    } else if (cmd == "diag") {
        getter<RecompLauncherCModDiagnostic>(a, [&](auto* r) {
            return slot_fn<LauncherModDiagnosticGetFn>(p.diagnostic_get)(c, text(a, 1), text(a, 2),
                                                                         number(a, 3), r);
        });
    } else if (cmd == "resource") {
        getter<RecompLauncherCModResource>(a, [&](auto* r) {
            return slot_fn<LauncherModResourceGetFn>(p.feature_resource_get)(
                c, text(a, 1), text(a, 2), number(a, 3), r);
        });
    } else if (cmd == "install") {
        // From here on the commands change state. The slot is called first and change then prints
        // its result.
        change(a, slot_fn<LauncherModInstallFn>(p.install)(c, text(a, 1)));
    } else if (cmd == "remove") {
        change(a, slot_fn<LauncherModRemoveFn>(p.remove)(c, text(a, 1), text(a, 2)));
    } else if (cmd == "enable") {
        change(a, slot_fn<LauncherModEnableFn>(p.enable)(c, text(a, 1), number(a, 2)));
    } else if (cmd == "select") {
        change(a, slot_fn<LauncherModSelectFn>(p.select)(c, text(a, 1), text(a, 2)));
    } else if (cmd == "set") {
        change(a, slot_fn<LauncherModSetOptionFn>(p.set_option)(c, text(a, 1), text(a, 2),
                                                                text(a, 3)));
    } else if (cmd == "fenable") {
        change(a, slot_fn<LauncherModFeatureEnableFn>(p.feature_enable)(c, text(a, 1), text(a, 2),
                                                                        number(a, 3)));
    } else if (cmd == "fset") {
        change(a, slot_fn<LauncherModFeatureSetOptionFn>(p.feature_set_option)(
                      c, text(a, 1), text(a, 2), text(a, 3), text(a, 4)));
    } else if (cmd == "fpath") {
        change(a, slot_fn<LauncherModResourceSetPathFn>(p.feature_resource_set_path)(
                      c, text(a, 1), text(a, 2), text(a, 3), text(a, 4)));
    } else if (cmd == "quick") {
        change(a, slot_fn<LauncherModFeatureSetQuickFn>(p.feature_set_quick)(
                      c, text(a, 1), text(a, 2), number(a, 3)));
    } else if (cmd == "commit") {
        change(a, slot_fn<LauncherModCommitFn>(p.commit)(c, text(a, 1)));
    } else if (cmd == "commit-netplay") {
        // This member is called directly because the table declares it with its function type, so
        // no cast is needed.
        change(a, p.commit_netplay(c, text(a, 1)));
    } else if (cmd == "hide") {
        // This and "lobby" set a runtime switch, with any number except 0 meaning on. They print
        // nothing, so their effect has to be looked for in later lines.
        FenwarpV4::mod_runtime_set_hide_hidden_features(number(a, 1) != 0);
    } else if (cmd == "lobby") {
        FenwarpV4::mod_runtime_set_netplay_lobby_view(number(a, 1) != 0);
    } else if (cmd == "rt-enable") {
        // The two rt- commands go through the plugin interface and not through the provider table.
        // change still reads the error text from the provider.
        change(a, psx_mod_feature_enable(text(a, 1), text(a, 2), number(a, 3)));
    } else if (cmd == "rt-set") {
        change(a, psx_mod_feature_set_option(text(a, 1), text(a, 2), text(a, 3), text(a, 4)));
    } else if (cmd == "hd-dump") {
        // The two hd- commands print their result without an error text.
        std::printf("hd-dump -> %d\n", psx_mod_set_hd_texture_dump(number(a, 1)));
    } else if (cmd == "hd-reload") {
        std::printf("hd-reload -> %d\n", psx_mod_reload_hd_texture_pack());
    } else {
        std::fprintf(stderr, "modrt: unknown provider command: %s\n", cmd.c_str());
        return false;
    }
    // Each answer leaves the buffer before the next line is read, so a program that feeds commands
    // through a pipe can wait for the reply to one before sending another.
    std::fflush(stdout);
    return true;
}

} // namespace

// Returns 2 if the script cannot be opened or holds an unknown command. Lines that ran before such
// a command keep their effect.
int modrt_provider(const std::string& script) {
    g_provider =
        static_cast<const RecompLauncherCModProvider*>(FenwarpV4::mod_runtime_launcher_provider());
    std::ifstream file;
    if (script != "-") {
        file.open(script);
        if (!file) {
            std::fprintf(stderr, "modrt: cannot read %s\n", script.c_str());
            return 2;
        }
    }
    // With "-" the file object stays unopened and standard input is read in its place.
    std::istream& in = script == "-" ? std::cin : file;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        Args a;
        // Splits at white space and knows no quotes, so a path or value that contains a space
        // cannot be given; the part after the space becomes a further argument.
        for (std::string w; words >> w;)
            a.push_back(w);
        // Skips blank lines, and with that guarantees the first word that run_line and joined read
        // without checking.
        if (a.empty()) continue;
        if (!run_line(a)) return 2;
    }
    return 0;
}

// Shows whether the list names the feature, then applies the list's options and prints the values
// that result. The exit code is 0 even if applying fails; the output carries that as apply=0 with
// the error.
int modrt_csv(const std::string& list, const std::string& package, const std::string& feature) {
    using namespace FenwarpV4;
    std::printf("wants=%d\n", feat_csv_wants(list, feature) ? 1 : 0);
    // Options are applied to this copy, so the runtime's own manager keeps its values.
    ModPackageManager copy = runtime_mods().manager;
    std::string error;
    const bool applied = feat_csv_apply_options(copy, package, feature, list, &error);
    std::printf("apply=%d\nerror=%s\n", applied ? 1 : 0, error.c_str());
    // Without a selected package there are no options to list. The values are printed after a
    // failed apply as well and then show what the copy holds at that point.
    if (const ModPackage* p = copy.selected_package(package))
        for (const ModOption& o : p->options)
            if (o.feature == feature)
                std::printf("value %s=%s\n", o.id.c_str(),
                            copy.feature_option_value(package, feature, o.id).c_str());
    return 0;
}

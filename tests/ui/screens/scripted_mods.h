// A scripted mod provider for launcher-probe and the launcher screens' tests. The script has one
// statement a line, "#" comments and key=value fields (values quoted when they hold blanks):
//   package FIELD=VALUE...     a package record (its fields by their record names)
//   feature FIELD=VALUE...     a feature record; package_name and package_version default to
//                              those of the package line with the same package_id
//   option FIELD=VALUE...      an option of the last feature (or, before any feature, of the last
//                              package); choice_count counts its choice lines
//   choice value=V label=L     a choice of the last option
//   resource FIELD=VALUE...    a resource of the last feature
//   diagnostic FIELD=VALUE...  a diagnostic of the last feature
//   version FIELD=VALUE...     an installed version of the last package
//   ignored FIELD=VALUE...     a package that could not be loaded (message, subject)
//   without SLOT...            those slots stay null
//   fail SLOT TEXT             the slot answers 0 and the error slot TEXT
//   hide_hidden 1              hidden features are suppressed
// Records are kept in file order. Every call of a changing slot prints "mp <slot> <arguments>" on
// standard output: ids as they are, numbers as numbers, other texts in double quotes.
#pragma once

#include <string>
#include <vector>

struct RecompLauncherCModProvider;

namespace scripted_mods {

// Replaces the fake's state with the script read from `path`, or given as `text`; false with a
// message naming the bad line.
bool load(const std::string& path, std::string* error);
bool load_text(const std::string& text, std::string* error);
// Fills the slots the fake answers, leaving the "without" ones null.
void fill(RecompLauncherCModProvider* table);
// The lines printed so far (also when not printed: see set_print).
const std::vector<std::string>& calls();
// Whether calls are printed on standard output (on by default).
void set_print(bool on);

} // namespace scripted_mods

/*
 * Picks the disc image a session mounts and turns away files that cannot serve as one.
 * choose_session_disc goes through its sources in order and stops at the first accepted disc; each
 * candidate is made absolute and then put through validate_disc_for_launch, which looks at the
 * kind of file before it reads any content. The serial a disc must carry comes from
 * g_disc_serials, keyed by upper_stem, so that map has to be filled before a disc is validated.
 * Messages for the player pass through startup_report, which opens a box only where can_prompt
 * allows one.
 */
#include "startup/startup_disc_choice.h"

#include "host_base/host_session.h"
#include "platform/platform_file_dialog.h"
#include "platform/platform_sdl3.h"
#include "platform/platform_signals.h"
#include "psx/disc/disc_content.h"
#include "psx/disc/disc_cue.h"
#include "psx/disc/disc_identify.h"
#include "startup/startup_disc_guard.h"
#include "startup/startup_paths.h"
#include "util/host_paths.h"
#include "util/util_escape.h"
#include "util/util_regular_file.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

namespace fs = std::filesystem;

std::map<std::string, std::string> g_disc_serials;
std::string s_picker_game_name = "Fenwarp";

namespace {

// Changes only a to z, so the bytes of a multi-byte UTF-8 name pass through unchanged and the
// result does not depend on the C locale.
char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string ascii_upper(std::string text) {
    // The lambda selects the char overload; the bare name also stands for the std::string
    // overload, so transform could not deduce which one is meant.
    std::transform(text.begin(), text.end(), text.begin(), [](char c) { return ascii_upper(c); });
    return text;
}

bool entry_exists(const fs::path& path) {
    std::error_code ec;
    // With the error_code overload a path that cannot be examined counts as absent instead of
    // throwing.
    return fs::exists(path, ec);
}

// The picked path, or nothing when the dialog was cancelled, failed or is not installed.
std::optional<std::string> run_file_dialog(const std::string& title,
                                           const std::vector<FileFilter>& filters) {
    std::vector<std::string> args = {"--file-selection", "--title=" + title};
    for (const FileFilter& f : filters)
        args.push_back(platform_file_dialog_filter(f.first, f.second));
    return platform_file_dialog_run(args);
}

// Existence is tested before validation, so a source whose file is gone is passed over without the
// "Disc Image Not Found" report that validate_disc_for_launch would raise.
bool accepted_existing(const fs::path& path, const std::string& game_serial) {
    return !path.empty() && entry_exists(path) && validate_disc_for_launch(path, game_serial);
}

// The dialog until an accepted disc is picked (remembered in "disc.cfg") or it is cancelled.
fs::path pick_disc(const std::string& game_serial, const char* argv0) {
    const std::string title =
        "Select " + s_picker_game_name + " disc image (.cue / .bin / .img / .iso / .car / .chd)";
    const std::vector<FileFilter> filters = {
        {"PS1 Disc Images (*.cue;*.bin;*.img;*.iso;*.car;*.chd)",
         "*.cue;*.bin;*.img;*.iso;*.car;*.chd"},
        {"All Files (*.*)", "*.*"}};
    fs::path picked;
    // A refused pick opens the dialog again after validation has told the player why. The loop
    // ends on an accepted disc, or when pick_runtime_file returns false, as it does after a cancel
    // or without a window.
    while (pick_runtime_file(title, filters, picked, "--disc")) {
        const fs::path disc = normalize_disc_path_for_launch(picked);
        if (validate_disc_for_launch(disc, game_serial)) {
            // Written only after acceptance, so a refused pick never replaces the disc remembered
            // from an earlier session.
            write_cached_path(argv0, "disc.cfg", disc);
            return disc;
        }
    }
    return {};
}

bool file_empty_or_unreadable(const fs::path& path) {
    std::error_code ec;
    // A missing path or a folder answers false here, which leaves it to the later checks to report
    // it as not found.
    if (!fs::is_regular_file(path, ec)) return false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return true;
    // One byte is enough to tell. A first read that fails also gives EOF, so such a file counts as
    // empty.
    const bool empty = std::fgetc(f) == EOF;
    std::fclose(f);
    return empty;
}

// The track files a cue sheet names; none for any other image or a sheet that cannot be read.
std::vector<fs::path> cue_track_files(const fs::path& path) {
    std::vector<fs::path> files;
    if (!FenwarpV4::path_has_extension_ci(path, ".cue")) return files;
    const FenwarpV4::CueSheet sheet = FenwarpV4::parse_cue_sheet(path);
    if (!sheet.ok) return files;
    for (const FenwarpV4::CueFileRef& f : sheet.files)
        files.push_back(f.path);
    return files;
}

// A file of no bytes, or one that cannot be opened, holds no disc, and neither does a cue sheet
// naming such a track file: said as such rather than as a missing volume header or a drive that
// cannot mount it.
bool image_empty_or_unreadable(const fs::path& path) {
    // A track file that is missing does not count as empty here, because file_empty_or_unreadable
    // answers false for it; image_files_exist catches that case.
    if (file_empty_or_unreadable(path)) return true;
    const std::vector<fs::path> tracks = cue_track_files(path);
    return std::any_of(tracks.begin(), tracks.end(), file_empty_or_unreadable);
}

// The image is there (with every track file its sheet names), so a failure to read it is damage
// rather than a wrong path.
bool image_files_exist(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    const std::vector<fs::path> tracks = cue_track_files(path);
    // all_of is true for an empty list, so for an image other than a cue sheet, or a sheet that
    // cannot be parsed, the file itself being there is enough.
    return std::all_of(tracks.begin(), tracks.end(),
                       [](const fs::path& p) { return entry_exists(p); });
}

std::string image_named(const fs::path& path) {
    return "the disc image " + util_escape_controls(path.string());
}

// `why` continues the sentence begun by the image's name, so it starts with a verb and has no full
// stop: "was not found" becomes "the disc image /g/a.cue was not found".
void set_refusal(std::string* refusal, const fs::path& path, const std::string& why) {
    if (refusal) *refusal = image_named(path) + " " + why;
}

// What makes the image no disc before anything of it is read: it, or a track file its sheet
// names, is there but is not a regular file (a named pipe would stall the first read for ever, a
// device never ends), or its sheet names a track file with a NUL byte, which no path can carry.
// Empty when nothing does.
std::string refused_unread(const fs::path& path) {
    // The image's own kind is tested before the sheet is parsed, because parsing opens the file
    // and would already stall on a named pipe called "x.cue".
    if (const char* kind = util_path_kind(path)) return std::string("is ") + kind + ", not a file";
    if (!FenwarpV4::path_has_extension_ci(path, ".cue")) return {};
    const FenwarpV4::CueSheet sheet = FenwarpV4::parse_cue_sheet(path);
    if (!sheet.nul_name_line.empty()) return sheet.nul_name_refusal();
    for (const FenwarpV4::CueFileRef& track : sheet.files)
        if (const char* kind = util_path_kind(track.path))
            return "names the track file " + util_escape_controls(track.path.string()) +
                   ", which is " + kind + ", not a file";
    return {};
}

// The one test for whether a player can be asked, shared by the message box, the file dialog and
// the final choice so that they agree.
bool can_prompt() {
    return !g_host_session.headless && !g_host_session.hidden_window;
}

} // namespace

// The key by which discs are compared throughout: folder and last extension do not count, so
// "/a/Game 1.cue" and "/b/GAME 1.chd" are the same disc, "GAME 1".
std::string upper_stem(const fs::path& path) {
    return ascii_upper(path.stem().string());
}

void fill_disc_stem_map(std::map<std::string, std::string>& map,
                        const std::vector<fs::path>& roster,
                        const std::vector<std::string>& values) {
    map.clear();
    // The shorter list sets the bound, so surplus entries on either side are ignored. When two
    // roster entries share a stem, the later non-empty value wins.
    const size_t n = std::min(roster.size(), values.size());
    for (size_t i = 0; i < n; ++i)
        if (!values[i].empty()) map[upper_stem(roster[i])] = values[i];
}

fs::path resolve_selected_disc(const std::vector<fs::path>& roster, int number,
                               const fs::path& current) {
    // Number 2 of a three-disc roster gives roster[1]; 0 or 4 leaves `current` in place.
    if (roster.size() < 2 || number < 1 || number > static_cast<int>(roster.size())) return current;
    const fs::path& entry = roster[static_cast<size_t>(number - 1)];
    // With `current` "/mine/game2.chd" and the entry "discs/Game2.cue", both stems are "GAME2" and
    // the player's file is kept.
    if (!current.empty() && upper_stem(current) == upper_stem(entry)) return current;
    return entry;
}

int roster_index_for_disc(const std::vector<fs::path>& roster, const fs::path& path) {
    // An empty path has an empty stem, which would otherwise match a roster entry that is empty
    // too.
    if (path.empty()) return -1;
    const std::string stem = upper_stem(path);
    for (size_t i = 0; i < roster.size(); ++i)
        if (upper_stem(roster[i]) == stem) return static_cast<int>(i);
    return -1;
}

std::string expected_serial_for_disc(const fs::path& path, const std::string& game_serial) {
    if (g_disc_serials.empty()) return game_serial;
    const auto found = g_disc_serials.find(upper_stem(path));
    // Once the map is filled, a stem it lacks gives an empty serial, not game_serial, and
    // validate_disc_image then expects no particular serial.
    return found == g_disc_serials.end() ? std::string() : found->second;
}

std::string region_label_from_serial(const std::string& serial) {
    if (serial.size() <= 2) return {};
    const std::string upper = ascii_upper(serial);
    // substr stops at the end of the string, so for a three-character serial prefix4 has three
    // characters as well and equals none of the four-letter codes. "slus_005.94" gives "SLUS" and
    // so "(USA)".
    const std::string prefix4 = upper.substr(0, 4), prefix3 = upper.substr(0, 3);
    if (upper.size() >= 4) {
        if (prefix4 == "SCUS" || prefix4 == "SLUS" || prefix3 == "LSP") return "(USA)";
        if (prefix4 == "SCES" || prefix4 == "SLES") return "(Europe)";
    } else if (prefix3 == "LSP") {
        return "(USA)";
    }
    if (prefix4 == "SCPS" || prefix4 == "SLPS" || prefix4 == "SLPM") return "(Japan)";
    return {};
}

// Gathers findings without reporting or refusing anything; validate_disc_for_launch decides which
// of them stop a launch.
DiscImageCheck validate_disc_image(const fs::path& path, const std::string& game_serial) {
    const std::string expected = expected_serial_for_disc(path, game_serial);
    const FenwarpV4::DiscIdentity id =
        FenwarpV4::identify_disc(path.string(), expected, 0, false, false, nullptr);
    DiscImageCheck check;
    check.readable = id.opened;
    check.iso9660 = id.iso9660;
    check.serial_ok = expected.empty() || id.serial_matches;
    check.message = id.message;
    check.damaged = !id.damage.empty();
    // An image with 1000 data sectors whose volume declares 1200 gets this text; equal counts, or
    // more data than declared, leave it empty.
    if (id.volume_sectors > id.data_sectors)
        check.short_volume = "the disc image " + path.string() + " holds " +
                             std::to_string(id.data_sectors) +
                             " sectors of data, but its ISO9660 volume declares " +
                             std::to_string(id.volume_sectors) + "; the image is incomplete";
    // Fills in a text only where identify_disc gave none, so that the wrong-serial warning has
    // something to say.
    if (check.readable && check.iso9660 && !check.serial_ok && check.message.empty())
        check.message = "The disc header is readable, but it does not contain the expected game "
                        "ID " +
                        ascii_upper(expected) + " in the early disc metadata.";
    return check;
}

// The player sees the full `why`, while `refusal` gets a fixed short phrase.
void report_damaged_disc(const fs::path& path, const std::string& why, std::string* refusal) {
    startup_report(ReportKind::warning, "Disc Image Damaged or Incomplete",
                   why + "\n\nSelected path:\n" + path.string());
    set_refusal(refusal, path, "is damaged or incomplete");
}

bool validate_disc_for_launch(const fs::path& path, const std::string& game_serial,
                              std::string* refusal) {
    // Has to come first, since the steps below read the image and could hang on something that is
    // not a regular file.
    if (const std::string what = refused_unread(path); !what.empty()) {
        set_refusal(refusal, path, what);
        if (!refusal)
            std::fprintf(stderr, "fenwarp: %s %s\n", image_named(path).c_str(), what.c_str());
        return false;
    }
    std::string why;
    if (!FenwarpV4::required_original_disc_matches(path.string(), &why)) {
        std::fprintf(stderr, "fenwarp: %s\n", why.c_str());
        set_refusal(refusal, path, "is not the original disc this build requires");
        return false;
    }
    if (image_empty_or_unreadable(path)) {
        startup_report(ReportKind::warning, "Disc Image Empty or Unreadable",
                       "The disc image is empty or cannot be read, so there is no game on it."
                       "\n\nSelected path:\n" +
                           path.string());
        set_refusal(refusal, path, "is empty or cannot be read");
        return false;
    }
    const DiscImageCheck check = validate_disc_image(path, game_serial);
    // Unreadable with a file missing means a wrong path. Unreadable with all files present falls
    // through to the damage report below.
    if (!check.readable && !image_files_exist(path)) {
        startup_report(ReportKind::warning, "Disc Image Not Found",
                       check.message + "\n\nSelected path:\n" + path.string());
        set_refusal(refusal, path, "was not found");
        return false;
    }
    // Damage refuses the disc even when it could be opened and identified.
    if (!check.readable || check.damaged) {
        report_damaged_disc(path, check.message, refusal);
        return false;
    }
    // A short image is only noted on standard error and does not stop the launch.
    if (!check.short_volume.empty())
        std::fprintf(stderr, "fenwarp: %s\n", check.short_volume.c_str());
    // A missing ISO9660 volume or a wrong serial is a warning, not a refusal: the player is told
    // and the function still returns true.
    if (!check.iso9660 || !check.serial_ok)
        startup_report(ReportKind::warning, "Disc Image Warning",
                       check.message + "\n\nThis may be the wrong game or a corrupt image. The "
                                       "runtime will try to run it anyway.");
    return true;
}

void startup_report(ReportKind kind, const char* title, const std::string& text) {
    // Written before the window test, so the message is on standard error even when no box can be
    // shown.
    std::fprintf(stderr, "%s: %s\n", title, text.c_str());
    if (!can_prompt()) return;
    // Named so that it lasts until the box is closed; an unnamed temporary would end at its own
    // semicolon.
    const PlatformModalScope modal;
    SDL_ShowSimpleMessageBox(kind == ReportKind::warning ? SDL_MESSAGEBOX_WARNING
                                                         : SDL_MESSAGEBOX_INFORMATION,
                             title, text.c_str(), nullptr);
}

bool pick_runtime_file(const std::string& title, const std::vector<FileFilter>& filters,
                       fs::path& path, const char* option) {
    if (!can_prompt()) {
        std::fprintf(stderr,
                     "fenwarp: headless \xE2\x80\x94 cannot prompt for '%s'.\n  Supply it on the "
                     "command line:  %s <path>   (or set it in game.toml).\n",
                     title.c_str(), option);
        return false;
    }
    const PlatformModalScope modal;
    const std::optional<std::string> picked = run_file_dialog(title, filters);
    // On a cancel `path` keeps the value the caller gave it.
    if (!picked) return false;
    path = *picked;
    return true;
}

fs::path choose_session_disc(const DiscChoiceInput& in, const char* argv0, std::string* refusal) {
    // A command-line disc is final: when it is refused, the result is empty and no other source is
    // tried.
    if (in.cli_disc && !in.cli_disc->empty()) {
        const fs::path disc = normalize_disc_path_for_launch(*in.cli_disc);
        return validate_disc_for_launch(disc, in.game_serial, refusal) ? disc : fs::path();
    }
    // With no game and no disc named there is nothing to choose, so neither "disc.cfg" nor the
    // dialog is used. An empty --disc value passes both tests and goes on to those sources.
    if (!in.cli_disc && !in.has_game && in.current.empty()) return {};
    // A disc the player's settings name that is gone: said with the file that named it, both when
    // a later source stands in and when none does.
    std::string gone;
    if (!in.current.empty()) {
        fs::path current = in.current;
        // A relative path is first looked up among the runtime's places; if nothing is found it
        // stays as given and is made absolute below.
        if (!FenwarpV4::host_path_is_absolute(current)) {
            const fs::path found = resolve_existing_runtime_path(current.c_str(), argv0);
            if (!found.empty()) current = found;
        }
        const fs::path disc = normalize_disc_path_for_launch(current);
        if (accepted_existing(disc, in.game_serial)) return disc;
        // Set only for a file that is absent; one that exists but was refused has already been
        // reported by validation.
        if (!in.current_origin.empty() && !entry_exists(disc))
            gone = image_named(disc) + " named in " + util_escape_controls(in.current_origin) +
                   " does not exist";
    }
    // Prints the lost disc's line only once the outcome is known, then hands `disc` through. The
    // last call passes an empty path just for the printing.
    auto stand_in = [&](const fs::path& disc) {
        if (!gone.empty()) std::fprintf(stderr, "fenwarp: %s\n", gone.c_str());
        return disc;
    };
    const fs::path remembered = read_cached_path(argv0, "disc.cfg");
    if (!remembered.empty()) {
        const fs::path disc = normalize_disc_path_for_launch(remembered);
        if (accepted_existing(disc, in.game_serial)) return stand_in(disc);
    }
    // Without a window the dialog has nothing to offer: the gone disc is what there is to say.
    const fs::path picked =
        gone.empty() || can_prompt() ? pick_disc(in.game_serial, argv0) : fs::path();
    if (!picked.empty()) return stand_in(picked);
    // With a game the caller ends start-up on it; without one the session starts without a disc.
    if (refusal && in.has_game)
        *refusal = gone;
    else
        stand_in({});
    // `refusal` may be an empty string here, as after a cancelled dialog with no lost settings
    // disc, so the empty path is the sign of failure.
    return {};
}

// Which disc image a session mounts: the game's disc roster and the serial each disc must carry,
// the checks a candidate passes before it is accepted (with the player's messages), the file
// dialog, and the final choice among the command line, the remembered disc and the dialog.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Roster stem (upper-cased file name without folder and extension) to the serial that disc
// carries; filled once by start-up. Empty: every disc carries the game's own serial.
extern std::map<std::string, std::string> g_disc_serials;
// The game's name in dialogs: the configured name, else "Fenwarp".
extern std::string s_picker_game_name;

struct DiscImageCheck {
    bool readable = false;
    bool iso9660 = false;
    bool serial_ok = false;
    std::string message;
    // A sector the image holds could not be read: the image is damaged (`message` says where).
    bool damaged = false;
    // Not empty when the image holds fewer sectors than its ISO9660 volume declares.
    std::string short_volume;
};

// Description and ";"-separated patterns of one file-dialog filter.
using FileFilter = std::pair<std::string, std::string>;

enum class ReportKind { information, warning };

// The file name without folder and extension, ASCII letters upper-cased.
std::string upper_stem(const std::filesystem::path& path);
// Refills a map from disc stems: each roster entry with a non-empty value at its position in
// `values` (a list kept side by side with the roster) maps its upper-cased stem to that value.
void fill_disc_stem_map(std::map<std::string, std::string>& map,
                        const std::vector<std::filesystem::path>& roster,
                        const std::vector<std::string>& values);
// The roster entry for a 1-based number; `current` when the roster has fewer than two entries,
// the number is out of range, or `current` is the player's own copy of that entry.
std::filesystem::path resolve_selected_disc(const std::vector<std::filesystem::path>& roster,
                                            int number, const std::filesystem::path& current);
// The 0-based roster position whose stem matches the path's; -1 when none (or an empty path).
int roster_index_for_disc(const std::vector<std::filesystem::path>& roster,
                          const std::filesystem::path& path);
std::string expected_serial_for_disc(const std::filesystem::path& path,
                                     const std::string& game_serial);
// "(USA)", "(Europe)", "(Japan)" or empty, by the serial's prefix.
std::string region_label_from_serial(const std::string& serial);

DiscImageCheck validate_disc_image(const std::filesystem::path& path,
                                   const std::string& game_serial);
// True when the disc may be mounted; refusals and warnings are reported here. On a refusal,
// `refusal` (when given) receives why, as "the disc image <path> is empty or cannot be read". A
// path that is not a regular file (or a cue sheet naming one, or a track file whose name holds a
// NUL byte) is refused in one line before anything is read: the caller's through `refusal` when
// given, else one written here.
bool validate_disc_for_launch(const std::filesystem::path& path, const std::string& game_serial,
                              std::string* refusal = nullptr);
// Reports an image that is there but cannot be read through ("Disc Image Damaged or Incomplete")
// with `why`, and gives the refusal as validate_disc_for_launch does.
void report_damaged_disc(const std::filesystem::path& path, const std::string& why,
                         std::string* refusal);

// A "title: text" line on standard error and, with a window allowed, a message box of the kind.
void startup_report(ReportKind kind, const char* title, const std::string& text);
// Asks the player for a file; true with `path` set when one was picked. Without a window: the
// "cannot prompt" lines naming `option`, and false.
bool pick_runtime_file(const std::string& title, const std::vector<FileFilter>& filters,
                       std::filesystem::path& path, const char* option);

// The disc sources of start-up (before the final choice) that steer the current disc.
struct DiscChoiceInput {
    // The --disc value (or the disc routed here by a regional package); none when not given.
    std::optional<std::string> cli_disc;
    bool has_game = false;
    std::string game_serial;
    std::filesystem::path current;
    // The file that named `current` when the player's settings did; empty otherwise.
    std::string current_origin;
};
// The final choice: the command-line disc alone when given; else the current disc, "disc.cfg"
// and the file dialog in turn (no dialog without a window when the current disc named in the
// settings is gone). Empty when none was accepted; a refused command-line disc, or (with a game)
// a settings disc that is gone, then leaves why in `refusal`.
std::filesystem::path choose_session_disc(const DiscChoiceInput& in, const char* argv0,
                                          std::string* refusal = nullptr);

// The desktop's file dialogs: zenity, run with an argument vector (no shell), its standard output
// read alone. Shared by start-up's disc and BIOS prompts and the launcher's pickers.
#pragma once

#include <optional>
#include <string>
#include <vector>

// Runs zenity with `args` after the program name. The answer line (line ends removed) when zenity
// exited 0 with a non-empty line; nothing when cancelled, failed or not installed.
std::optional<std::string> platform_file_dialog_run(const std::vector<std::string>& args);

// Runs zenity with `args` and answers its exit status: 127 when it could not be started, 128 plus
// the signal that ended it. `line` gets the answer line without its line ends.
int platform_file_dialog_run_status(const std::vector<std::string>& args, std::string* line);

// While a dialog is open, `stop` (null: none) is asked every few milliseconds; once it answers
// true the dialog's process is ended and the dialog counts as cancelled (status 1).
void platform_file_dialog_set_stop_check(bool (*stop)());

// One "--file-filter=<description> | <patterns>" argument from ";"-separated patterns, each in
// lower and upper case (names compare byte-exact here); "*.*" means every file, which is "*".
std::string platform_file_dialog_filter(const std::string& description,
                                        const std::string& patterns);

// The arguments of a folder dialog titled `title`, opened at `start_folder` (empty: zenity's own
// start) with that folder's name ready in its name entry. The dialog is zenity's save form for
// folders: its open form takes a typed name as a search and keeps OK greyed, while this one takes
// a typed name or path, of a folder that exists or a new one (which the dialog makes).
std::vector<std::string> platform_folder_dialog_args(const std::string& title,
                                                     const std::string& start_folder);

// The card manager's file dialogs: the four kinds of card and save files it asks for, and the one
// pending request that the launcher's frame runs after presenting (never in the middle of drawing).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace cardpicker {

enum Kind : int32_t {
    kOpenCard = 0,
    kSaveCardAs = 1,
    kExportSave = 2,
    kImportSave = 3,
};

constexpr size_t kFileBufferChars = 32768;

struct Request {
    int32_t kind = kOpenCard;
    std::filesystem::path start;
};

struct Result {
    std::filesystem::path path; // empty when nothing was chosen
    std::string error;          // empty unless the dialog failed
};

struct Filter {
    std::string description;
    std::string patterns; // ";"-separated
};

// What a dialog is asked to show; `file` is the file-name buffer, which holds the chosen path on
// success.
struct Dialog {
    bool save = false;
    std::string title;
    std::vector<Filter> filters;
    std::string default_extension;
    bool overwrite_prompt = false;
    std::string folder;
    std::vector<char> file;
};

// A dialog in place of the desktop's (non-zero on success) and the query of its failure code
// (0: the user cancelled).
using DialogFn = int (*)(Dialog* dialog);
using ErrorFn = int (*)();

// With a null dialog function the desktop's file dialog (zenity) runs.
Result choose(const Request& request, DialogFn dialog, ErrorFn error);

} // namespace cardpicker

namespace card_manager_ui {

using PickCallback = std::function<void(const std::filesystem::path&)>;

struct Picker {
    bool pending = false;
    int32_t kind = 0;
    std::filesystem::path start;
    PickCallback callback;
};

extern Picker picker;

// Records the one pending file request; throws std::runtime_error when one is already pending.
void pick(int32_t kind, const std::filesystem::path& start, PickCallback callback);
bool file_request_pending();
// Runs the pending request (the launcher's frame does so after presenting).
void run_file_request();

} // namespace card_manager_ui

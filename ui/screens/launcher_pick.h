// The one way a launcher page asks the player for a file or a folder: the desktop's dialog when
// there is one, else the launcher's own browser. The answer always reaches the page through the
// request's completion: at once for a desktop dialog, in a later frame for the browser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct LauncherModel;

// The completion of a pick: the chosen path (valid during the call), or null when cancelled.
using PickCompletion = std::function<void(const char* path)>;

enum PickKind : int32_t { kPickOpenFile = 0, kPickSaveFile = 1, kPickFolder = 2 };

// One request for a file or a folder.
struct PickRequest {
    int32_t kind = kPickOpenFile; // any other value goes straight to the built-in browser
    std::string title;            // empty: the dialog's default title
    std::vector<std::string> filters;
    std::string filter_desc;
    std::string start_path;
    bool embedded = false; // the built-in browser draws inside the setup wizard
    PickCompletion on_pick;
};

// The desktop dialogs' result buffer: long enough for any path the model can store, so a chosen
// path is never cut into the name of another file.
inline constexpr size_t kPickBufBytes = 4096;
extern char g_pick_buf[kPickBufBytes];
// Set when a desktop dialog could not run or a request of unknown kind came; never cleared.
extern bool g_native_picker_failed;

void ui_pick(LauncherModel* model, PickRequest request);
// An open-file request with the title and description when non-null.
void ui_pick_file(LauncherModel* model, const char* title, std::vector<std::string> filters,
                  const char* description, PickCompletion on_pick);
void ui_pick_folder(LauncherModel* model, const char* title, PickCompletion on_pick);
// A request for a game image: "Select game file" for an empty title, the non-null patterns among
// the first `count`, and the model's image (else RECOMP_DISC_HINT) as start when it is a file.
PickRequest rom_pick_request(LauncherModel* model, const char* title, const char* const* patterns,
                             int count, const char* description, bool embedded);
// The same request, answered by setting the model's image (a cancel changes nothing).
void request_rom_picker(LauncherModel* model, const char* title, const char* const* patterns,
                        int count, const char* description, bool embedded);
// The filters of the game's image picker: the game's own list, else the console's, else none.
struct ImageFilters {
    const char* const* patterns = nullptr;
    int count = 0;
    const char* description = nullptr;
};
ImageFilters image_filters(const LauncherModel* model);
// A BIOS request, answered by the model's BIOS path request (a cancel changes nothing).
void request_bios_picker(LauncherModel* model, const char* title, bool embedded);

// Tests: forgets a failed desktop dialog and empties the result buffer.
void launcher_pick_reset_for_tests();

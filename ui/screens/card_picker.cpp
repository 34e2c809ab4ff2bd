// The dialogs are zenity: its exit status is the failure code (0 chosen, 1 cancelled), and a save
// dialog's overwrite question is asked again here for a name that gained the default extension.
#include "screens/card_picker.h"

#include "platform/platform_file_dialog.h"
#include "screens/card_views.h"

#include <stdexcept>
#include <system_error>

namespace cardpicker {

namespace {

constexpr int kChosen = 0;
constexpr int kCancelled = 1;

// choose() looks rows up by position. The cards flag picks between the two filter lists, and
// extension is stored without its dot because run_zenity adds the "." itself.
struct KindRow {
    bool save;
    const char* title;
    bool cards;
    const char* extension;
};

// The rows must stay in the order of cardpicker::Kind, since a kind is used directly as the index:
// kExportSave is 2 and picks the third row.
constexpr KindRow kKinds[] = {
    {false, "Open Card", true, "mcd"},
    {true, "Save Card As", true, "mcd"},
    {true, "Export PS1 save", false, "mcs"},
    {false, "Import PS1 save", false, "mcs"},
};

std::vector<Filter> filters_for(bool cards) {
    if (cards) return {{"PS1 memory cards", "*.mcd;*.mcr;*.mc;*.srm"}, {"All files", "*.*"}};
    return {{"PS1 single saves", "*.mcs"}, {"All files", "*.*"}};
}

std::string failure(int code) {
    return "The file dialog failed (code " + std::to_string(code) + "). No card was changed.";
}

// The desktop dialog: 0 chosen (the path in the buffer), 1 cancelled, anything else a failure.
int run_zenity(Dialog& d) {
    std::vector<std::string> args = {"--file-selection", "--title=" + d.title};
    if (d.save) {
        args.push_back("--save");
        args.push_back("--confirm-overwrite");
    }
    // A suggested file wins over a folder. The folder form ends in "/" so that zenity opens inside
    // that folder instead of preselecting it by name.
    if (!d.file.empty() && d.file[0] != '\0')
        args.push_back(std::string("--filename=") + d.file.data());
    else if (!d.folder.empty())
        args.push_back("--filename=" + d.folder + "/");
    for (const Filter& f : d.filters)
        args.push_back(platform_file_dialog_filter(f.description, f.patterns));
    std::string line;
    const int status = platform_file_dialog_run_status(args, &line);
    if (status != kChosen) return status;
    // A dialog that reports success but prints no path counts as a cancel, so no empty path is
    // passed on as a choice.
    if (line.empty()) return kCancelled;
    if (d.save) {
        const std::filesystem::path chosen(line);
        // zenity asked its overwrite question about the name as typed. For "slot1" the file
        // written is "slot1.mcd", which that question never covered, so it is asked again here. A
        // name with a dot anywhere, such as "my.card", is kept as it is.
        if (chosen.filename().string().find('.') == std::string::npos) {
            line += "." + d.default_extension;
            std::error_code ec;
            if (std::filesystem::exists(line, ec)) {
                std::string ignored;
                const int answer = platform_file_dialog_run_status(
                    {"--question", "--title=" + d.title,
                     "--text=" + std::filesystem::path(line).filename().string() +
                         " already exists. Replace it?"},
                    &ignored);
                if (answer != kChosen) return kCancelled;
            }
        }
    }
    // The buffer is resized to the path plus its terminator, because choose() reads it back as a C
    // string.
    d.file.assign(line.begin(), line.end());
    d.file.push_back('\0');
    return kChosen;
}

} // namespace

Result choose(const Request& request, DialogFn dialog, ErrorFn error) {
    // A kind outside the enum falls back to the Open Card row, so 7 reads row 0 and not past the
    // table.
    const KindRow& row =
        kKinds[request.kind >= kOpenCard && request.kind <= kImportSave ? request.kind : kOpenCard];
    Dialog d;
    d.save = row.save;
    d.title = row.title;
    d.filters = filters_for(row.cards);
    d.default_extension = row.extension;
    d.overwrite_prompt = row.save;
    d.file.assign(kFileBufferChars, '\0');
    const std::string start = request.start.string();
    // The strict comparison leaves at least one zero byte after the copied path. A longer start is
    // not suggested at all, and only its folder is used.
    if (start.size() < kFileBufferChars) std::copy(start.begin(), start.end(), d.file.begin());
    d.folder = request.start.parent_path().string();
    std::error_code ec;
    // A start that is itself a directory becomes the folder, and the name buffer is emptied so
    // that the directory is not offered as a file name.
    if (!start.empty() && std::filesystem::is_directory(request.start, ec)) {
        d.folder = start;
        std::fill(d.file.begin(), d.file.end(), '\0');
    }
    Result result;
    if (dialog) {
        if (dialog(&d) != 0) {
            result.path = d.file.data();
            return result;
        }
        // Zero from the dialog means either cancel or failure, and only the error query tells them
        // apart. Without a query it counts as a cancel, and both result fields stay empty.
        const int code = error ? error() : 0;
        if (code != 0) result.error = failure(code);
        return result;
    }
    const int status = run_zenity(d);
    if (status == kChosen)
        result.path = d.file.data();
    else if (status != kCancelled)
        result.error = failure(status);
    return result;
}

} // namespace cardpicker

namespace card_manager_ui {

Picker picker;

void pick(int32_t kind, const std::filesystem::path& start, PickCallback callback) {
    // A second request is refused before anything is assigned, so the first one keeps its
    // callback.
    if (picker.pending) throw std::runtime_error("A file selection is already pending");
    picker = Picker{true, kind, start, std::move(callback)};
}

bool file_request_pending() {
    return picker.pending;
}

// Call this only while file_request_pending() is true: an empty Picker has kind 0, which is
// kOpenCard, so a dialog would still open and its result be dropped.
void run_file_request() {
    const int32_t kind = picker.kind;
    const std::filesystem::path start = picker.start;
    PickCallback callback = std::move(picker.callback);
    // The slot is emptied before the dialog runs, so the callback can itself call pick() for a
    // follow-up file, and a failed request is not run again.
    picker = Picker{};
    try {
        const cardpicker::Result result = cardpicker::choose({kind, start}, nullptr, nullptr);
        if (!result.error.empty())
            notice = result.error;
        else if (!result.path.empty() && callback)
            callback(result.path);
    } catch (const std::exception& e) {
        notice = e.what();
    }
}

} // namespace card_manager_ui

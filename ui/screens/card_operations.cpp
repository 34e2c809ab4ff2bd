/*
 * Turns the manager's buttons, drops and dialogs into commands on the card drafts and reports the
 * outcome in the shared notice. Steps that need an answer first are parked: a save or deletion in
 * its prompt, and replacing a card or closing in guard, until the window's dialogs call the
 * matching confirm, cancel or continue function. Prompts and drags remember the draft revision
 * they were made from, so a draft changed in the meantime can be told apart. Failures of commands
 * arrive as exceptions.
 */
#include "screens/card_operations.h"

#include "launcher/launcher_pickers.h"
#include "platform/platform_fs.h"
#include "screens/card_picker.h"

#include <stdexcept>

namespace card_manager_ui {

// Holds one pending action at a time. Any next other than kNextNothing keeps the unsaved dialog
// active.
Guard guard;
SavePrompt save_prompt;
DeletePrompt delete_prompt;
bool exit_ready = false;
bool open = false;
bool details = false;
int32_t details_slot = 0;

namespace {

constexpr const char* kBackupFolderTitle = "Memory card backup folder";
constexpr size_t kFolderBytes = 4096;
// Short enough that the notice line shows it whole in the launcher's window.
constexpr const char* kOneDiskNote = " Both backups are on this computer's only disk.";

// The service takes two backup folders on one volume only on a machine with a single disk; the
// first save there tells the player why, later saves of the run do not repeat it.
bool told_one_disk = false;

// Needs api to be set. A missing folder or a volume that cannot be determined counts as not
// shared, so the note is not shown on a guess.
bool backups_share_a_volume() {
    uint64_t device[cardview::kSlots] = {};
    for (int i = 0; i < cardview::kSlots; ++i) {
        const char* folder = api->backup_folder ? api->backup_folder(service, i) : nullptr;
        bool network = false;
        if (folder == nullptr || !platform_fs_volume(folder, &device[i], &network)) return false;
    }
    return device[0] == device[1];
}

int other(int slot) {
    // Flips 0 to 1 and 1 to 0, which works for exactly two slots.
    return slot ^ 1;
}

std::string card_number_text(const char* before, int slot, const char* after) {
    return before + std::to_string(slot + 1) + after;
}

// A file request whose failure to record lands in the notice.
void pick_or_notice(int32_t kind, const std::filesystem::path& start, PickCallback callback) {
    // Covers the pick call itself; a callback that runs after pick has returned is outside this
    // try.
    try {
        pick(kind, start, std::move(callback));
    } catch (const std::exception& e) {
        notice = e.what();
    }
}

} // namespace

void request_open(int slot, std::function<void()> then) {
    pick_or_notice(cardpicker::kOpenCard, cards[slot].path,
                   [slot, then](const std::filesystem::path& chosen) {
                       // Goes through the guard, so choosing a file does not yet replace a draft
                       // with unsaved changes.
                       request_replace(slot, kNextOpen, chosen, then);
                   });
}

void request_replace(int slot, Next next, const std::filesystem::path& path,
                     std::function<void()> then) {
    // Recorded before the dirty test: for a dirty card the early return leaves the guard set, and
    // the dialog takes over from there. A clean card proceeds at once.
    guard = Guard{next, slot, path, std::move(then), false};
    if (cards[slot].dirty) return;
    continue_guard();
}

void request_refresh(int slot) {
    request_replace(slot, kNextReread, cards[slot].path, nullptr);
}

void continue_guard() {
    if (guard.next == kNextCloseManager || guard.next == kNextCloseLauncher) {
        // Runs again after each answered dialog and stops at the first card still dirty. With both
        // dirty it asks for slot 0, then for slot 1, and closes on the third pass.
        for (int slot = 0; slot < cardview::kSlots; ++slot)
            if (cards[slot].dirty) {
                guard.slot = slot;
                return;
            }
        exit_ready = guard.next == kNextCloseLauncher;
        open = false;
        details = false;
        guard.next = kNextNothing;
        return;
    }
    if (guard.next == kNextOpen || guard.next == kNextReread) {
        // Copied, and guard.next cleared before the call, so that the follow-up may start a
        // guarded action of its own without destroying itself or having that action wiped. It runs
        // only after a successful load.
        const std::function<void()> then = guard.then;
        if (!load(guard.slot, guard.path)) return;
        guard.next = kNextNothing;
        if (then) then();
    }
}

bool save_now(int slot, const std::filesystem::path& path) {
    try {
        // An empty path selects saving in place. The result tells callers whether they may go on,
        // so a failed save never continues into closing or replacing the card.
        command(path.empty() ? kCardOpSave : kCardOpSaveAs, slot, 0, 0, path, 1, kCurrentRevision);
        notice = card_number_text("Memory Card ", slot, " saved. Backups verified.");
        if (!told_one_disk && backups_share_a_volume()) {
            notice += kOneDiskNote;
            told_one_disk = true;
        }
        return true;
    } catch (const std::exception& e) {
        notice = e.what();
        return false;
    }
}

void request_save(int slot, bool save_as) {
    if (!save_as) {
        // Saving in place asks at once, with an empty path. Save As first picks the file and then
        // fills the same prompt with the revision at that moment.
        save_prompt = SavePrompt{true, false, slot, cards[slot].revision, {}};
        return;
    }
    pick_or_notice(cardpicker::kSaveCardAs, cards[slot].path,
                   [slot](const std::filesystem::path& chosen) {
                       save_prompt = SavePrompt{true, false, slot, cards[slot].revision, chosen};
                   });
}

void request_delete(int slot) {
    const cardview::View& view = cards[slot];
    if (!cardview::has_selection(view)) return;
    const cardview::Save& save = view.card.saves[size_t(view.selected)];
    // Keeps index, revision and names as they are now, because the selection can change before the
    // answer.
    delete_prompt = DeletePrompt{true,          false,          slot,      uint64_t(view.selected),
                                 view.revision, save.file_name, save.title};
}

void copy_entry(const cardview::Drag& drag, int target) {
    try {
        command(kCardOpCopy, drag.slot, drag.index, target, {}, 0, drag.revision);
        notice = "Save copied to the other card draft. Use Save Card to write it.";
    } catch (const std::exception& e) {
        notice = e.what();
    }
}

void copy_selected(int slot) {
    const cardview::View& view = cards[slot];
    if (!cardview::has_selection(view)) return;
    // Builds the same Drag as a mouse drag, so both ways end in copy_entry. If the other slot has
    // no card, one is opened first and the drag, captured by value, is copied afterwards.
    const cardview::Drag drag{slot, 0, uint64_t(view.selected), view.revision};
    const int target = other(slot);
    if (cards[target].present) {
        copy_entry(drag, target);
        return;
    }
    request_open(target, [drag, target] { copy_entry(drag, target); });
}

void request_export(int slot) {
    // A full copy, because the callback needs the index and revision that belonged to the save
    // when Export was pressed.
    const cardview::View snapshot = cards[slot];
    if (!cardview::has_selection(snapshot)) return;
    const uint64_t index = uint64_t(snapshot.selected);
    const std::filesystem::path start =
        snapshot.path.parent_path() / (snapshot.card.saves[index].file_name + ".mcs");
    pick_or_notice(cardpicker::kExportSave, start,
                   [slot, index, snapshot](const std::filesystem::path& chosen) {
                       command(kCardOpExport, slot, index, 0, chosen, 0, snapshot.revision);
                       notice = "MCS exported. No card changed and no backup created.";
                   });
}

void request_import(int slot) {
    pick_or_notice(cardpicker::kImportSave, cards[slot].path.parent_path(),
                   [slot](const std::filesystem::path& chosen) {
                       command(kCardOpImport, slot, 0, 0, chosen, 0, kCurrentRevision);
                       notice = "Save imported into the draft. Use Save Card to write changes.";
                   });
}

void choose_backup_folder(int index) {
    char folder[kFolderBytes] = {};
    if (!launcher_pick_folder(kBackupFolderTitle, folder, sizeof(folder))) return;
    set_backup_folder(index, folder);
}

void set_backup_folder(int index, const std::filesystem::path& folder) {
    try {
        command(index == 0 ? kCardOpPrimaryBackup : kCardOpSecondaryBackup, 0, 0, 0, folder, 0,
                kCurrentRevision);
    } catch (const std::exception& e) {
        notice = e.what();
    }
}

void close_manager() {
    guard = Guard{kNextCloseManager, 0, {}, nullptr, false};
    continue_guard();
}

void guard_launcher_close() {
    guard = Guard{kNextCloseLauncher, 0, {}, nullptr, false};
    // Set before continue_guard so that the window is there to ask. With no dirty card,
    // continue_guard sets it back to false and raises exit_ready.
    open = true;
    continue_guard();
}

bool has_unsaved_draft() {
    return service != nullptr && (cards[0].dirty || cards[1].dirty);
}

void details_show(int slot) {
    details_slot = slot;
    details = true;
}

void save_confirm() {
    const SavePrompt prompt = save_prompt;
    // Cleared first, so the dialog closes whatever the outcome. If the revision has moved on,
    // nothing is written and the user has to ask again.
    save_prompt.active = false;
    if (cards[prompt.slot].revision == prompt.revision)
        save_now(prompt.slot, prompt.path);
    else
        notice = "Draft changed after confirmation was opened; review and save again.";
}

void save_cancel() {
    save_prompt.active = false;
}

void delete_confirm() {
    const DeletePrompt prompt = delete_prompt;
    delete_prompt.active = false;
    // The stored index is meaningful only for the revision it was taken from; in a changed draft
    // it could point at another save.
    if (cards[prompt.slot].revision != prompt.revision) {
        notice = "Save selection changed; select it again";
        return;
    }
    try {
        command(kCardOpDelete, prompt.slot, prompt.index, 0, {}, 1, prompt.revision);
        notice = "Save removed from the draft. Use Save Card to write changes.";
    } catch (const std::exception& e) {
        notice = e.what();
    }
}

void delete_cancel() {
    delete_prompt.active = false;
}

void keep_editing() {
    guard.next = kNextNothing;
    guard.dialog_opened = false;
}

void discard_changes() {
    try {
        command(kCardOpDiscard, guard.slot, 0, 0, {}, 1, kCurrentRevision);
        // The selection was an index into the discarded draft. If the command throws, the guard
        // stays set and the dialog remains.
        cards[guard.slot].selected = -1;
        continue_guard();
    } catch (const std::exception& e) {
        notice = e.what();
    }
}

bool save_and_continue_enabled() {
    const cardview::View& view = cards[guard.slot];
    // Looks at the card itself, not at dirty. When the file is not writable, Save As and Continue
    // is still offered.
    return view.card.structure_ok && view.present && view.writable;
}

void save_and_continue() {
    if (save_now(guard.slot, {})) continue_guard();
}

void save_as_and_continue() {
    const int slot = guard.slot;
    pick_or_notice(cardpicker::kSaveCardAs, cards[slot].path,
                   [slot](const std::filesystem::path& chosen) {
                       if (save_now(slot, chosen)) continue_guard();
                   });
}

void clear_operations() {
    // Also drops a pending file request and any stored follow-up. told_one_disk is left alone
    // because it lasts for the whole run.
    guard = Guard{};
    save_prompt = SavePrompt{};
    delete_prompt = DeletePrompt{};
    picker = Picker{};
    exit_ready = false;
    open = false;
    details = false;
    details_slot = 0;
}

} // namespace card_manager_ui

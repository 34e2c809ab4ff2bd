// The menu model: sections from the item paths, page rows, cursor movement, value changes, the
// two-press confirmation and the status line.
#include "menu/runtime_ui.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

namespace {

// Turns the flat item table into sections, folders and rows, and applies input to whatever row the
// cursor is on. Pages are not stored: page_rows derives them from the section, the folder text and
// the item paths on each call, and the cursor, value changes and row views all go through it, so
// they agree on row numbers. Input enters through recomp_runtime_ui_handle_input, which moves the
// cursor or hands the row to recomp_runtime_ui_adjust_current. Saved notices and confirmation
// prompts share one status line, and a pending confirmation counts only while status_frames is
// nonzero. The item table and its strings are not copied, so they must outlive the menu.
constexpr std::string_view kDefaultSection = "Settings";
constexpr const char* kDefaultConfirm = "Press again to confirm";
constexpr const char* kSaved = "Saved";
constexpr const char* kDone = "Done";
// Used for confirmation prompts and the owner's own status texts, so it is also the span in which
// a second press confirms. "Saved" and "Done" get half of it.
constexpr int32_t kStatusFrames = 180;
constexpr int32_t kShortStatusFrames = 90;
constexpr float kInitialDim = 150.0f / 255.0f;
// 47 characters, leaving one byte for the terminator.
constexpr size_t kStatusChars = kRecompRuntimeUiStatusBytes - 1;

// The page path of an item as the section list sees it: null or "" is "Settings".
std::string_view item_path(const RecompRuntimeUiItem& item) {
    if (item.path == nullptr || item.path[0] == '\0') return kDefaultSection;
    return item.path;
}

// Rejects empty components: "/Video", "Video/" and "Video//CRT" are invalid. Items with such a
// path get neither a section nor a row.
bool path_valid(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.back() == '/') return false;
    return path.find("//") == std::string_view::npos;
}

// Without a slash, find gives npos and substr answers the whole path.
std::string_view first_component(std::string_view path) {
    return path.substr(0, path.find('/'));
}

// Copies `text` into `buffer` truncated to capacity - 1; nothing for no buffer or capacity 0.
void copy_text(char* buffer, size_t capacity, std::string_view text) {
    // The check comes first because capacity - 1 would wrap around for a capacity of 0.
    if (buffer == nullptr || capacity == 0) return;
    const size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// False when no item had a valid path, since the section list is then empty. Code that indexes
// `sections` with the current section relies on this check.
bool section_valid(const RecompRuntimeUi* ui) {
    return ui->section < ui->section_count;
}

// The current page: the section name, then "/" and the folder path when inside a folder.
struct PagePath {
    // `view` points into `bytes` of the same object, so a copied PagePath would still refer to the
    // original. The bytes carry no terminator.
    char bytes[kRecompRuntimeUiFolderBytes * 2];
    std::string_view view;
};

// The caller must have checked section_valid. Section "Video" with folder "Filters/CRT" gives
// "Video/Filters/CRT".
void page_path(const RecompRuntimeUi* ui, PagePath* out) {
    const std::string_view section = ui->sections[ui->section];
    const std::string_view folder = ui->folder;
    size_t n = std::min(section.size(), sizeof(out->bytes));
    std::memcpy(out->bytes, section.data(), n);
    // A folder that would not fit is left out whole, since a cut path could match the wrong page.
    if (!folder.empty() && n + 1 + folder.size() <= sizeof(out->bytes)) {
        out->bytes[n++] = '/';
        std::memcpy(out->bytes + n, folder.data(), folder.size());
        n += folder.size();
    }
    out->view = std::string_view(out->bytes, n);
}

// One row of the current page: an item row (item set) or a folder row (name set).
struct PageRow {
    const RecompRuntimeUiItem* item;
    std::string_view name;
};

// The folder row an item's path opens below `page`, or an empty name when it opens none.
std::string_view folder_below(std::string_view page, std::string_view path) {
    // At least one character must follow the slash. For page "Video", the path "Video/Filters/CRT"
    // gives "Filters", while "Videos/X" fails because the character after the prefix is not a
    // slash.
    if (path.size() <= page.size() + 1 || path.compare(0, page.size(), page) != 0 ||
        path[page.size()] != '/')
        return {};
    return first_component(path.substr(page.size() + 1));
}

// Walks the current page's rows; fills `out` with row `want` and answers the row count.
size_t page_rows(const RecompRuntimeUi* ui, size_t want, PageRow* out) {
    // Rows keep the order of the item table, and a folder stands where its first item does. On
    // page "Video", items at "Video", "Video/CRT" and "Video/CRT/More" give two rows: the item and
    // the folder "CRT". When `want` is not below the returned count, `out` is left untouched,
    // which callers use as their range check.
    if (!section_valid(ui)) return 0;
    PagePath page;
    page_path(ui, &page);
    const RecompRuntimeUiItem* items = ui->desc.items;
    size_t count = 0;
    for (size_t i = 0; i < ui->desc.item_count; ++i) {
        const std::string_view path = item_path(items[i]);
        if (!path_valid(path)) continue;
        PageRow row{};
        if (path == page.view) {
            row.item = &items[i];
        } else {
            // The name is a view into the item's path, not into the local page buffer, so it stays
            // valid after this function returns.
            row.name = folder_below(page.view, path);
            if (row.name.empty()) continue;
            bool seen = false;
            // Looks back through the earlier items so that a folder is listed once. This makes a
            // walk quadratic in the item count for pages with many folder entries.
            for (size_t j = 0; j < i && !seen; ++j) {
                const std::string_view earlier = item_path(items[j]);
                seen = path_valid(earlier) && folder_below(page.view, earlier) == row.name;
            }
            if (seen) continue;
        }
        if (count == want && out != nullptr) *out = row;
        ++count;
    }
    return count;
}

bool row_enabled(const RecompRuntimeUi* ui, size_t index) {
    PageRow row{};
    if (index >= page_rows(ui, index, &row)) return false;
    // Folder rows have no item to ask about and count as enabled.
    return row.item == nullptr || recomp_runtime_ui_item_enabled(ui, row.item) != 0;
}

bool skips_disabled(const RecompRuntimeUi* ui) {
    return (ui->desc.flags & kRecompRuntimeUiSkipDisabled) != 0;
}

// When skipping is on but every row is disabled, the cursor stays on row 0.
void select_first_row(RecompRuntimeUi* ui) {
    ui->row = 0;
    if (!skips_disabled(ui)) return;
    const size_t n = page_rows(ui, 0, nullptr);
    for (size_t i = 0; i < n; ++i) {
        if (row_enabled(ui, i)) {
            ui->row = i;
            return;
        }
    }
}

// Leaves `section` alone, so the section list reopens with the cursor where it was.
void reset_to_top(RecompRuntimeUi* ui) {
    ui->in_section = 0;
    ui->row = 0;
    ui->folder[0] = '\0';
    ui->depth = 0;
}

void show_status(RecompRuntimeUi* ui, const char* text, int32_t frames) {
    copy_text(ui->status, sizeof(ui->status), text);
    ui->status_frames = frames;
    ui->status_age = 0.0f;
}

void clear_pending(RecompRuntimeUi* ui) {
    // The status is wiped only when it holds a prompt; a "Saved" or "Done" notice is left to
    // stand.
    if (ui->pending_confirm == nullptr) return;
    ui->pending_confirm = nullptr;
    ui->status_frames = 0;
    ui->status[0] = '\0';
}

void value_saved(RecompRuntimeUi* ui) {
    show_status(ui, kSaved, kShortStatusFrames);
    // "Saved" has just replaced any prompt and made status_frames nonzero again. Without this
    // reset, the next press on the waiting action would count as its confirmation.
    ui->pending_confirm = nullptr;
    if (ui->desc.changed != nullptr) ui->desc.changed(ui->desc.user);
}

// Equal keys count as the same item, so a caller may pass a copy of a table entry. An item without
// a key matches only itself.
bool same_key(const RecompRuntimeUiItem* a, const RecompRuntimeUiItem* b) {
    if (a == nullptr || b == nullptr) return false;
    if (a == b) return true;
    return a->key != nullptr && b->key != nullptr && std::strcmp(a->key, b->key) == 0;
}

const char* confirm_text(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item) {
    // confirm_texts runs parallel to the item table and is indexed by the item's position, so a
    // pointer from outside the table must be turned away first.
    if (ui->confirm_texts == nullptr || item < ui->desc.items ||
        item >= ui->desc.items + ui->desc.item_count)
        return nullptr;
    return ui->confirm_texts[item - ui->desc.items];
}

// Moves the cursor by `delta` over `n` positions, skipping disabled rows when `skip` holds; stays
// put when every tried row is disabled. A fresh press wraps around at either end; a held key's
// repeats stop at the end, so holding Down lands on the last entry instead of circling the list.
void move_cursor(RecompRuntimeUi* ui, size_t* cursor, size_t n, int delta, bool skip, bool wrap) {
    if (n == 0) return;
    // Pulls a cursor that lies beyond the end back in before stepping.
    size_t at = std::min(*cursor, n - 1);
    for (size_t tried = 0; tried < n; ++tried) {
        const bool at_end = delta < 0 ? at == 0 : at == n - 1;
        // Tested on every step, not just the first: a repeat that passes only disabled rows on its
        // way to the end leaves the cursor where it started.
        if (at_end && !wrap) return;
        // Adding n before the modulo keeps the unsigned index from wrapping below 0: from row 0 of
        // 5, Up gives (0 + 5 - 1) % 5 = 4.
        at = delta < 0 ? (at + n - 1) % n : (at + 1) % n;
        if (!skip || row_enabled(ui, at)) {
            *cursor = at;
            return;
        }
    }
}

int32_t choice_count(const RecompRuntimeUiItem* item) {
    if (item->choices != nullptr) return static_cast<int32_t>(item->choice_count);
    // Without labels the choices are the whole numbers from min to max, so 1..3 counts 3. The
    // subtraction is done in 64 bits so that a wide range does not overflow on the way.
    return static_cast<int32_t>(static_cast<int64_t>(item->max) - item->min + 1);
}

// Steps to the neighbouring option and wraps at both ends. The count must be at least 1 because it
// is the divisor; adjust_value checks that.
int32_t next_choice(const RecompRuntimeUiItem* item, int32_t v, int direction) {
    const int64_t n = choice_count(item);
    const int64_t d = direction < 0 ? -1 : 1;
    if (item->values != nullptr) {
        // A current value missing from the table is treated as if it were the first entry.
        int64_t i = 0;
        for (int64_t k = 0; k < n; ++k) {
            if (item->values[k] == v) {
                i = k;
                break;
            }
        }
        // With values {1, 2, 4} and v = 4, a step right gives index (2 + 3 + 1) % 3 = 0 and so the
        // value 1.
        return item->values[(i + n + d) % n];
    }
    // With min 1, three choices and v = 3, a step right gives (1 + 3 + 3 - 1) % 3 = 0, so the
    // result is 1. The second "+ n" and "% n" bring the remainder back to 0..n-1 when v lies far
    // below min.
    const int64_t offset = ((d + v + n - item->min) % n + n) % n;
    return static_cast<int32_t>(item->min + offset);
}

int32_t next_range(const RecompRuntimeUiItem* item, int32_t v, int direction) {
    // A step of 0, 1 or less counts as 1, so the direction always comes from `direction`.
    const int64_t step = item->step >= 2 ? item->step : 1;
    // Computed in 64 bits so that stepping near the int32 limits cannot overflow before the clamp.
    const int64_t w = direction < 0 ? int64_t{v} - step : int64_t{v} + step;
    // Stops at the ends instead of wrapping: 95 with step 10 and max 100 becomes 100, and a step
    // back from there gives 90, not 95. clamp requires min not to exceed max.
    return static_cast<int32_t>(std::clamp<int64_t>(w, item->min, item->max));
}

void adjust_value(RecompRuntimeUi* ui, const RecompRuntimeUiItem* item, int direction, int repeat) {
    // Reads the value afresh from the owner, as the menu keeps no copy of it. Both callbacks are
    // needed, and a value that cannot be read is not changed.
    if (ui->desc.get == nullptr || ui->desc.set == nullptr) return;
    int32_t v = 0;
    if (ui->desc.get(ui->desc.user, item, &v) == 0) return;
    int32_t w = v;
    switch (item->kind) {
    case kRecompRuntimeUiToggle:
        // A held key would flip a toggle back and forth, so repeats are dropped here; choices and
        // ranges accept them.
        if (repeat) return;
        w = v == 0 ? 1 : 0;
        break;
    case kRecompRuntimeUiChoice:
        if (choice_count(item) < 1) return;
        w = next_choice(item, v, direction);
        break;
    default:
        w = next_range(item, v, direction);
        break;
    }
    // The owner is not called when a range already sits at its limit, and "Saved" appears only if
    // `set` accepted the value.
    if (w != v && ui->desc.set(ui->desc.user, item, w) != 0) value_saved(ui);
}

void run_action(RecompRuntimeUi* ui, const RecompRuntimeUiItem* item) {
    if (ui->desc.action == nullptr) return;
    const char* confirm = confirm_text(ui, item);
    // Both conditions matter: the same table entry must be waiting, and its prompt must not have
    // run out. Otherwise this press counts as a first one and shows the prompt again.
    const bool confirmed = ui->pending_confirm == item && ui->status_frames != 0;
    if (confirm != nullptr && !confirmed) {
        show_status(ui, confirm, kStatusFrames);
        ui->pending_confirm = item;
        return;
    }
    ui->pending_confirm = nullptr;
    // "Done" appears only when the callback answers nonzero; on 0 the status line is left as the
    // callback left it.
    if (ui->desc.action(ui->desc.user, item) != 0) {
        show_status(ui, kDone, kShortStatusFrames);
        ui->pending_confirm = nullptr;
    }
}

void start_text_entry(RecompRuntimeUi* ui, const RecompRuntimeUiItem* item) {
    // Loads the present text into the edit buffer before the flag is raised, so whoever sees the
    // flag finds the buffer filled.
    recomp_runtime_ui_current_text(ui, item, ui->text, sizeof(ui->text));
    ui->text_entry = 1;
}

// Frees the section names and the arrays held by the menu, not the descriptor's own table. Arrays
// that were never set are null, which delete[] accepts.
void free_owned(RecompRuntimeUi* ui) {
    for (size_t i = 0; i < ui->section_count; ++i)
        delete[] ui->sections[i];
    delete[] ui->sections;
    delete[] ui->standard_items;
    delete[] ui->view_mode_labels;
    delete[] ui->view_mode_values;
    delete[] ui->confirm_texts;
}

bool build_sections(RecompRuntimeUi* ui) {
    const RecompRuntimeUiDesc& d = ui->desc;
    // One slot per item is enough, because an item adds at most one section. The slots start out
    // null.
    ui->sections = new (std::nothrow) char* [d.item_count] {};
    if (ui->sections == nullptr) return false;
    // Sections appear in the order in which items first name them. Paths "Video", "Video/CRT" and
    // null give "Video" and "Settings".
    for (size_t i = 0; i < d.item_count; ++i) {
        const std::string_view path = item_path(d.items[i]);
        if (!path_valid(path)) continue;
        const std::string_view name = first_component(path);
        bool known = false;
        for (size_t s = 0; s < ui->section_count && !known; ++s)
            known = name == ui->sections[s];
        if (known) continue;
        char* copy = new (std::nothrow) char[name.size() + 1];
        // If memory runs out for one name, that section is missing but the menu is still built.
        if (copy == nullptr) continue;
        copy_text(copy, name.size() + 1, name);
        ui->sections[ui->section_count++] = copy;
    }
    return true;
}

} // namespace

RecompRuntimeUi* recomp_runtime_ui_create(const RecompRuntimeUiDesc* desc) {
    if (desc == nullptr || desc->items == nullptr || desc->item_count == 0) return nullptr;
    auto* ui = new (std::nothrow) RecompRuntimeUi{};
    if (ui == nullptr) return nullptr;
    // Copies the pointers only; the items, strings and `user` still belong to the caller.
    ui->desc = *desc;
    ui->dim = kInitialDim;
    ui->opacity = 1.0f;
    if (!build_sections(ui)) {
        // Plain delete is enough, as build_sections fails only before it has allocated anything.
        delete ui;
        return nullptr;
    }
    return ui;
}

void recomp_runtime_ui_destroy(RecompRuntimeUi* ui) {
    if (ui == nullptr) return;
    // An open menu is reported as closed while its data still exists, so the owner sees a matching
    // close for each open.
    if (ui->open && ui->desc.visibility != nullptr) ui->desc.visibility(ui->desc.user, 0);
    free_owned(ui);
    delete ui;
}

int recomp_runtime_ui_is_open(const RecompRuntimeUi* ui) {
    return ui != nullptr && ui->open ? 1 : 0;
}

void recomp_runtime_ui_open(RecompRuntimeUi* ui) {
    if (ui == nullptr) return;
    // Returns to the section list even when the menu is already open, but only a real change from
    // closed to open is reported below.
    reset_to_top(ui);
    if (ui->open) return;
    ui->open = 1;
    if (ui->desc.visibility != nullptr) ui->desc.visibility(ui->desc.user, 1);
}

void recomp_runtime_ui_close(RecompRuntimeUi* ui) {
    if (ui == nullptr) return;
    // Text entry and a waiting confirmation are dropped even if the menu is already closed.
    ui->text_entry = 0;
    clear_pending(ui);
    if (!ui->open) return;
    ui->depth = 0;
    ui->folder[0] = '\0';
    ui->open = 0;
    ui->in_section = 0;
    // Called last, so a callback that queries the menu sees it closed.
    if (ui->desc.visibility != nullptr) ui->desc.visibility(ui->desc.user, 0);
}

// Answers 1 when the menu consumed the input. While open it takes everything, including releases
// and unknown codes; while closed it takes only a fresh press of Menu.
int recomp_runtime_ui_handle_input(RecompRuntimeUi* ui, uint32_t code, int pressed, int repeat) {
    if (ui == nullptr) return 0;
    if (!ui->open) {
        if (code != kRecompRuntimeUiInputMenu || !pressed || repeat) return 0;
        recomp_runtime_ui_open(ui);
        return 1;
    }
    if (!pressed) return 1;
    switch (code) {
    case kRecompRuntimeUiInputMenu:
        if (!repeat) recomp_runtime_ui_close(ui);
        break;
    case kRecompRuntimeUiInputBack:
        // Back goes up one level per press: out of a folder, then to the section list, then out of
        // the menu. Ignoring repeats keeps a held button from running through all of them.
        if (repeat) break;
        if (!ui->in_section) {
            recomp_runtime_ui_close(ui);
        } else if (recomp_runtime_ui_leave_folder(ui) == 0) {
            ui->in_section = 0;
            ui->row = 0;
        }
        break;
    case kRecompRuntimeUiInputUp:
    case kRecompRuntimeUiInputDown: {
        const int delta = code == kRecompRuntimeUiInputUp ? -1 : 1;
        // The same input moves the row cursor inside a section and the section cursor outside it.
        // Sections have no enabled state, so nothing is skipped there.
        if (ui->in_section)
            move_cursor(ui, &ui->row, page_rows(ui, 0, nullptr), delta, skips_disabled(ui),
                        repeat == 0);
        else
            move_cursor(ui, &ui->section, ui->section_count, delta, false, repeat == 0);
        break;
    }
    case kRecompRuntimeUiInputAccept:
        if (ui->in_section)
            recomp_runtime_ui_adjust_current(ui, 1, 1, repeat);
        else if (!repeat && section_valid(ui))
            recomp_runtime_ui_enter_section(ui, ui->section);
        break;
    case kRecompRuntimeUiInputLeft:
    case kRecompRuntimeUiInputRight:
        if (ui->in_section)
            recomp_runtime_ui_adjust_current(ui, code == kRecompRuntimeUiInputLeft ? -1 : 1, 0,
                                             repeat);
        break;
    default:
        break;
    }
    return 1;
}

void recomp_runtime_ui_enter_section(RecompRuntimeUi* ui, size_t index) {
    if (ui == nullptr || index >= ui->section_count) return;
    ui->section = index;
    ui->in_section = 1;
    ui->folder[0] = '\0';
    ui->depth = 0;
    select_first_row(ui);
}

int recomp_runtime_ui_open_section(RecompRuntimeUi* ui, const char* name) {
    if (ui == nullptr || name == nullptr) return 0;
    for (size_t s = 0; s < ui->section_count; ++s) {
        if (std::strcmp(ui->sections[s], name) != 0) continue;
        // Must come before entering the section, because opening resets the menu to the section
        // list.
        recomp_runtime_ui_open(ui);
        recomp_runtime_ui_enter_section(ui, s);
        return 1;
    }
    return 0;
}

void recomp_runtime_ui_leave_section(RecompRuntimeUi* ui) {
    if (ui == nullptr) return;
    reset_to_top(ui);
}

int recomp_runtime_ui_enter_folder(RecompRuntimeUi* ui, size_t row) {
    if (ui == nullptr || ui->depth >= kRecompRuntimeUiMaxDepth) return 0;
    PageRow entry{};
    // A row past the end and an item row are both refused; only folder rows can be entered.
    if (row >= page_rows(ui, row, &entry) || entry.item != nullptr) return 0;
    const size_t used = std::strlen(ui->folder);
    const size_t sep = used == 0 ? 0 : 1;
    // All checks are done before the first write, so a refused folder leaves the path and depth
    // unchanged. "Filters" plus "CRT" needs 7 + 1 + 3 = 11 of the 191 usable characters.
    if (used + sep + entry.name.size() > kRecompRuntimeUiFolderBytes - 1) return 0;
    if (sep) ui->folder[used] = '/';
    std::memcpy(ui->folder + used + sep, entry.name.data(), entry.name.size());
    ui->folder[used + sep + entry.name.size()] = '\0';
    // Remembers the row on the parent page so that leaving the folder puts the cursor back on it.
    ui->folder_rows[ui->depth++] = row;
    select_first_row(ui);
    return 1;
}

int recomp_runtime_ui_leave_folder(RecompRuntimeUi* ui) {
    // Answers 0 at the top page of a section, which tells the Back handling to return to the
    // section list.
    if (ui == nullptr || ui->folder[0] == '\0') return 0;
    char* slash = std::strrchr(ui->folder, '/');
    if (slash != nullptr)
        *slash = '\0';
    else
        ui->folder[0] = '\0';
    ui->row = 0;
    if (ui->depth > 0) ui->row = ui->folder_rows[--ui->depth];
    return 1;
}

int recomp_runtime_ui_item_enabled(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item) {
    if (ui == nullptr) return 0;
    // Without a callback every item counts as enabled. Otherwise the owner's number is passed on
    // as it is, so test it against 0 instead of 1.
    if (ui->desc.enabled == nullptr) return 1;
    return ui->desc.enabled(ui->desc.user, item);
}

int recomp_runtime_ui_current_value(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item,
                                    int32_t* out) {
    if (ui == nullptr || ui->desc.get == nullptr || out == nullptr) return 0;
    return ui->desc.get(ui->desc.user, item, out);
}

void recomp_runtime_ui_adjust_current(RecompRuntimeUi* ui, int direction, int accept, int repeat) {
    if (ui == nullptr) return;
    PageRow row{};
    if (ui->row >= page_rows(ui, ui->row, &row)) return;
    if (row.item == nullptr) {
        // Repeats are ignored for folders, text and actions alike. A held Accept would otherwise
        // run down nested folders or give the second press of a confirmation by itself.
        if (accept && !repeat) recomp_runtime_ui_enter_folder(ui, ui->row);
        return;
    }
    const RecompRuntimeUiItem* item = row.item;
    // Disabled rows can still hold the cursor when skipping is off, so the check is needed here as
    // well.
    if (recomp_runtime_ui_item_enabled(ui, item) == 0) return;
    if (item->kind == kRecompRuntimeUiText) {
        if (accept && !repeat) start_text_entry(ui, item);
        return;
    }
    if (item->kind == kRecompRuntimeUiAction) {
        if (accept && !repeat) run_action(ui, item);
        return;
    }
    adjust_value(ui, item, direction, repeat);
}

// Call it at each press: the first call shows the prompt and answers 0, and a second for the same
// item while the status still runs answers 1. Asking about a different item replaces the one that
// was waiting.
int recomp_runtime_ui_confirm(RecompRuntimeUi* ui, const RecompRuntimeUiItem* item,
                              const char* prompt) {
    if (ui == nullptr || item == nullptr) return 0;
    if (same_key(item, ui->pending_confirm) && ui->status_frames != 0) {
        ui->pending_confirm = nullptr;
        return 1;
    }
    show_status(ui, prompt != nullptr ? prompt : kDefaultConfirm, kStatusFrames);
    ui->pending_confirm = item;
    return 0;
}

void recomp_runtime_ui_current_text(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item,
                                    char* buffer, size_t capacity) {
    if (buffer == nullptr || capacity == 0) return;
    buffer[0] = '\0';
    if (ui == nullptr || ui->desc.get_text == nullptr) return;
    // A failed read gives an empty text, even if the callback had already written part of the
    // buffer.
    if (ui->desc.get_text(ui->desc.user, item, buffer, capacity) == 0) buffer[0] = '\0';
    // Ends the text in case the callback filled the whole buffer without a terminator.
    buffer[capacity - 1] = '\0';
}

int recomp_runtime_ui_commit_text(RecompRuntimeUi* ui, const RecompRuntimeUiItem* item,
                                  const char* text) {
    if (ui == nullptr || item == nullptr || text == nullptr || ui->desc.set_text == nullptr)
        return 0;
    if (ui->desc.set_text(ui->desc.user, item, text) == 0) return 0;
    // Goes the same way as a changed value, so the owner's `changed` callback also runs for text.
    value_saved(ui);
    return 1;
}

int recomp_runtime_ui_wants_text_input(const RecompRuntimeUi* ui) {
    return ui != nullptr && ui->open && ui->text_entry ? 1 : 0;
}

void recomp_runtime_ui_set_status(RecompRuntimeUi* ui, const char* text) {
    if (ui == nullptr) return;
    const std::string_view s = text != nullptr ? text : "";
    copy_text(ui->status, sizeof(ui->status), s.substr(0, std::min(s.size(), kStatusChars)));
    // Null or empty text ends the status at once.
    ui->status_frames = s.empty() ? 0 : kStatusFrames;
    ui->status_age = 0.0f;
    // The prompt is no longer on screen, so a later press must not count as its confirmation.
    ui->pending_confirm = nullptr;
}

// Null for both parts hides the toast, as it is visible while either text is not empty.
void recomp_runtime_ui_set_toast(RecompRuntimeUi* ui, const char* title, const char* body) {
    if (ui == nullptr) return;
    copy_text(ui->toast_title, sizeof(ui->toast_title), title != nullptr ? title : "");
    copy_text(ui->toast_body, sizeof(ui->toast_body), body != nullptr ? body : "");
}

int recomp_runtime_ui_toast_visible(const RecompRuntimeUi* ui) {
    return ui != nullptr && (ui->toast_title[0] != '\0' || ui->toast_body[0] != '\0') ? 1 : 0;
}

void recomp_runtime_ui_set_backdrop(RecompRuntimeUi* ui, float dim, float opacity) {
    if (ui == nullptr) return;
    ui->dim = std::clamp(dim, 0.0f, 1.0f);
    ui->opacity = std::clamp(opacity, 0.0f, 1.0f);
}

size_t recomp_runtime_ui_page_entry_count(const RecompRuntimeUi* ui) {
    return ui == nullptr ? 0 : page_rows(ui, 0, nullptr);
}

// Null is returned both for a folder and for an index past the end; a nonempty `name` marks the
// folder.
const RecompRuntimeUiItem* recomp_runtime_ui_page_entry(const RecompRuntimeUi* ui, size_t index,
                                                        char* name, size_t capacity) {
    copy_text(name, capacity, "");
    if (ui == nullptr) return nullptr;
    PageRow row{};
    if (index >= page_rows(ui, index, &row)) return nullptr;
    if (row.item == nullptr) copy_text(name, capacity, row.name);
    return row.item;
}

void recomp_runtime_ui_page_title(const RecompRuntimeUi* ui, char* buffer, size_t capacity) {
    // Room for the three-character separator and the terminator. It is demanded for single
    // characters too, so with capacity 8 the title stops after 5 characters.
    constexpr size_t kReserve = 4;
    constexpr std::string_view kSeparator = " > ";
    if (buffer == nullptr || capacity == 0) return;
    buffer[0] = '\0';
    if (ui == nullptr || !section_valid(ui)) return;
    size_t at = 0;
    auto put = [&](std::string_view piece) {
        if (at + kReserve > capacity) return false;
        std::memcpy(buffer + at, piece.data(), piece.size());
        at += piece.size();
        return true;
    };
    for (const char* p = ui->sections[ui->section]; *p != '\0' && put({p, 1}); ++p) {
    }
    // If the section name was cut short, this put fails as well, so no folder text follows a
    // truncated name.
    if (ui->folder[0] != '\0' && put(kSeparator)) {
        for (const char* p = ui->folder; *p != '\0'; ++p)
            if (!put(*p == '/' ? kSeparator : std::string_view(p, 1))) break;
    }
    buffer[at] = '\0';
}

size_t recomp_runtime_ui_section_item_count(const RecompRuntimeUi* ui, size_t section) {
    size_t n = 0;
    if (ui == nullptr || section >= ui->section_count) return 0;
    for (size_t i = 0; i < ui->desc.item_count; ++i) {
        const char* path = ui->desc.items[i].path != nullptr ? ui->desc.items[i].path : "";
        // Only items whose path is exactly the section name count; those in its folders do not.
        if (std::strcmp(path, ui->sections[section]) == 0) ++n;
    }
    return n;
}

const RecompRuntimeUiItem* recomp_runtime_ui_section_item(const RecompRuntimeUi* ui, size_t section,
                                                          size_t n) {
    if (ui == nullptr || section >= ui->section_count) return nullptr;
    for (size_t i = 0; i < ui->desc.item_count; ++i) {
        const char* path = ui->desc.items[i].path != nullptr ? ui->desc.items[i].path : "";
        // The counter drops only on a matching path, because && skips the right side otherwise.
        // With n = 1 the first match is passed over and the second is returned.
        if (std::strcmp(path, ui->sections[section]) == 0 && n-- == 0) return &ui->desc.items[i];
    }
    return nullptr;
}

size_t recomp_runtime_ui_view_row_count(const RecompRuntimeUi* ui) {
    if (ui == nullptr) return 0;
    return ui->in_section ? page_rows(ui, 0, nullptr) : ui->section_count;
}

size_t recomp_runtime_ui_view_selected_row(const RecompRuntimeUi* ui) {
    if (ui == nullptr) return 0;
    return ui->in_section ? ui->row : ui->section;
}

int recomp_runtime_ui_view_row(const RecompRuntimeUi* ui, size_t index, RecompRuntimeUiRow* out) {
    // The range check covers both views, so the later lookups by index always find a row.
    if (ui == nullptr || out == nullptr || index >= recomp_runtime_ui_view_row_count(ui)) return 0;
    *out = RecompRuntimeUiRow{};
    out->enabled = 1;
    if (!ui->in_section) {
        copy_text(out->label, sizeof(out->label), ui->sections[index]);
        return 1;
    }
    PageRow row{};
    page_rows(ui, index, &row);
    out->item = row.item;
    if (row.item == nullptr) {
        copy_text(out->label, sizeof(out->label), row.name);
        return 1;
    }
    copy_text(out->label, sizeof(out->label), row.item->label != nullptr ? row.item->label : "");
    out->enabled = recomp_runtime_ui_item_enabled(ui, row.item);
    recomp_runtime_ui_item_value(ui, row.item, out->value, sizeof(out->value));
    return 1;
}

void recomp_runtime_ui_item_value(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item,
                                  char* buffer, size_t capacity) {
    // Makes the buffer an empty string first, so the early return still leaves readable text.
    copy_text(buffer, capacity, "");
    if (ui == nullptr || item == nullptr || buffer == nullptr || capacity == 0) return;
    if (item->kind == kRecompRuntimeUiAction) return copy_text(buffer, capacity, ">");
    if (item->kind == kRecompRuntimeUiText)
        return recomp_runtime_ui_current_text(ui, item, buffer, capacity);
    int32_t v = 0;
    if (recomp_runtime_ui_current_value(ui, item, &v) == 0) return copy_text(buffer, capacity, "?");
    if (item->kind == kRecompRuntimeUiToggle)
        return copy_text(buffer, capacity, v != 0 ? "On" : "Off");
    if (item->kind == kRecompRuntimeUiChoice && item->choices != nullptr) {
        const char* label = recomp_runtime_ui_choice_label(item, v);
        return copy_text(buffer, capacity, label != nullptr ? label : "?");
    }
    // Reached by ranges and by choices without labels, which show the plain number.
    std::snprintf(buffer, capacity, "%d", static_cast<int>(v));
}

const char* recomp_runtime_ui_choice_label(const RecompRuntimeUiItem* item, int32_t value) {
    if (item == nullptr || item->choices == nullptr) return nullptr;
    // A value below min has no label, even when a value table is present. With min 1, three labels
    // and no table, value 3 matches at i = 2.
    for (size_t i = 0; value >= item->min && i < item->choice_count; ++i) {
        const int64_t v =
            item->values != nullptr ? item->values[i] : int64_t{item->min} + int64_t(i);
        // A null entry gives "" so that a matched option can be told from no match, which is null.
        if (v == value) return item->choices[i] != nullptr ? item->choices[i] : "";
    }
    return nullptr;
}

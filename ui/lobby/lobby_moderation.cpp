/*
 * Holds the ignore and block list in one process-wide table and mirrors it in a text file. Loading
 * clears the table, fixes the file path and parses the file; it has to come first, because saving
 * is refused until then. Each change is made in memory and then written out as a whole file. The
 * queries scan the table from the start, so when a file lists an id twice the earlier entry
 * decides. There is no locking, so all calls must come from one thread.
 */
#include "lobby/lobby_moderation.h"

#include "config/config_atomic_write.h"
#include "lobby/lobby_text_lines.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Counts the terminator, so an id has at most 39 characters; the label size below works the same
// way.
constexpr size_t kIdBytes = 40;
constexpr size_t kLabelBytes = 64;
constexpr size_t kPathBytes = 1024;
constexpr size_t kLineMaxChars = 511;
constexpr const char* kFileName = "moderation.ini";
constexpr std::string_view kIgnoredSection = "ignored";
constexpr std::string_view kBlockedSection = "blocked";
constexpr std::string_view kLeadingBlank = " \t";
constexpr std::string_view kTrailingBlank = " \t\r\n";

constexpr const char* kFileHeader =
    "# Players you have chosen not to hear from, or not to meet.\n"
    "#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n"
    "#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n"
    "#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";

struct Entry {
    char id[kIdBytes];
    char label[kLabelBytes];
    int level;
};

// Only the first `count` entries are in use. `loaded` and a non-empty `path` are both needed
// before anything is written.
struct ModerationList {
    std::array<Entry, RECOMP_MODERATION_MAX_ENTRIES> entries;
    int count;
    bool loaded;
    std::string path; // empty when the folder's file path did not fit
};

ModerationList g_list{};

// `dst_size` must be at least 1: with 0 the subtraction would wrap and the cut would no longer
// limit the copy.
void copy_cut(char* dst, size_t dst_size, std::string_view text) {
    const size_t n = std::min(text.size(), dst_size - 1);
    if (n) std::memcpy(dst, text.data(), n); // an empty view may carry no pointer
    dst[n] = '\0';
}

std::string_view trim(std::string_view text) {
    const size_t first = text.find_first_not_of(kLeadingBlank);
    if (first == std::string_view::npos) return {};
    text.remove_prefix(first);
    // A lone "\r" gets past the first search, because carriage returns are not leading blanks;
    // this second search then finds nothing and the result is empty.
    const size_t last = text.find_last_not_of(kTrailingBlank);
    return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

// The pointer goes into the table itself; after a removal it may name another player's entry.
Entry* find(const char* id) {
    for (int i = 0; i < g_list.count; ++i)
        if (std::strcmp(g_list.entries[i].id, id) == 0) return &g_list.entries[i];
    return nullptr;
}

// Appends without looking for free space or duplicates; read_file checks the space before each
// line.
void parse_entry(std::string_view line, int level) {
    const size_t equals = line.find('=');
    // Without a "=" the whole line is the id and the label stays empty.
    const std::string_view id = trim(line.substr(0, equals));
    const std::string_view label =
        equals == std::string_view::npos ? std::string_view{} : trim(line.substr(equals + 1));
    // An id of 40 or more characters is dropped rather than cut, as a cut one would be a different
    // key.
    if (id.empty() || id.size() >= kIdBytes) return;
    Entry& entry = g_list.entries[static_cast<size_t>(g_list.count++)];
    entry = Entry{};
    copy_cut(entry.id, sizeof entry.id, id);
    copy_cut(entry.label, sizeof entry.label, label);
    entry.level = level;
}

// "[name]" exactly, in this letter case.
bool is_header(std::string_view line, std::string_view name) {
    return line.size() == name.size() + 2 && line.front() == '[' && line.back() == ']' &&
           line.substr(1, name.size()) == name;
}

void read_file(std::FILE* file) {
    std::string raw;
    int level = 0; // 0: outside a known section
    // The count is tested first, so reading stops at a full table and parse_entry cannot write
    // past its end.
    while (g_list.count < RECOMP_MODERATION_MAX_ENTRIES &&
           lobby_read_line(file, raw, kLineMaxChars)) {
        const std::string_view line = trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        // A header sets the level for the lines below it. An unknown one sets 0, so its entries
        // are skipped and the next save, which writes just the two known sections, leaves them
        // out.
        if (is_header(line, kIgnoredSection))
            level = RECOMP_MODERATION_IGNORED;
        else if (is_header(line, kBlockedSection))
            level = RECOMP_MODERATION_BLOCKED;
        else if (line[0] == '[')
            level = 0;
        else if (level != 0)
            parse_entry(line, level);
    }
}

void append_section(std::string& out, int level, std::string_view name) {
    bool first = true;
    for (int i = 0; i < g_list.count; ++i) {
        const Entry& entry = g_list.entries[static_cast<size_t>(i)];
        if (entry.level != level) continue;
        // The header waits for the first matching entry, so an empty section leaves no trace in
        // the file.
        if (first) out.append("\n[").append(name).append("]\n");
        first = false;
        out.append(entry.id).append(" = ").append(entry.label).append("\n");
    }
}

} // namespace

int recomp_moderation_load(const char* folder) {
    g_list = ModerationList{};
    // Set before the file is opened, so a first run without a file can still save.
    g_list.loaded = true;
    const std::string base = folder && *folder ? folder : ".";
    const std::string path = base + "/" + kFileName;
    if (path.size() >= kPathBytes) return 0;
    g_list.path = path;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        read_file(file);
        std::fclose(file);
    }
    return 0;
}

int recomp_moderation_save(void) {
    if (!g_list.loaded || g_list.path.empty()) return -1;
    std::string out = kFileHeader;
    append_section(out, RECOMP_MODERATION_IGNORED, kIgnoredSection);
    append_section(out, RECOMP_MODERATION_BLOCKED, kBlockedSection);
    return psx::atomic_write_file(g_list.path, out, nullptr) ? 0 : -1;
}

int recomp_moderation_level(const char* id) {
    if (!id || !*id) return 0;
    const Entry* entry = find(id);
    return entry ? entry->level : 0;
}

int recomp_moderation_is_ignored(const char* id) {
    return recomp_moderation_level(id) != 0;
}

int recomp_moderation_is_blocked(const char* id) {
    return recomp_moderation_level(id) == RECOMP_MODERATION_BLOCKED;
}

void recomp_moderation_set(const char* id, const char* label, int level) {
    if (!id || !*id) return;
    char key[kIdBytes];
    // Cut before the search, so that a long id is compared in the form in which it is stored.
    copy_cut(key, sizeof key, id);
    Entry* entry = find(key);
    if (level == 0) {
        if (!entry) return;
        *entry = g_list.entries[static_cast<size_t>(--g_list.count)];
        // The last entry has just filled the gap: removing A from A, B, C leaves C, B. A caller
        // walking by index must look at the same index again after a removal.
        g_list.entries[static_cast<size_t>(g_list.count)] = Entry{};
        recomp_moderation_save();
        return;
    }
    if (!entry) {
        // A full table refuses new ids only; listed ones can still change level or label.
        if (g_list.count >= RECOMP_MODERATION_MAX_ENTRIES) return;
        entry = &g_list.entries[static_cast<size_t>(g_list.count++)];
        *entry = Entry{};
        std::memcpy(entry->id, key, sizeof key);
    }
    if (label && *label) copy_cut(entry->label, sizeof entry->label, label);
    entry->level = level;
    recomp_moderation_save();
}

int recomp_moderation_count(void) {
    return g_list.count;
}

int recomp_moderation_get(int index, char* id_buf, size_t id_size, char* label_buf,
                          size_t label_size, int* level) {
    if (index < 0 || index >= g_list.count) return 0;
    const Entry& entry = g_list.entries[static_cast<size_t>(index)];
    if (id_buf && id_size) copy_cut(id_buf, id_size, entry.id);
    if (label_buf && label_size) copy_cut(label_buf, label_size, entry.label);
    if (level) *level = entry.level;
    return 1;
}

size_t recomp_moderation_blocked_list(char* buf, size_t buf_len) {
    if (buf && buf_len) buf[0] = '\0';
    size_t needed = 0;  // the whole list
    size_t written = 0; // the text in buf
    bool writing = buf && buf_len;
    for (int i = 0; i < g_list.count; ++i) {
        const Entry& entry = g_list.entries[static_cast<size_t>(i)];
        if (entry.level != RECOMP_MODERATION_BLOCKED) continue;
        const size_t id_len = std::strlen(entry.id);
        // Keeps counting after the buffer is full, so a result of `buf_len` or more tells the
        // caller that the list was cut.
        needed += (needed ? 1 : 0) + id_len;
        if (!writing) continue;
        const size_t separator = written ? 1 : 0;
        // With ids "ab", "cd", "e" and 5 bytes, "cd" would need 6, so writing ends at "ab" and the
        // result is 7. "e" would fit but is left out, so the text is always an unbroken start of
        // the list.
        if (written + separator + id_len + 1 > buf_len) {
            writing = false;
            continue;
        }
        if (separator) buf[written++] = ';';
        // Copies the terminator too, so the text is complete after each id; the next separator
        // overwrites it.
        std::memcpy(buf + written, entry.id, id_len + 1);
        written += id_len;
    }
    return needed;
}

void recomp_moderation_forget(void) {
    g_list = ModerationList{};
}

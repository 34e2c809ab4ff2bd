// The player's list of other lobby players they ignore (chat hidden) or block (hidden everywhere,
// and the matchmaker is asked not to pair them), keyed by the lobby server's opaque account id;
// the name beside an id is only a label and is never matched on. Kept in "moderation.ini" in the
// folder given to the load, rewritten whole on every change. One list per process; every call
// comes from the launcher's UI thread.
#pragma once

#include <cstddef>

inline constexpr int RECOMP_MODERATION_IGNORED = 1;
inline constexpr int RECOMP_MODERATION_BLOCKED = 2;
inline constexpr int RECOMP_MODERATION_MAX_ENTRIES = 512;

extern "C" {

// Empties the list, marks it loaded and reads "<folder>/moderation.ini" ("." for a null or empty
// folder) when it exists. A folder whose file path does not fit 1,024 bytes leaves the list empty
// and every later save refused. Always 0.
int recomp_moderation_load(const char* folder);

// Writes the whole file, replacing it through a temporary file so a failed write keeps the old
// one. 0, or -1 when the list was never loaded or the file cannot be written.
int recomp_moderation_save(void);

// 0 not listed (also for a null or empty id), 1 ignored, 2 blocked; the first entry with the id.
int recomp_moderation_level(const char* id);
// 1 when the id is listed at any level (a blocked player is ignored too).
int recomp_moderation_is_ignored(const char* id);
int recomp_moderation_is_blocked(const char* id);

// Level 1 or 2 adds the id (id cut to 39 characters; silently refused when 512 entries are held)
// or changes its level; a non-empty label replaces the stored one (cut to 63 characters). Level
// 0 removes it, moving the last entry into its place. Saves after every change.
void recomp_moderation_set(const char* id, const char* label, int level);

int recomp_moderation_count(void);

// 0 for an index outside 0..count-1; else copies id and label (each cut to its buffer and
// terminated; a null buffer or zero size is skipped), stores the level when asked, returns 1.
int recomp_moderation_get(int index, char* id_buf, size_t id_size, char* label_buf,
                          size_t label_size, int* level);

// The blocked ids joined with ';' in table order. Answers the length of the whole list; with a
// buffer, writes the ids that fit with their separators and a NUL, stopping at the first that
// does not.
size_t recomp_moderation_blocked_list(char* buf, size_t buf_len);

// Back to the state before the first load (empty, unloaded); for tests in one process.
void recomp_moderation_forget(void);
}

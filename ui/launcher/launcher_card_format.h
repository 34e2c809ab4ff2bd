// New, empty memory-card files for the launcher's "New" card action.
#pragma once

// Creates a formatted 128 KiB card at `path`, which must not exist yet. 0 when the whole card was
// written; -1 for a null or empty path or any failure (an existing file included, which is left
// untouched; a failed write leaves nothing behind).
int recompui_memcard_format_file(const char* path);

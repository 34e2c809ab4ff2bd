// Thread names and priorities. Both are best effort: a name that cannot be set or a priority the
// system refuses to an unprivileged user leaves the thread running as it was.
#pragma once

// Names the calling thread (shown by debuggers and top). Linux keeps at most 15 bytes; a longer
// name is cut to its first 15 bytes. False when the system refused.
bool platform_thread_set_name(const char* name);

enum class PlatformThreadPriority { Lowest, BelowNormal, Normal, AboveNormal, Highest };

// Sets the calling thread's scheduling priority through its nice value. Raising it needs a
// privilege most users lack; then nothing changes and false is returned, which callers ignore.
bool platform_thread_set_priority(PlatformThreadPriority priority);

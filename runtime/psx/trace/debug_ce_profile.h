// The compiled-entry profile: no compiled entry is profiled in this system, so the profile is the
// fixed empty object (no current frame, no trip, no frames).
#pragma once

// Writes the profile as one JSON object into `buffer` and returns its length, or 0 when it does
// not fit. Allocates nothing and uses no stdio: the crash report calls it in signal context.
int ce_profile_json(char* buffer, int size);

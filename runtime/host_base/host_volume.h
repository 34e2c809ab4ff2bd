// The host volume in percent (0..100, 100 at start) that scales the sound output. The audio pump
// reads it on the main thread; the volume hotkeys, start-up and the in-game menu change it.
#pragma once

int host_volume_get();
// Clamped to 0..100.
void host_volume_set(int pct);
// Adds `delta`, clamps to 0..100, shows the volume bar for 2000 ms and returns the new volume.
int host_volume_adjust(int delta);

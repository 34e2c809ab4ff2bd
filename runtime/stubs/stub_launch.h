// Stand-in declarations of start-up and session launch's remaining parts (the launcher
// window and its hand-off) until they land.
#pragma once

// No launcher window can be shown here: 2.
int launcher_handoff_run();
// A problem for the player: reported as start-up reports its warnings.
void launcher_warning(const char* title, const char* text);

// modrt's probes of hook dispatch, live options, commands and mod snapshots.
#pragma once

bool modrt_hook_plugins_registered();
// After the session start: the hook counters and one call of every hook kind.
int modrt_hooks();
// argv[i..]: PACKAGE FEATURE OPTION VALUE...
int modrt_live(int argc, char** argv, int i);
// argv[i..]: NAME [ARGS]
int modrt_cmd(int argc, char** argv, int i);
int modrt_snapshot();

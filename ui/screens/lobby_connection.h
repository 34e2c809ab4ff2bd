// The lobby's connection state as the online and lobby pages keep it: the back end's last error
// turned into the status line or the dialog it concerns.
#pragma once

struct LauncherModel;
struct RecompLauncherCNetplayCallbacks;

// Reads the back end's last error (nothing happens for an empty or absent code), shows its
// message where it belongs and asks the back end to clear the error. Called every frame on the
// online and lobby pages.
void np_ingest_last_error(LauncherModel* model, const RecompLauncherCNetplayCallbacks* callbacks);

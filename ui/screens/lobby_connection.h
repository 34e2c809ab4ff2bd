// The lobby's connection state as the online and lobby pages keep it: the back end's last error
// turned into the status line or the dialog it concerns.
#pragma once

struct LauncherModel;
struct LobbyListEntry;
struct RecompLauncherCNetplayCallbacks;

// Reads the back end's last error (nothing happens for an empty or absent code), shows its
// message where it belongs and asks the back end to clear the error. Called every frame on the
// online and lobby pages.
void np_ingest_last_error(LauncherModel* model, const RecompLauncherCNetplayCallbacks* callbacks);

// The actions behind the netplay screens; each does nothing without the back end.
// Lists this computer's addresses (at most 8, each once) and picks the host address: the preferred
// one when listed, else the first; "Unavailable" when there is none.
void np_refresh_host_ip(LauncherModel* model);
// Asks for a fresh lobby list: LAN browsing sets the list mode first, online browsing sends the
// name and connects when needed. The selection is cleared.
void np_refresh_lobby_list(LauncherModel* model);
// The online half of the listing: name, connect, refresh; keeps the selection.
void np_connect_and_list(LauncherModel* model);
// Joins the selected lobby without a password, or opens the password prompt when it needs one.
void np_join_selected(LauncherModel* model);
// After a successful join of `entry`: the LAN-room flag, the room address and the room size.
void np_joined(LauncherModel* model, const LobbyListEntry& entry);
// Joins the automatch queue `queue_id` ("" for the only one); a failure goes to the status line.
void np_join_queue(LauncherModel* model, const char* queue_id);
// The lobby browser's "Host Lobby": checks the disc and the player name, prepares the connection
// and opens the "Host Lobby" dialog with the default lobby name.
void footer_host_lobby(LauncherModel* model);
// The automatch control: leaves the queue while queued, else opens the queue picker when there
// are several queues, else joins the only one.
void footer_join_queue(LauncherModel* model);
// Takes the settled launch record and closes the launcher with PLAY, or tells why it cannot.
void np_try_launch(LauncherModel* model);
// Writes the lobby URL, the preferred address and the port text to the network settings file
// under the working folder; a failure is not reported.
void np_save_network_settings(const LauncherModel* model);
// Reads the network settings file under the working folder into the model's edit fields; false
// when there is no file to read.
bool np_load_network_settings(LauncherModel* model);

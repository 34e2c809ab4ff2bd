// Disc tray, loading and quit commands: quit.
#include "debug/debug_commands.h"
#include "debug/debug_requests.h"
#include "debug/debug_server.h"

#include "config/startup_exit.h"

// The reply reaches the client first; then the process ends as a window close does.
void debug_cmd_quit(int id, const char*) {
    send_ok(id);
    debug_server_finish_request_now();
    exit_row_tcp_quit();
}

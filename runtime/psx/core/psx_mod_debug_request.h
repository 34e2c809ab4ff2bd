// The mod runtime's half of the local debug server: whether the server runs for a session (the
// "psx.debug-server" plugin asks for it; PSX_DEBUG_SERVER overrides either way), and the bulk RAM
// write behind the debug command `write_bulk`.
#pragma once

// Stores the plugin's request (0 or 1) and returns it.
int debug_server_request(int on);
// PSX_DEBUG_SERVER exactly "1" gives 1, exactly "0" gives 0; otherwise the stored request.
int debug_server_requested();
// Starts or stops the server on that rule: exactly "0" stops it, exactly "1" or a request starts
// it on `port` (0 keeps the server's current port), anything else stops it.
void debug_server_apply_request(unsigned short port);

// Writes the request line's "hex" bytes (1 to 1,024) at its "addr" in main RAM. Null on success,
// else one of the error texts; nothing is written unless every check passed.
const char* debug_bulk_write(const char* request);

/*
 * Hands out one process-wide record, zeroed at creation and never null.
 */
#include "mod_runtime/mod_lobby_caps.h"

PsxLobbyMatchCaps* psx_lobby_match_caps() {
    static PsxLobbyMatchCaps caps{};
    return &caps;
}

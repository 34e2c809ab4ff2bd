/*
 * Gives the session's shared globals their single definition and starting values.
 */
#include "host_base/host_session.h"

#include "host_base/host_player.h"

uint64_t s_frame_count = 0;

HostSession g_host_session{};
PlayerInput g_players[kPlayerCount];

SessionSettings g_session_settings{};

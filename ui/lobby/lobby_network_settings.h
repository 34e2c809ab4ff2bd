// The netplay network settings file "saves/netplay/network settings" under the working folder:
// the lobby server address, the preferred local address and the port text of a hosted lobby, one
// "key=value" line each.
#pragma once

#include <filesystem>
#include <string>

inline constexpr const char* LOBBY_NETWORK_SETTINGS_PATH = "saves/netplay/network settings";

struct LobbyNetworkSettings {
    std::string lobby_url;      // at most 255 characters
    std::string preferred_ip;   // at most 63
    std::string preferred_port; // at most 15
};

// Reads the file under `base`. Lines are read up to 319 characters (the rest of a longer line is
// skipped), line ends cut and split at the first '='; a known key with a non-empty value replaces
// its field (cut to the field's length), anything else is ignored. False when the file cannot be
// opened; `settings` is then unchanged.
bool lobby_network_settings_read(const std::filesystem::path& base, LobbyNetworkSettings& settings);

// Creates the folders and replaces the file with the three lines "lobby_url=", "preferred_ip="
// and "preferred_port=", in this order. A failed write keeps the old file whole; false then, and
// the launcher reports nothing.
bool lobby_network_settings_write(const std::filesystem::path& base,
                                  const LobbyNetworkSettings& settings);

/*
 * Reads and writes three connection settings as "key=value" lines. One table ties each key to its
 * field and length limit, and both directions walk it, so a key added there is read and written
 * alike. Reading changes just the fields the file gives a value for, so callers fill in their
 * defaults first.
 */
#include "lobby/lobby_network_settings.h"

#include "config/config_atomic_write.h"
#include "lobby/lobby_text_lines.h"

#include <cstdio>
#include <string_view>
#include <system_error>

namespace {

constexpr size_t kLineMaxChars = 319;
constexpr size_t kUrlMaxChars = 255;
constexpr size_t kIpMaxChars = 63;
constexpr size_t kPortMaxChars = 15;

struct Key {
    std::string_view name;
    std::string LobbyNetworkSettings::*field;
    size_t max_chars;
};

constexpr Key kKeys[] = {
    {"lobby_url", &LobbyNetworkSettings::lobby_url, kUrlMaxChars},
    {"preferred_ip", &LobbyNetworkSettings::preferred_ip, kIpMaxChars},
    {"preferred_port", &LobbyNetworkSettings::preferred_port, kPortMaxChars},
};

void read_line(std::string_view line, LobbyNetworkSettings& settings) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    // Splitting at the first "=" lets a value contain more of them. Blanks are not trimmed, so
    // "lobby_url =x" matches no key.
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) return;
    const std::string_view name = line.substr(0, equals);
    const std::string_view value = line.substr(equals + 1);
    // A field saved empty therefore does not clear the caller's value when read back.
    if (value.empty()) return;
    for (const Key& key : kKeys)
        if (name == key.name) settings.*key.field = std::string(value.substr(0, key.max_chars));
}

} // namespace

bool lobby_network_settings_read(const std::filesystem::path& base,
                                 LobbyNetworkSettings& settings) {
    std::FILE* file = std::fopen((base / LOBBY_NETWORK_SETTINGS_PATH).c_str(), "rb");
    if (!file) return false;
    std::string line;
    while (lobby_read_line(file, line, kLineMaxChars))
        read_line(line, settings);
    std::fclose(file);
    return true;
}

bool lobby_network_settings_write(const std::filesystem::path& base,
                                  const LobbyNetworkSettings& settings) {
    const std::filesystem::path path = base / LOBBY_NETWORK_SETTINGS_PATH;
    std::error_code error;
    // The error is not examined; the write below decides the result.
    std::filesystem::create_directories(path.parent_path(), error);
    std::string text;
    for (const Key& key : kKeys)
        text.append(key.name).append("=").append(settings.*key.field).append("\n");
    return psx::atomic_write_file(path, text, nullptr);
}

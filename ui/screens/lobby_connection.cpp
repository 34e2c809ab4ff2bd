#include "screens/lobby_connection.h"

#include "launcher/launcher_labels.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_netplay_callbacks.h"
#include "lobby/lobby_errors.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Error codes are short words; a longer text from the back end is read no further than this.
constexpr size_t kErrorCodeMaxChars = 255;

template <size_t N> void set_text(char (&field)[N], const std::string& text) {
    std::snprintf(field, N, "%s", text.c_str());
}

} // namespace

void np_ingest_last_error(LauncherModel* m, const RecompLauncherCNetplayCallbacks* net) {
    if (!m || !net || !net->last_error) return;
    void* data = net->back_end_data;
    const char* raw = net->last_error(data);
    if (!raw || !raw[0]) return;
    const std::string code(raw, strnlen(raw, kErrorCodeMaxChars));
    const char* matchmaking = net->matchmaking_message ? net->matchmaking_message(data) : nullptr;
    const LobbyErrorMessage message = lobby_error_message(code, matchmaking);
    switch (message.target) {
    case LobbyErrorTarget::Status:
        set_text(m->netplay_status, message.text);
        break;
    case LobbyErrorTarget::PlayerName:
        // The rejected name is dropped everywhere it is kept, so it is not sent again at PLAY.
        set_text(m->player_name_error, message.text);
        m->nickname_display[0] = '\0';
        m->settings.nickname[0] = '\0';
        m->player_name_open = 1;
        break;
    case LobbyErrorTarget::LobbyName:
        set_text(m->host_error, message.text);
        m->host_dialog_open = 1;
        break;
    case LobbyErrorTarget::Relay: {
        const int32_t has_peer = net->relay_has_peer ? net->relay_has_peer(data) : 0;
        const char* text = launcher_model_relay_error_text(code.c_str(), has_peer);
        // The status line's size cuts the longer relay texts.
        set_text(m->netplay_status, text ? text : "");
        break;
    }
    }
    if (net->clear_error) net->clear_error(data);
}

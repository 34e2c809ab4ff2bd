// The controller in the first socket: a digital pad, an analog pad with DualShock configuration
// commands and two motors, a JogCon or a NeGcon. The host writes its input every frame and reads
// back the motor commands; the second socket never has a pad.
#pragma once

#include <cstdint>

// Press bookkeeping between host samples, so presses shorter than a frame are still seen.
struct PSXResolvedDigitalPad {
    uint32_t held_mask; // inverted button word: bit n set = button n held
    uint32_t generation;
    uint32_t press_count[16];
};

constexpr uint8_t PAD_MODE_DIGITAL = 0;
constexpr uint8_t PAD_MODE_ANALOG = 1;
constexpr uint8_t PAD_MODE_JOGCON = 2;
constexpr uint8_t PAD_MODE_NEGCON = 3;

void sio_set_pad_state_slot(int socket, uint16_t buttons);
void sio_set_pad_state(uint16_t buttons);
void sio_set_pad_sticks(int socket, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_set_pad_negcon(int socket, uint8_t a, uint8_t b, uint8_t c);
void sio_set_pad_analog(int socket, int analog, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_set_pad_type(int socket, int type, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_request_pad_type(int socket, int type);
int sio_toggle_pad_mode(int socket);
void sio_set_pad_connected(int socket, int connected);
void sio_connect_pad(int socket);
void sio_set_pad_config_capable(int socket, int capable);
void sio_reset_dualshock(int socket);
void sio_netplay_canonicalize_session_pads();
void sio_set_legacy_cfg(int flag);
void sio_set_multitap_analog(int flag);
void sio_set_multitap(int flag);
void sio_set_multitap_port(int port);

uint16_t sio_get_pad_buttons();
uint16_t sio_get_pad_buttons_slot(int socket);
void sio_get_pad_sticks(int socket, uint8_t out[4]);
void sio_get_pad_negcon(int socket, uint8_t out[3]);
int sio_get_pad_connected(int socket);
int sio_get_pad_analog(int socket);
int sio_get_pad_config_mode(int socket);
int sio_get_pad_mode_locked(int socket);
void sio_get_pad_rumble(int socket, uint8_t* small, uint8_t* large);
void sio_get_pad_jogcon_motor(int socket, uint8_t* command, uint8_t* strength);
int sio_get_resolved_digital_pad(int socket, PSXResolvedDigitalPad* out);
int sio_get_legacy_cfg();
int sio_get_multitap_analog();
int sio_get_multitap();
int sio_get_multitap_port();
int sio_pad_on_multitap();

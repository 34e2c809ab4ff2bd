// One controller frame as every delivery to the SIO pad carries it: the host's sampled input,
// a mod source's state or a replayed frame. Only the first port is modelled; other ports and
// null frames change nothing.
#pragma once

#include <cstdint>

struct PsxNetPad {
    uint16_t buttons; // active low; 0xFFFF is nothing pressed
    uint8_t lx;       // stick bytes: 0x80 centre; for a NeGcon lx is the twist and
    uint8_t ly;       // ly, rx, ry the analog L, I and II buttons
    uint8_t rx;
    uint8_t ry;
    uint8_t type;    // 0 digital, 1 analog, 2 JogCon, 3 NeGcon; other values read as 0
    uint8_t present; // 1 when captured from this host or filled by a producer
};
static_assert(sizeof(PsxNetPad) == 8);

inline constexpr uint8_t kPadTypeDigital = 0;
inline constexpr uint8_t kPadTypeAnalog = 1;
inline constexpr uint8_t kPadTypeJogcon = 2;
inline constexpr uint8_t kPadTypeNegcon = 3;
inline constexpr uint8_t kStickCentre = 0x80;
inline constexpr uint16_t kPadReleasedWord = 0xFFFF;

// Writes the frame's buttons and sticks (NeGcon values for a NeGcon frame) without touching the
// pad's type.
void psx_pad_update_input(int port, const PsxNetPad* pad);
// As psx_pad_update_input, then asks the pad to become the frame's type.
void psx_pad_apply_to_sio(int port, const PsxNetPad* pad);
// Rewrites a frame in place into its canonical form (null is ignored): present set, an unknown
// type becomes a digital pad, a digital pad's sticks are centred, and an analog stick byte within
// 23 of the centre snaps to it (a NeGcon keeps its three analog buttons as they are).
void psx_netplay_normalize_pad(PsxNetPad* pad);
// Returns the SIO pad to the canonical netplay starting state: a connected digital pad with
// buttons released and sticks centred.
void psx_netplay_release_pads();

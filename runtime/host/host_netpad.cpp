/*
 * Feeds netplay pad records into the emulated SIO's slot 0; other ports and null records are
 * ignored. Normalising brings a record to one canonical form, while applying sets the slot's state
 * before requesting its pad type.
 */
#include "host_base/host_netpad.h"

#include "psx/sio/sio_pad.h"

namespace {

// Stick bytes this close to the centre (inclusive) are read as centred.
constexpr int kStickDeadZone = 23;

void snap_centre(uint8_t& v) {
    // With a dead zone of 23, an offset of 23 is centred and 24 is kept.
    if (v >= kStickCentre - kStickDeadZone && v <= kStickCentre + kStickDeadZone) v = kStickCentre;
}

} // namespace

void psx_pad_update_input(int port, const PsxNetPad* pad) {
    if (port != 0 || pad == nullptr) return;
    sio_set_pad_state_slot(0, pad->buttons);
    if (pad->type == kPadTypeNegcon) {
        // A neGcon uses lx as its only stick axis; the other three bytes go to its own inputs
        // below.
        sio_set_pad_sticks(0, pad->lx, kStickCentre, kStickCentre, kStickCentre);
        sio_set_pad_negcon(0, pad->rx, pad->ry, pad->ly);
    } else {
        sio_set_pad_sticks(0, pad->lx, pad->ly, pad->rx, pad->ry);
        // Clears values left by an earlier neGcon.
        sio_set_pad_negcon(0, 0, 0, 0);
    }
}

void psx_pad_apply_to_sio(int port, const PsxNetPad* pad) {
    if (port != 0 || pad == nullptr) return;
    // Tap seats without the multitap's analog option stay plain digital pads.
    if (sio_pad_on_multitap() && !sio_get_multitap_analog()) sio_set_pad_config_capable(0, 0);
    psx_pad_update_input(0, pad);
    sio_request_pad_type(0, pad->type > kPadTypeNegcon ? kPadTypeDigital : pad->type);
}

void psx_netplay_normalize_pad(PsxNetPad* pad) {
    if (pad == nullptr) return;
    pad->present = 1;
    if (pad->type > kPadTypeNegcon) pad->type = kPadTypeDigital;
    if (pad->type == kPadTypeDigital) {
        // Digital pads ignore sticks, so stray bytes must not make equal inputs differ.
        pad->lx = pad->ly = pad->rx = pad->ry = kStickCentre;
        return;
    }
    snap_centre(pad->lx);
    if (pad->type == kPadTypeNegcon) return;
    snap_centre(pad->ly);
    snap_centre(pad->rx);
    snap_centre(pad->ry);
}

void psx_netplay_release_pads() {
    sio_netplay_canonicalize_session_pads();
}

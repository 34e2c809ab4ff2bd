#include "host/host_netpad.h"

#include "psx/sio/sio_pad.h"

void psx_pad_update_input(int port, const PsxNetPad* pad) {
    if (port != 0 || pad == nullptr) return;
    sio_set_pad_state_slot(0, pad->buttons);
    if (pad->type == kPadTypeNegcon) {
        sio_set_pad_sticks(0, pad->lx, kStickCentre, kStickCentre, kStickCentre);
        sio_set_pad_negcon(0, pad->rx, pad->ry, pad->ly);
    } else {
        sio_set_pad_sticks(0, pad->lx, pad->ly, pad->rx, pad->ry);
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

/*
 * Clocks bytes through the SIO port one at a time, with s_ctrl carrying the control word that
 * select chose into xfer, so select has to come before the first xfer and deselect after the last.
 */
#include "sio_test_support.h"

#include "psx/sio/sio_port.h"

namespace sio_test {

namespace {
uint16_t s_ctrl = 0;
}

void select(int socket) {
    // Socket 0 gives 0x1003; any non-zero socket adds 0x2000, giving 0x3003.
    s_ctrl = static_cast<uint16_t>(0x1003 | (socket ? 0x2000 : 0));
    sio_write(CTRL, s_ctrl);
}

void deselect() {
    s_ctrl = 0;
    sio_write(CTRL, 0);
}

Reply xfer(uint8_t byte) {
    sio_write(CTRL, s_ctrl | 0x10); // acknowledge the previous byte's pulse
    sio_write(DATA, byte);
    sio_advance(1088 + 170);
    bool ack = (sio_peek_stat() & 0x80) != 0;
    uint8_t rx = static_cast<uint8_t>(sio_read(DATA));
    return {rx, ack};
}

std::vector<Reply> transfer(int socket, const std::vector<uint8_t>& bytes) {
    select(socket);
    std::vector<Reply> out;
    for (uint8_t b : bytes)
        out.push_back(xfer(b));
    deselect();
    return out;
}

std::vector<uint8_t> rx_of(const std::vector<Reply>& replies) {
    std::vector<uint8_t> out;
    for (const Reply& r : replies)
        out.push_back(r.rx);
    return out;
}

} // namespace sio_test

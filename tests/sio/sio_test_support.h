// Drives the SIO port the way a guest driver does: select, one byte at a time with the
// acknowledge interrupt enabled, each byte given its full wire and acknowledge time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sio_test {

constexpr uint32_t DATA = 0x1F801040;
constexpr uint32_t STAT = 0x1F801044;
constexpr uint32_t MODE = 0x1F801048;
constexpr uint32_t CTRL = 0x1F80104A;
constexpr uint32_t BAUD = 0x1F80104E;

struct Reply {
    uint8_t rx;
    bool ack;
};

void select(int socket);
void deselect();
Reply xfer(uint8_t byte);
// Sends `bytes` in one select period on `socket`; returns every reply.
std::vector<Reply> transfer(int socket, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> rx_of(const std::vector<Reply>& replies);

} // namespace sio_test

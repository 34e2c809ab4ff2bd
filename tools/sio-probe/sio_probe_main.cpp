// sio-probe: drives the SIO0 port from a script, one command per line ("#" starts a comment):
//   ctrl HEX        write CTRL            tx HEX       write TX data
//   mode HEX        write MODE            baud HEX     write BAUD
//   pad SOCKET      connect a pad         buttons HEX  set the pad's buttons (active low)
//   cards DIR       load or create the memory cards of DIR
//   advance N       let N guest cycles pass (decimal)
//   rx              read RX data          stat         read STAT
//   summary FILE    a card file's summary: valid, blocks in use and which
// Every read prints its value with the current cycle; every interrupt 7 the port raises while
// cycles pass is printed with the cycle it fired at.
#include "psx/sio/memcard_store.h"
#include "psx/sio/sio_pad.h"
#include "psx/sio/sio_port.h"
#include "psx_cycles.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr uint32_t DATA = 0x1F801040;
constexpr uint32_t STAT = 0x1F801044;
constexpr uint32_t MODE = 0x1F801048;
constexpr uint32_t CTRL = 0x1F80104A;
constexpr uint32_t BAUD = 0x1F80104E;

bool parse_num(const std::string& text, int base, uint64_t limit, uint64_t& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, base);
    if (end == nullptr || *end != '\0' || v > limit) return false;
    out = v;
    return true;
}

// Lets cycles pass event by event, so each interrupt is stamped with its own cycle.
void advance(uint64_t cycles) {
    while (cycles > 0) {
        uint64_t step = sio_cycles_to_irq(0xFF);
        if (step == 0 || step > cycles) step = cycles;
        if (step > 0x7FFFFFFF) step = 0x7FFFFFFF;
        uint32_t before = sio_get_irq_ring(nullptr, nullptr);
        psx_cycle_count += step;
        sio_advance(static_cast<int32_t>(step));
        for (uint32_t n = sio_get_irq_ring(nullptr, nullptr); before < n; ++before)
            std::printf("cycle=%llu irq7\n", static_cast<unsigned long long>(psx_cycle_count));
        cycles -= step;
    }
}

bool run_line(const std::string& cmd, const std::string& arg, int line_no) {
    uint64_t v = 0;
    auto need = [&](int base, uint64_t limit) {
        if (parse_num(arg, base, limit, v)) return true;
        std::fprintf(stderr, "sio-probe: line %d: bad argument for %s: '%s'\n", line_no,
                     cmd.c_str(), arg.c_str());
        return false;
    };
    unsigned long long now = psx_cycle_count;
    if (cmd == "ctrl" || cmd == "tx" || cmd == "mode" || cmd == "baud") {
        if (!need(16, 0xFFFF)) return false;
        uint32_t reg = cmd == "ctrl" ? CTRL : cmd == "tx" ? DATA : cmd == "mode" ? MODE : BAUD;
        sio_write(reg, static_cast<uint32_t>(v));
    } else if (cmd == "pad") {
        if (!need(10, 1)) return false;
        sio_connect_pad(static_cast<int>(v));
    } else if (cmd == "buttons") {
        if (!need(16, 0xFFFF)) return false;
        sio_set_pad_state(static_cast<uint16_t>(v));
    } else if (cmd == "cards") {
        if (arg.empty()) return need(10, 0);
        memcard_init(arg.c_str());
    } else if (cmd == "advance") {
        if (!need(10, UINT64_MAX)) return false;
        advance(v);
    } else if (cmd == "rx") {
        std::printf("cycle=%llu rx=%02X\n", now, sio_read(DATA));
    } else if (cmd == "stat") {
        std::printf("cycle=%llu stat=%04X\n", now, sio_read(STAT));
    } else if (cmd == "summary") {
        MemcardSummary s;
        memcard_summary_path(arg.c_str(), &s);
        std::printf("summary valid=%d used=%d blocks=", s.valid, s.used_blocks);
        for (uint32_t b = 0; b < MEMCARD_BLOCKS; ++b)
            std::printf("%d", s.in_use[b]);
        std::printf("\n");
    } else {
        std::fprintf(stderr, "sio-probe: line %d: unknown command '%s'\n", line_no, cmd.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sio-probe SCRIPT\n");
        return 2;
    }
    std::ifstream script(argv[1]);
    if (!script) {
        std::fprintf(stderr, "sio-probe: cannot open %s\n", argv[1]);
        return 1;
    }
    // Line-buffered so that results and messages keep their order in a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    sio_init();
    std::string line;
    int line_no = 0;
    while (std::getline(script, line)) {
        ++line_no;
        std::istringstream words(line.substr(0, line.find('#')));
        std::string cmd, arg;
        if (!(words >> cmd)) continue;
        words >> arg;
        if (!run_line(cmd, arg, line_no)) return 1;
    }
    return 0;
}

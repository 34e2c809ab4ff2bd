// Drives the CD-ROM drive the way the guest and the device service do: register reads and
// writes, and guest time moved forward event by event, noting every interrupt the drive raises
// to the interrupt controller with its cycle. Also runs the line scripts of cdrom-script.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CdromRaise {
    uint64_t cycle;
    int irq; // the drive's interrupt number (1..5)
};

class CdromHarness {
  public:
    // Resets guest time to 0 and initialises the drive with `image` (empty: no disc).
    explicit CdromHarness(const std::string& image);

    void write(uint32_t reg, uint8_t value);
    uint8_t read(uint32_t reg);
    void command(uint8_t cmd, const std::vector<uint8_t>& params = {});
    void ack(uint8_t mask = 0x1F);
    std::vector<uint8_t> response();
    uint8_t irq_flag();
    // The flag register once a posted interrupt shows in it: guest time moves on until it does,
    // for at most the drive's presentation delay (0 when nothing shows by then).
    uint8_t wait_irq();
    // Moves guest time forward by `cycles`, stopping at each of the drive's deadlines.
    void advance(uint64_t cycles);
    // Advances until the next raise (true) or until `limit` cycles have passed (false).
    bool advance_until_raise(uint64_t limit);

    uint64_t now() const;
    const std::vector<CdromRaise>& raises() const { return raises_; }

  private:
    void collect();
    uint64_t trace_seen_ = 0;
    std::vector<CdromRaise> raises_;
};

// Runs `script` (one command per line) against `image`, appending output lines to `out`.
// Returns false with a message in `error` on a malformed line.
bool cdrom_run_script(const std::string& image, const std::string& script, std::string& out,
                      std::string& error);

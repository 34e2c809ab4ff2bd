/*
 * Drives the emulated CD-ROM drive through its four byte registers and runs text scripts on top of
 * that. Register accesses and time steps lead to a pass over the drive's trace ring, which turns
 * new 'F' records into raises stamped with the current guest cycle. Time moves in steps no longer
 * than the drive's nearest deadline, which keeps that stamp close to the event. The cycle counter
 * is process-wide and a new harness sets it back to 0, so two harnesses cannot run side by side.
 */
#include "cdrom_script.h"

#include "psx/cdrom/cdrom.h"
#include "psx/cdrom/cdrom_debug.h"
#include "psx_cycles.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

CdromHarness::CdromHarness(const std::string& image) {
    psx_cycle_count = 0;
    cdrom_init(image.empty() ? nullptr : image.c_str());
    // Records already in the trace count as seen, so nothing logged up to the end of
    // initialisation becomes a raise.
    trace_seen_ = cdrom_debug_get_trace(nullptr);
}

uint64_t CdromHarness::now() const {
    return psx_cycle_count;
}

void CdromHarness::collect() {
    const CdromTraceRecord* ring = nullptr;
    const uint64_t total = cdrom_debug_get_trace(&ring);
    // Records overwritten since the last pass are skipped: with a ring of 8, 20 records in total
    // and 5 seen, reading resumes at 12.
    if (total - trace_seen_ > kCdromTraceEntries) trace_seen_ = total - kCdromTraceEntries;
    for (; trace_seen_ < total; ++trace_seen_) {
        const CdromTraceRecord& r = ring[trace_seen_ % kCdromTraceEntries];
        // The sequence check drops a slot that does not hold the record expected there. The cycle
        // stored is the one at collection, so collecting late would give a late stamp.
        if (r.seq == trace_seen_ && r.kind == 'F')
            raises_.push_back({psx_cycle_count, static_cast<int>(r.val)});
    }
}

void CdromHarness::write(uint32_t reg, uint8_t value) {
    cdrom_write(0x1F801800 + (reg & 3), value);
    collect();
}

uint8_t CdromHarness::read(uint32_t reg) {
    const uint8_t v = static_cast<uint8_t>(cdrom_read(0x1F801800 + (reg & 3)));
    collect();
    return v;
}

void CdromHarness::command(uint8_t cmd, const std::vector<uint8_t>& params) {
    // Index 0 makes register 2 the parameter port and register 1 the command port. Parameters go
    // in first because the command byte starts the command.
    write(0, 0);
    for (uint8_t p : params)
        write(2, p);
    write(1, cmd);
}

void CdromHarness::ack(uint8_t mask) {
    write(0, 1);
    write(3, mask);
    write(0, 0);
}

std::vector<uint8_t> CdromHarness::response() {
    std::vector<uint8_t> bytes;
    while (read(0) & 0x20)
        bytes.push_back(read(1));
    return bytes;
}

uint8_t CdromHarness::irq_flag() {
    // The selected index is in the low two status bits and is put back below, so looking at the
    // flag leaves a caller's own selection in place.
    const uint8_t index = static_cast<uint8_t>(cdrom_read(0x1F801800) & 3);
    write(0, 1);
    const uint8_t flag = read(3) & 7;
    write(0, index);
    return flag;
}

uint8_t CdromHarness::wait_irq() {
    constexpr uint64_t kPresentation = 5000;
    // A flag that already shows ends the loop before any time passes.
    for (uint64_t waited = 0; irq_flag() == 0 && waited < kPresentation; ++waited)
        advance(1);
    return irq_flag();
}

// The nearest of the drive's own deadlines, from its debug snapshot; a waiting data-ready
// interrupt is looked at every 500 cycles.
static uint64_t next_step(uint64_t remaining) {
    CdromDebugSnapshot s;
    cdrom_debug_snapshot(&s);
    uint64_t step = remaining;
    auto consider = [&](int64_t d) {
        // A delay of zero or less sets no deadline and leaves the step as it is.
        if (d > 0) step = std::min<uint64_t>(step, static_cast<uint64_t>(d));
    };
    if (s.reading) consider(s.read_delay);
    if (s.pending_active) consider(s.pending_delay);
    consider(s.irq_present_delay);
    if (s.pending_dataready) consider(500);
    const uint32_t d = cdrom_cycles_to_irq(0xFFFFFFFF);
    if (d != 0 && d != 0xFFFFFFFF) consider(d);
    // At least one cycle, so that the callers' loops move on.
    return std::max<uint64_t>(step, 1);
}

void CdromHarness::advance(uint64_t cycles) {
    cdrom_advance(0);
    collect();
    while (cycles > 0) {
        const uint64_t step = std::min(next_step(cycles), cycles);
        // The counter moves before collect runs, so a raise within the step gets the cycle at its
        // end: 1300 for a 300-cycle step from 1000.
        psx_cycle_count += step;
        cdrom_advance(static_cast<uint32_t>(step));
        collect();
        cycles -= step;
    }
}

bool CdromHarness::advance_until_raise(uint64_t limit) {
    // Raises recorded earlier do not count, and a limit of 0 returns false without moving time.
    const size_t before = raises_.size();
    const uint64_t end = psx_cycle_count + limit;
    while (psx_cycle_count < end && raises_.size() == before) {
        const uint64_t step = std::min(next_step(end - psx_cycle_count), end - psx_cycle_count);
        psx_cycle_count += step;
        cdrom_advance(static_cast<uint32_t>(step));
        collect();
    }
    return raises_.size() > before;
}

static std::string hex_bytes(const std::vector<uint8_t>& bytes) {
    std::string s;
    for (uint8_t b : bytes) {
        char t[4];
        std::snprintf(t, sizeof t, "%02X", b);
        if (!s.empty()) s += ' ';
        s += t;
    }
    return s;
}

static bool parse_number(const std::string& text, uint64_t& value) {
    try {
        size_t used = 0;
        // Base 0 takes the notation from the prefix: 0x10 is 16, 010 is 8. Trailing characters
        // fail the size check, and text without digits or out of range throws.
        value = std::stoull(text, &used, 0);
        return used == text.size();
    } catch (...) {
        return false;
    }
}

bool cdrom_run_script(const std::string& image, const std::string& script, std::string& out,
                      std::string& error) {
    CdromHarness h(image);
    std::istringstream lines(script);
    std::string line;
    int number = 0;
    size_t reported = 0;
    auto report_raises = [&] {
        // The position lasts across commands, so a raise is printed once, below the output of the
        // command during which it was collected.
        for (; reported < h.raises().size(); ++reported)
            out += "cycle=" + std::to_string(h.raises()[reported].cycle) + " INT" +
                   std::to_string(h.raises()[reported].irq) + "\n";
    };
    while (std::getline(lines, line)) {
        ++number;
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string verb;
        if (!(words >> verb)) continue;
        std::vector<uint64_t> args;
        std::string word;
        bool ok = true;
        while (words >> word) {
            uint64_t v = 0;
            ok = ok && parse_number(word, v);
            args.push_back(v);
        }
        auto fail = [&](const char* what) {
            error = "line " + std::to_string(number) + ": " + what;
            return false;
        };
        if (!ok) return fail("expected numbers after the command word");
        if (verb == "write" && args.size() == 2) {
            h.write(static_cast<uint32_t>(args[0]), static_cast<uint8_t>(args[1]));
        } else if (verb == "read" && args.size() == 1) {
            const uint8_t v = h.read(static_cast<uint32_t>(args[0]));
            char t[64];
            std::snprintf(t, sizeof t, "cycle=%llu read %u = %02X\n",
                          static_cast<unsigned long long>(h.now()),
                          static_cast<unsigned>(args[0] & 3), v);
            out += t;
        } else if (verb == "cmd" && !args.empty() && args.size() <= 17) {
            std::vector<uint8_t> params;
            for (size_t i = 1; i < args.size(); ++i)
                params.push_back(static_cast<uint8_t>(args[i]));
            h.command(static_cast<uint8_t>(args[0]), params);
        } else if (verb == "ack" && args.size() <= 1) {
            h.ack(args.empty() ? 0x1F : static_cast<uint8_t>(args[0]));
        } else if (verb == "response" && args.empty()) {
            out +=
                "cycle=" + std::to_string(h.now()) + " response " + hex_bytes(h.response()) + "\n";
        } else if (verb == "advance" && args.size() == 1) {
            h.advance(args[0]);
        } else if (verb == "wait-irq" && args.size() <= 1) {
            // Running out of time is a line of output, not a script error; the script goes on.
            if (!h.advance_until_raise(args.empty() ? 100000000 : args[0]))
                out += "cycle=" + std::to_string(h.now()) + " timeout\n";
        } else {
            return fail("unknown command or wrong argument count");
        }
        report_raises();
    }
    return true;
}

// Root counters 0-2: three 16-bit counters with target and wrap events on interrupt lines 4-6,
// advanced in spans of guest cycles by the device service.
#pragma once

#include <cstdint>

struct PsxRootCounter {
    uint16_t count;
    uint32_t mode;
    uint16_t target;
    uint32_t toggle; // phase of toggle mode, 0 or 1
};

void timers_init();
uint32_t timers_read(uint32_t address);
void timers_write(uint32_t address, uint32_t value);
void timers_advance(uint32_t cycles);
// Cycles to the nearest enabled event among the counters selected by mask bits 4-6.
uint32_t timers_cycles_to_irq(uint32_t source_mask);
void timers_get_snapshot(uint16_t count[3], uint32_t mode[3], uint16_t target[3],
                         uint32_t toggle[3], uint32_t frac[3]);
void timers_set_snapshot(const uint16_t count[3], const uint32_t mode[3], const uint16_t target[3],
                         const uint32_t toggle[3], const uint32_t frac[3]);
// `events`: the counter's enabled events since the statistics were last cleared.
void timers_get_debug(uint32_t counter, uint16_t* count, uint16_t* target, uint32_t* mode,
                      uint64_t* events);

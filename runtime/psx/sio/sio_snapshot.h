// The SIO section of save states, rewind and the determinism checks: port registers, the pad
// transfer and mode, the card state machine with both socket contexts, the byte timing and the
// pad extras. Restoring a section taken mid-poll or mid-command continues it byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t SIO_SNAPSHOT_SIZE = 549;

size_t sio_snapshot_bytes();
void sio_snapshot_write(uint8_t* buffer);
// 1 when the section has an accepted length and every index in it is in range.
int sio_snapshot_validate(const uint8_t* data, size_t length);
// 1 when applied; 0 (port unchanged) otherwise.
int sio_snapshot_read(const uint8_t* data, size_t length);
// End offsets of the registers, pads, card, pacing and the whole section.
void sio_snapshot_section_ends(uint32_t out[5]);

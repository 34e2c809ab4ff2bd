// The guest's text output: a 64 KiB ring of every character the guest prints, with complete
// lines echoed to standard error as "tty: <line>". The BIOS's putchar feeds it through the
// console-putchar port of expansion region 2.
#pragma once

#include <cstddef>
#include <cstdint>

// Captures one character (its low 8 bits).
void psx_guest_tty_putchar(uint32_t ch);
// Copies the last min(capacity, total, 65536) captured bytes, oldest first, into dest (when not
// null); stores the number of bytes ever captured in out_total (when not null). Returns the count.
size_t psx_guest_tty_snapshot(char* dest, size_t capacity, uint64_t* out_total);
// Forgets the captured stream and the pending line.
void psx_guest_tty_reset();

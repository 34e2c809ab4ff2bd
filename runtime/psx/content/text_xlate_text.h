// The text rules of run-time translation: the lenient UTF-8 reading of translations, their
// folding to full-width Shift-JIS and the byte layouts written into guest RAM.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The full-width Shift-JIS code (lead byte in the high half) of one translated character after
// folding it to ASCII; the full-width space for anything without a full-width form.
uint16_t xlate_fullwidth_code(uint32_t ch);
// The translation as characters: a malformed or cut-off sequence reads as a space and uses one
// byte; 4-byte sequences are not read.
std::vector<uint32_t> xlate_utf8_chars(const std::string& text);
// Argument-text transcoding: carriage return, form feed and line feed as the single bytes 0D, 0C
// and 0A, every other character as its two-byte code, lead byte first unless `low_first`.
std::vector<uint8_t> xlate_transcode(const std::string& text, bool low_first);
// A fixed-width label: codes low byte first while they fit in the width rounded down to even,
// then full-width spaces when every character fitted.
std::vector<uint8_t> xlate_encode_label(const std::string& text, uint32_t width);
// An in-place message: codes low byte first, with carriage return as 10 FC, form feed as 30 FC and
// line feed as FE FF.
std::vector<uint8_t> xlate_encode_message(const std::string& text);
// Appends the game's two-byte mark for a carriage return (10 FC), a form feed (30 FC) or a line
// feed (FE FF); false, appending nothing, for any other character.
bool xlate_append_mark(std::vector<uint8_t>& bytes, uint32_t control);
// Appends full-width space pairs (40 81) while the length plus 2 stays within `limit`.
void xlate_pad_fullwidth(std::vector<uint8_t>& bytes, size_t limit);

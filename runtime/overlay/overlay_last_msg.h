// The overlay loader's last message: one 256-character buffer every loader message overwrites
// (formatted with truncation). It is never printed; diagnostics read it.
#pragma once

inline constexpr int kOverlayLastMsgSize = 256;

void overlay_loader_set_msg(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* overlay_loader_last_msg();

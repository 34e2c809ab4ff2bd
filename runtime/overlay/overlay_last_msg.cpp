#include "overlay/overlay_last_msg.h"

#include <cstdarg>
#include <cstdio>

namespace {
char s_last_msg[kOverlayLastMsgSize];
} // namespace

void overlay_loader_set_msg(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(s_last_msg, sizeof(s_last_msg), format, args);
    va_end(args);
}

const char* overlay_loader_last_msg() {
    return s_last_msg;
}

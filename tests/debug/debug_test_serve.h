// Serves one request line as the emulation thread would, without a server, and returns the
// reply text.
#pragma once

#include "debug/debug_requests.h"

#include <string>

inline std::string debug_test_serve(const std::string& line) {
    debug_reply_buffer_init();
    debug_reply_clear();
    debug_reply_set_open(true);
    int id = 0;
    debug_request_process(line.c_str(), &id);
    debug_reply_set_open(false);
    return std::string(debug_reply_data(), debug_reply_length());
}

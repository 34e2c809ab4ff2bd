// A PS-X EXE image: failures come back as an empty result with a sentence; an accepted image
// validates, and its static-analysis bound applies.
#include "fuzz_scratch.h"

#include "psx/core/psx_exe_parser.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    std::string error;
    auto exe = Fenwarp::PS1ExeParser::parse_buffer(bytes, error);
    if (!exe) return 0;
    fuzz::gate_passed();
    exe->validate(error);
    Fenwarp::decode_analysis_guard_bytes(exe->exe_header, exe->exe_header.text_size());
    // A bound inside the text, taken from the input, so both the truncating and the keeping
    // paths run.
    const uint32_t bound = size >= 4 ? static_cast<uint32_t>(data[size - 1]) << 11 : 0;
    Fenwarp::apply_static_analysis_bound(*exe, bound, error);
    return 0;
}

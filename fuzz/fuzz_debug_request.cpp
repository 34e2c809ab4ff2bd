// A debug server request line: the id, the command name and the argument readers the handlers
// use, and the dispatch of a name the table does not know. Text before a tab in the input is the
// argument key asked for (so keys of any length are tried); the line ends at the first line feed,
// as the server cuts it.
#include "fuzz_scratch.h"

#include "debug/debug_requests.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr unsigned kValueBytes = 64;
const char* const kKeys[] = {"cmd", "addr", "len", "count", "path", "name", "sub", "x", ""};

bool known_command(const char* name) {
    const DebugCommand* table = debug_command_table();
    for (size_t i = 0; i < debug_command_count(); ++i)
        if (std::strcmp(table[i].name, name) == 0) return true;
    return false;
}

void read_key(const char* line, const char* key) {
    char value[kValueBytes];
    json_get_str(line, key, value, sizeof value);
    json_get_str(line, key, value, 1);
    json_get_int(line, key, -1);
    json_key_present(line, key);
    int number = 0;
    json_int_present(line, key, &number);
    json_get_hex(line, key, 0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    debug_reply_buffer_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    input = input.substr(0, input.find('\0'));
    std::string key;
    if (const size_t tab = input.find('\t'); tab != std::string::npos) {
        key = input.substr(0, tab);
        input.erase(0, tab + 1);
    }
    const std::string line = input.substr(0, input.find('\n'));
    const char* text = line.c_str();
    debug_request_id(text);
    for (const char* k : kKeys)
        read_key(text, k);
    read_key(text, key.c_str());
    uint64_t seq_lo = 0, seq_hi = 0;
    uint32_t addr_lo = 0, addr_hi = 0;
    int count = 0;
    fn_dump_parse(text, &seq_lo, &seq_hi, &addr_lo, &addr_hi, &count);
    debug_parse_hex(text);
    // Known commands act on the running console, which this target does not have.
    char name[kValueBytes];
    if (json_get_str(text, "cmd", name, sizeof name) == nullptr) return 0;
    fuzz::gate_passed();
    if (known_command(name)) return 0;
    debug_reply_set_open(true);
    int id = 0;
    debug_request_process(text, &id);
    debug_reply_set_open(false);
    debug_reply_clear();
    return 0;
}

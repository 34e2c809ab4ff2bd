// A translation table (translations/<name>.toml) loaded as the program loads its folder at start
// and on a language change, and reported through the debug server's views of the tables.
#include "fuzz_scratch.h"

#include "psx/content/text_xlate.h"

#include <vector>

namespace {

constexpr int kReplyBytes = 1 << 16;
const char* const kViews[] = {"stats", "glyphs", "vpatch", "captured", "todo"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::write_scratch("translations/table.toml", data, size);
    text_xlate_init(fuzz::scratch_dir().c_str(), "en");
    if (g_xlate_apply_armed.load()) fuzz::gate_passed();
    // A second language reads the same file for its own keys; "off" reads the entries alone.
    static std::vector<char> reply(kReplyBytes);
    for (const char* view : kViews)
        text_xlate_debug_json(view, reply.data(), kReplyBytes);
    text_xlate_set_language("ja");
    text_xlate_set_language("off");
    text_xlate_set_language("en");
    return 0;
}

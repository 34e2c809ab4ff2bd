// xlate-probe: drives run-time text translation and the native text library.
//   xlate-probe BASE [--lang L] SCRIPT    text_xlate_init(BASE, L), then the script, one command
//                                         a line ("#" starts a comment):
//     ram ADDR HEX        bytes into guest RAM          reg N VALUE   a general register
//     call [FUNC]         one dispatch hook call        calls N       N calls
//     regs                "a0=.. a1=.. a2=.. a3=.. sp=.."
//     str N               register N's target up to its terminator: "rN: XX XX .."
//     peek ADDR LEN       guest RAM bytes               vram X Y HEX  16-bit pixels, low byte first
//     vpeek X Y N         N pixels                      upload X Y W H  the upload hook
//     lang L              switch language               json SUB      the debug report
//   xlate-probe native-catalog FILE LANG        "ok entries=<n>" or "error: <text>"
//   xlate-probe native-encode WIDTH LINES TEXT  the glyphs of a fixed test layout
//   xlate-probe native-compose FILE WIDTH HEIGHT CELL_W CELL_H SOURCE TARGET MARK CLEAR_ROWS
#include "content/native_text.h"
#include "probe_script.h"
#include "psx/content/text_xlate.h"
#include "psx/core/psx_memory.h"
#include "psx/gpu/gpu_vram.h"
#include "psx/gpu/gr_backend.h"
#include "psx_cpu_state.h"
#include "psx_cycles.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Drops the segment bits of a guest address, so 80010000 and A0010000 both become 00010000.
constexpr uint32_t kPhysMask = 0x1FFFFFFF;
// One MiB for the debug report, allocated on the heap by the "json" command.
constexpr size_t kJsonBuffer = 1 << 20;
// Bounds the terminator search in text_length(), so a register that points at unterminated data
// still gives finite output.
constexpr size_t kStrLimit = 1024;
constexpr int kArgFirst = PSX_REG_A0;
constexpr int kArgCount = 4;

// The encoder's test layout: letters a..z are glyphs 0x10.., space 1, marks on bits 12 to 14.
constexpr uint16_t kLetterBase = 0x0010;
// With 26 letters the glyphs run from 0x0010 to 0x0029, clear of the space glyph and of the mark
// bits.
constexpr int kLetters = 26;
constexpr uint16_t kSpaceGlyph = 0x0001;
constexpr uint16_t kLineMark = 0x1000;
constexpr uint16_t kPageMark = 0x2000;
constexpr uint16_t kEndMark = 0x4000;

// The one register set of the run: "reg" writes it, the dispatch hook receives it, and "regs" and
// "str" read it. It keeps its values from line to line, so a script can set up arguments first and
// call later.
CPUState s_cpu{};

uint8_t& ram_byte(uint32_t address) {
    // Returns a reference, so the same helper reads and writes. The RAM mask is applied last and
    // keeps the offset within guest RAM, so higher addresses wrap around.
    return memory_get_ram_ptr()[address & kPhysMask & g_psx_ram_mask];
}

// Turns pairs of hex digits into bytes. An odd length clears ok before the loop starts, and ok is
// never set back to true, so callers must test it before using the result.
std::vector<uint8_t> hex_bytes(const std::string& hex, bool& ok) {
    std::vector<uint8_t> out;
    if (hex.size() % 2 != 0) ok = false;
    for (size_t i = 0; ok && i + 1 < hex.size(); i += 2) {
        char* end = nullptr;
        const std::string pair = hex.substr(i, 2);
        out.push_back(static_cast<uint8_t>(std::strtoul(pair.c_str(), &end, 16)));
        // strtoul stops at the first character it cannot use, so a pair such as "4G" leaves end on
        // the G and fails. The loop condition then ends the parse.
        ok = end != nullptr && *end == '\0';
    }
    return out;
}

void print_bytes(const char* label, uint32_t address, size_t count) {
    std::printf("%s", label);
    for (size_t i = 0; i < count; ++i)
        std::printf("%s%02X", i == 0 ? "" : " ", ram_byte(address + static_cast<uint32_t>(i)));
    std::printf("\n");
}

// The bytes at `address` up to and including a 00 or FF FF terminator.
size_t text_length(uint32_t address) {
    // The terminator is counted too: 41 42 00 gives 3, and so does 41 FF FF. A single FF followed
    // by another value is ordinary text.
    for (size_t i = 0; i < kStrLimit; ++i) {
        const uint8_t b = ram_byte(address + static_cast<uint32_t>(i));
        if (b == 0) return i + 1;
        if (b == 0xFF && ram_byte(address + static_cast<uint32_t>(i) + 1) == 0xFF) return i + 2;
    }
    return kStrLimit;
}

// Runs one script line; false stands for an unknown command, a register number out of range or a
// bad argument.
bool run_line(ProbeArgs& a) {
    const std::string& cmd = a.word(0);
    if (cmd == "ram") {
        const uint32_t address = a.hex(1);
        const std::vector<uint8_t> bytes = hex_bytes(a.word(2), a.ok);
        // The whole string is parsed before the first byte is stored, so a malformed line leaves
        // RAM unchanged.
        for (size_t i = 0; a.ok && i < bytes.size(); ++i)
            ram_byte(address + static_cast<uint32_t>(i)) = bytes[i];
    } else if (cmd == "reg") {
        const int n = a.n(1);
        // Keeps the index inside the 32 general registers; "str" has the same check.
        if (n < 0 || n >= 32) return false;
        s_cpu.gpr[n] = a.hex(2);
    } else if (cmd == "call" || cmd == "calls") {
        const int64_t times = cmd == "calls" ? a.num(1) : 1;
        // Only "call" can name a function. "calls" uses its argument as the repeat count and
        // passes 0 as the function.
        const uint32_t function = cmd == "call" && a.words.size() > 1 ? a.hex(1) : 0;
        // A count of zero or less makes no call at all.
        for (int64_t i = 0; a.ok && i < times; ++i)
            text_xlate_on_dispatch(&s_cpu, function);
    } else if (cmd == "regs") {
        for (int r = kArgFirst; r < kArgFirst + kArgCount; ++r)
            std::printf("a%d=%08x ", r - kArgFirst, s_cpu.gpr[r]);
        std::printf("sp=%08x\n", s_cpu.gpr[PSX_REG_SP]);
    } else if (cmd == "str") {
        const int n = a.n(1);
        if (n < 0 || n >= 32) return false;
        const std::string label = "r" + std::to_string(n) + ": ";
        // The length is measured first, so the terminator appears in the output as well.
        print_bytes(label.c_str(), s_cpu.gpr[n], text_length(s_cpu.gpr[n]));
    } else if (cmd == "peek") {
        const uint32_t address = a.hex(1);
        const auto length = static_cast<size_t>(a.num(2));
        if (a.ok) print_bytes("", address, length);
    } else if (cmd == "vram") {
        const int x = a.n(1), y = a.n(2);
        const std::vector<uint8_t> bytes = hex_bytes(a.word(3), a.ok);
        // Two bytes make one pixel, low byte first: 34 12 is stored as 0x1234. The pixels go to
        // the right along one row, and a leftover single byte is ignored.
        for (size_t i = 0; a.ok && i + 1 < bytes.size(); i += 2)
            gr_vram_write(x + static_cast<int>(i / 2), y,
                          static_cast<uint16_t>(bytes[i] | bytes[i + 1] << 8));
    } else if (cmd == "vpeek") {
        const int x = a.n(1), y = a.n(2), n = a.n(3);
        for (int i = 0; a.ok && i < n; ++i)
            std::printf("%s0x%04X", i == 0 ? "" : " ", gr_vram_read(x + i, y));
        std::printf("\n");
    } else if (cmd == "upload") {
        text_xlate_vram_upload(a.n(1), a.n(2), a.n(3), a.n(4));
    } else if (cmd == "lang") {
        text_xlate_set_language(a.word(1).c_str());
    } else if (cmd == "json") {
        std::vector<char> buffer(kJsonBuffer);
        // Without SUB the hook gets a null pointer, not an empty string.
        text_xlate_debug_json(a.words.size() > 1 ? a.word(1).c_str() : nullptr, buffer.data(),
                              static_cast<int>(buffer.size()));
        std::printf("%s\n", buffer.data());
    } else {
        return false;
    }
    return a.ok;
}

bool read_file(const char* path, std::string& out) {
    // Binary mode keeps line endings as they are, which matters because native_compose() reads raw
    // pixel bytes through this function.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    out = text.str();
    return true;
}

// Turns a library result into output and exit status: 0 for success, 1 for an error from the
// library. Wrong usage is handled by the callers, which return 2.
int report(bool ok, const std::string& error, const std::string& success) {
    if (ok) {
        std::printf("%s\n", success.c_str());
        return 0;
    }
    std::printf("error: %s\n", error.c_str());
    return 1;
}

int native_catalog(int argc, char** argv) {
    std::string text, error;
    // The count includes the program name and the mode, leaving FILE and LANG. A file that cannot
    // be opened ends in the usage message as well.
    if (argc != 4 || !read_file(argv[2], text)) {
        std::fprintf(stderr, "usage: xlate-probe native-catalog FILE LANG\n");
        return 2;
    }
    FenwarpV4::NativeTextCatalog catalog;
    const bool ok = catalog.load(text, argv[3], error);
    return report(ok, error, "ok entries=" + std::to_string(catalog.size()));
}

int native_encode(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: xlate-probe native-encode WIDTH LINES TEXT\n");
        return 2;
    }
    // Maps character codes to glyph numbers, so 'c' becomes 0x0012. Only lower-case letters are in
    // the map; the space has its own field in the layout.
    std::unordered_map<uint32_t, uint16_t> glyphs;
    for (int i = 0; i < kLetters; ++i)
        glyphs[static_cast<uint32_t>('a' + i)] = static_cast<uint16_t>(kLetterBase + i);
    FenwarpV4::NativeTextLayout layout;
    // No end pointer is checked, so text that is not a number gives a width of 0; the line count
    // below behaves the same way.
    layout.line_width = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
    layout.lines_per_page = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
    layout.space_glyph = kSpaceGlyph;
    layout.line_break_mark = kLineMark;
    layout.page_break_mark = kPageMark;
    layout.end_mark = kEndMark;
    std::vector<uint16_t> out;
    std::string error;
    const bool ok = FenwarpV4::native_text_encode(argv[4], glyphs, layout, out, error);
    std::string line;
    char word[8];
    // Joins the glyphs as four-digit hex words with single spaces. On failure report() prints the
    // error and this line is dropped.
    for (uint16_t g : out) {
        std::snprintf(word, sizeof word, "%s%04X", line.empty() ? "" : " ", g);
        line += word;
    }
    return report(ok, error, line);
}

int native_compose(int argc, char** argv) {
    // Program name, mode and nine operands, which is why the operands are read from index 2 to 10.
    constexpr int kArgs = 11;
    FenwarpV4::NativeFontAtlas atlas;
    std::string pixels;
    if (argc != kArgs || !read_file(argv[2], pixels)) {
        std::fprintf(stderr, "usage: xlate-probe native-compose FILE WIDTH HEIGHT CELL_W CELL_H "
                             "SOURCE TARGET MARK CLEAR_ROWS\n");
        return 2;
    }
    // Base 0 accepts decimal and 0x numbers, and reads a leading zero as octal.
    const auto number = [&](int i) {
        return static_cast<uint32_t>(std::strtoul(argv[i], nullptr, 0));
    };
    atlas.width = number(3);
    atlas.height = number(4);
    atlas.cell_width = number(5);
    atlas.cell_height = number(6);
    // Each byte of the file becomes one element of the pixel array.
    atlas.pixels.assign(pixels.begin(), pixels.end());
    std::string error;
    // SOURCE and TARGET are cut to 16 bits, and CLEAR_ROWS is passed last, after the error string.
    // The composed pixels are not printed, only the outcome.
    const bool ok = FenwarpV4::native_font_compose(atlas, static_cast<uint16_t>(number(7)),
                                                   static_cast<uint16_t>(number(8)), number(9),
                                                   error, number(10));
    return report(ok, error, "ok");
}

int translation_script(int argc, char** argv) {
    const char* language = nullptr;
    std::vector<const char*> positional;
    // Starts at 2 because argv[1] is BASE. The option may stand before or after the script name,
    // and if it is repeated the last one counts.
    for (int i = 2; i < argc; ++i) {
        // A trailing "--lang" without a value is taken as a positional argument.
        if (std::strcmp(argv[i], "--lang") == 0 && i + 1 < argc)
            language = argv[++i];
        else
            positional.push_back(argv[i]);
    }
    if (positional.size() != 1) {
        std::fprintf(stderr, "usage: xlate-probe BASE [--lang L] SCRIPT\n");
        return 2;
    }
    const char* script = positional.front();
    gr_set_backend(0);
    // VRAM is cleared before the renderer is attached to it, and translation is initialised last,
    // so scripts start from zeroed pixels.
    std::memset(vram, 0, sizeof vram);
    gr_init(vram);
    text_xlate_init(argv[1], language);
    // The script runner expects a program-style argument list, so one is built with just the tool
    // name and the script, leaving out BASE and the language option.
    char tool[] = "xlate-probe";
    char* script_argv[] = {tool, const_cast<char*>(script)};
    return probe_run_script(tool, 2, script_argv, run_line);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: xlate-probe BASE [--lang L] SCRIPT | native-catalog FILE LANG"
                             " | native-encode WIDTH LINES TEXT | native-compose FILE ...\n");
        return 2;
    }
    const std::string mode = argv[1];
    // The mode names are tested first, so a BASE spelled like one of them would select that mode.
    // Any other first argument is taken as BASE.
    if (mode == "native-catalog") return native_catalog(argc, argv);
    if (mode == "native-encode") return native_encode(argc, argv);
    if (mode == "native-compose") return native_compose(argc, argv);
    return translation_script(argc, argv);
}

// texpack-probe COMMAND ...: drives the content library's texture-pack operations for people and
// scripts (install verdicts, the image gate, names, hashes, pack creation).
#include "content/gpu_hd_textures_validate.h"
#include "content/texpack_decode.h"
#include "content/texpack_dump.h"
#include "content/texpack_match.h"
#include "content/texpack_name.h"
#include "content/texpack_pack.h"
#include "content/texpack_tracking.h"
#include "content/texture_image.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Used when --resolved-size is absent. It is the size told to the validator; the buffer itself is
// one byte longer.
constexpr size_t kDefaultResolvedBytes = 4096;
constexpr size_t kMessageBytes = 1024;
constexpr size_t kErrorBytes = 1024;
constexpr uint64_t kDefaultImageBudget = 67108864;
constexpr size_t kDumpErrorBytes = 256;
// How long a decode line keeps asking when it gives no time of its own.
constexpr uint64_t kDefaultDecodeWaitMs = 2000;
constexpr auto kDecodePoll = std::chrono::milliseconds(2);

// Returns the exit status for a malformed command line, so that a command can end with "return
// usage()".
int usage() {
    std::fprintf(stderr, "usage: texpack-probe validate FOLDER TARGET [--resolved-size N]\n"
                         "       texpack-probe image FILE [BUDGET] [--decode]\n"
                         "       texpack-probe name NAME...\n"
                         "       texpack-probe hash-rect X Y W H\n"
                         "       texpack-probe hash-words N\n"
                         "       texpack-probe open ROOT\n"
                         "       texpack-probe run ROOT SCRIPT\n");
    return 2;
}

// Decimal only, and the whole text must be digits up to its end. strtoull would take "-1" and wrap
// it to the largest value, hence the test of the first character. out is overwritten even when the
// result is false, so callers drop it on failure.
bool parse_u64(const char* text, uint64_t& out) {
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    out = std::strtoull(text, &end, 10);
    return *end == '\0' && text[0] != '-';
}

// argc counts the program and command names: 4 means FOLDER TARGET, 6 adds the option and its
// number. The verdict is reported in the result line and not in the exit status, which is 0 for a
// refused install too.
int cmd_validate(int argc, char** argv) {
    if (argc != 4 && argc != 6) return usage();
    uint64_t resolved_size = kDefaultResolvedBytes;
    if (argc == 6 &&
        (std::strcmp(argv[4], "--resolved-size") != 0 || !parse_u64(argv[5], resolved_size)))
        return usage();
    // The validator is told resolved_size, so the extra zero byte lies outside its range and ends
    // the string for printf even if it fills all it was given. With --resolved-size 0 the buffer
    // is that one byte and prints as empty.
    std::vector<char> resolved(resolved_size + 1, '\0');
    char message[kMessageBytes] = {};
    const int result = gpu_hd_textures_validate_install(argv[2], argv[3], resolved.data(),
                                                        resolved_size, message, sizeof message);
    std::printf("result=%d\nmessage=%s\nresolved=%s\n", result, message, resolved.data());
    return 0;
}

// BUDGET and --decode may come in either order after FILE. An image that fails the probe or the
// decode is a result, printed on stdout with status 0; status 1 is for a file that cannot be
// opened.
int cmd_image(int argc, char** argv) {
    if (argc < 3 || argc > 5) return usage();
    uint64_t budget = kDefaultImageBudget;
    bool decode = false;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--decode") == 0)
            decode = true;
        else if (!parse_u64(argv[i], budget))
            return usage();
    }
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "texpack-probe: cannot read %s\n", argv[2]);
        return 1;
    }
    // The extra parentheses around the first iterator matter: without them this line would declare
    // a function named bytes instead of reading the file.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    TextureImageProbe probe;
    std::string error;
    if (texture_image_probe(bytes.data(), bytes.size(), budget, &probe, &error))
        std::printf("probe ok %ux%u format=%u\n", probe.width, probe.height, probe.format);
    else
        std::printf("probe error: %s\n", error.c_str());
    // Runs even after a failed probe, so the output shows what each of the two calls makes of the
    // same bytes and budget.
    if (decode) {
        DecodedTextureImage image;
        if (texture_image_decode(bytes.data(), bytes.size(), budget, &image, &error))
            std::printf("decode ok %ux%u bytes=%zu\n", image.width, image.height,
                        image.pixels.size());
        else
            std::printf("decode error: %s\n", error.c_str());
    }
    return 0;
}

// Sends each name through the parser and back through the formatter, printing the rebuilt name and
// not the argument, so a spelling the two treat differently shows up. The && order matters: key is
// formatted only once parsing has filled it. There is one output line per argument, in order, and
// an invalid name does not change the status.
int cmd_name(int argc, char** argv) {
    if (argc < 3) return usage();
    for (int i = 2; i < argc; ++i) {
        TexPackKey key;
        char name[kTexPackNameBytes] = {};
        if (texpack_parse_name(argv[i], &key) != 0 &&
            texpack_format_name(&key, name, sizeof name) != 0)
            std::printf("%s\n", name);
        else
            std::printf("invalid\n");
    }
    return 0;
}

// Hashes a VRAM image of zeros, so the printed value depends on the command's numbers alone and
// can be compared between runs.
int cmd_hash(int argc, char** argv) {
    const std::vector<uint16_t> vram(kTexPackVramWords, 0);
    uint64_t hash = 0;
    if (std::strcmp(argv[1], "hash-words") == 0) {
        uint64_t count = 0;
        if (argc != 3 || !parse_u64(argv[2], count)) return usage();
        hash = texpack_hash_words_le(vram.data(), static_cast<size_t>(count));
    } else {
        // X, Y, W and H must each fit 16 bits before the casts below; without the limit, 65536
        // would be hashed as 0.
        uint64_t v[4] = {};
        if (argc != 6) return usage();
        for (int i = 0; i < 4; ++i)
            if (!parse_u64(argv[2 + i], v[i]) || v[i] > UINT16_MAX) return usage();
        hash = texpack_hash_rect(vram.data(), vram.size(), static_cast<uint16_t>(v[0]),
                                 static_cast<uint16_t>(v[1]), static_cast<uint16_t>(v[2]),
                                 static_cast<uint16_t>(v[3]));
    }
    std::printf("%016" PRIX64 "\n", hash);
    return 0;
}

void print_config(const TexPackConfig& c) {
    // The table gives each setting the common type unsigned, so one format prints flags and sizes
    // alike. Its order is the output order.
    const struct {
        const char* name;
        unsigned value;
    } fields[] = {
        {"MaxVRAMWriteSplits", c.MaxVRAMWriteSplits},
        {"MaxVRAMWriteCoalesceWidth", c.MaxVRAMWriteCoalesceWidth},
        {"MaxVRAMWriteCoalesceHeight", c.MaxVRAMWriteCoalesceHeight},
        {"DumpTextureWidthThreshold", c.DumpTextureWidthThreshold},
        {"DumpTextureHeightThreshold", c.DumpTextureHeightThreshold},
        {"DumpVRAMWriteWidthThreshold", c.DumpVRAMWriteWidthThreshold},
        {"DumpVRAMWriteHeightThreshold", c.DumpVRAMWriteHeightThreshold},
        {"DumpTexturePages", c.DumpTexturePages},
        {"DumpFullTexturePages", c.DumpFullTexturePages},
        {"DumpTextureForceAlphaChannel", c.DumpTextureForceAlphaChannel},
        {"DumpVRAMWriteForceAlphaChannel", c.DumpVRAMWriteForceAlphaChannel},
        {"DumpC16Textures", c.DumpC16Textures},
        {"ReducePaletteRange", c.ReducePaletteRange},
        {"ConvertCopiesToWrites", c.ConvertCopiesToWrites},
        {"ReplacementScaleLinearFilter", c.ReplacementScaleLinearFilter},
    };
    for (const auto& f : fields)
        std::printf("%s=%u\n", f.name, f.value);
}

// Opens the pack, prints what it found and its settings, then closes it. A zero from
// texpack_create means failure: the message goes to stdout, and there is no pack to destroy on
// that path.
int cmd_open(int argc, char** argv) {
    if (argc != 3) return usage();
    TexPack* pack = nullptr;
    char error[kErrorBytes] = {};
    if (texpack_create(argv[2], &pack, error, sizeof error) == 0) {
        std::printf("error: %s\n", error);
        return 1;
    }
    TexPackInfo info;
    texpack_get_info(pack, &info);
    TexPackConfig config;
    texpack_get_config(pack, &config);
    std::printf("root=%s\n", info.root);
    std::printf("replacements=%" PRIu64 " ambiguous=%" PRIu64 " ignored=%" PRIu64 "\n",
                info.replacement_count, info.ambiguous_count, info.ignored_count);
    std::printf("diagnostic=%s\n", info.diagnostic);
    print_config(config);
    TexPackBudgets budgets;
    texpack_get_budgets(pack, &budgets);
    std::printf("rect_hash_capacity=%" PRIu64 " snapshot_budget=%" PRIu64 " decode_budget=%" PRIu64
                "\n",
                budgets.rect_hash_capacity, budgets.snapshot_budget, budgets.decode_budget);
    texpack_destroy(pack);
    return 0;
}

// One script run over a probe-owned VRAM image.
struct Script {
    // Created and destroyed by cmd_run; Script has no destructor that would do it.
    TexPack* pack = nullptr;
    // Row after row of kTexPackVramWidth words. The script's upload, write and copy lines change
    // its contents but never its size, so data() stays valid for the whole run.
    std::vector<uint16_t> vram = std::vector<uint16_t>(kTexPackVramWords, 0);
};

// Coordinates wrap at both edges, each on its own: a fill two words wide starting in the last
// column puts its second word in column 0 of the same row, not of the next.
void fill(Script& s, uint64_t x, uint64_t y, uint64_t w, uint64_t h, uint16_t word) {
    for (uint64_t r = 0; r < h; ++r)
        for (uint64_t c = 0; c < w; ++c)
            s.vram[((y + r) % kTexPackVramHeight) * kTexPackVramWidth +
                   (x + c) % kTexPackVramWidth] = word;
}

// Stops at the first number that is missing or unreadable. The stream is then in a failed state,
// so nothing more can be read from that line.
bool read_numbers(std::istringstream& in, uint64_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (!(in >> out[i])) return false;
    return true;
}

// The query of a match or dump line: PX PY MODE UMIN UMAX VMIN VMAX CX CY [semi].
bool read_query(Script& s, std::istringstream& in, HdTextureDrawQuery& q, int& semi) {
    // All nine numbers are required. The casts below keep the low bits: a UMAX of 256 would arrive
    // as 0, so 255 is the largest that survives.
    uint64_t v[9] = {};
    if (!read_numbers(in, v, 9)) return false;
    q.page_x = static_cast<uint16_t>(v[0]);
    q.page_y = static_cast<uint16_t>(v[1]);
    q.mode = static_cast<uint8_t>(v[2]);
    q.u_min = static_cast<uint8_t>(v[3]);
    q.u_max = static_cast<uint8_t>(v[4]);
    q.v_min = static_cast<uint8_t>(v[5]);
    q.v_max = static_cast<uint8_t>(v[6]);
    q.clut_x = static_cast<uint16_t>(v[7]);
    q.clut_y = static_cast<uint16_t>(v[8]);
    // The query borrows the script's VRAM and does not copy it, so a match or dump sees what the
    // earlier lines left there.
    q.vram = s.vram.data();
    q.vram_words = s.vram.size();
    std::string flag;
    // Only the exact word "semi" gives 1; a missing or different tenth word gives 0.
    semi = (in >> flag) && flag == "semi" ? 1 : 0;
    return true;
}

void run_match(Script& s, std::istringstream& in) {
    HdTextureDrawQuery q;
    int semi = 0;
    if (!read_query(s, in, q, semi)) return;
    TexPackMatch parts[kTexPackMaxParts];
    // Starts at zero because the loop below trusts count, not r, for how many entries of parts to
    // print.
    size_t count = 0;
    const int r = texpack_match_parts(s.pack, &q, semi, parts, kTexPackMaxParts, &count);
    std::printf("match -> %d count=%zu\n", r, count);
    for (size_t i = 0; i < count; ++i) {
        const TexPackMatch& m = parts[i];
        std::printf("  part entry=%" PRIu64
                    " kind=%u st=%u origin=%d,%d region=%ux%u at=%d,%d %ux%u\n",
                    m.entry_id, unsigned{m.key.kind}, unsigned{m.key.semi_transparent}, m.origin_u,
                    m.origin_v, unsigned{m.region_width}, unsigned{m.region_height}, m.part_u,
                    m.part_v, unsigned{m.part_width}, unsigned{m.part_height});
    }
}

void run_dump(Script& s, std::istringstream& in) {
    HdTextureDrawQuery q;
    int semi = 0;
    if (!read_query(s, in, q, semi)) return;
    // Zeroed so that it prints as an empty string if no message is written. The text is shown for
    // -1 only; other results print the bare number.
    char error[kDumpErrorBytes] = {};
    const int r = texpack_dump_draw(s.pack, &q, semi, error, sizeof error);
    if (r == -1)
        std::printf("dump -> %d error=%s\n", r, error);
    else
        std::printf("dump -> %d\n", r);
}

void run_decode(Script& s, std::istringstream& in) {
    // With no second number on the line, the read finds nothing and leaves ms at its default of
    // 2000. Text that is not a number would set it to 0 instead.
    uint64_t id = 0, ms = kDefaultDecodeWaitMs;
    if (!(in >> id)) return;
    in >> ms;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    int r = texpack_request_decode(s.pack, id);
    // Zero is taken as "not ready yet" and asked again every 2 ms; any other result ends the wait
    // at once. A time of 0 makes a single request, and running out of time leaves r at 0, which is
    // what gets printed.
    while (r == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kDecodePoll);
        r = texpack_request_decode(s.pack, id);
    }
    std::printf("decode %" PRIu64 " -> %d\n", id, r);
    if (r != 1) return;
    TexPackPixels pixels;
    if (texpack_acquire_decoded(s.pack, id, &pixels) == 1)
        std::printf("acquired %ux%u stride=%u\n", pixels.width, pixels.height, pixels.stride);
    texpack_pixels_release(&pixels);
}

void print_info(TexPack* pack) {
    TexPackInfo i;
    texpack_get_info(pack, &i);
    // The counters share one type, so the compiler would not notice two swapped arguments; keep
    // their order in step with the labels.
    std::printf("root=%s\ndiagnostic=%s\nreplacement_count=%" PRIu64 "\nambiguous_count=%" PRIu64
                "\nignored_count=%" PRIu64 "\ndumped_textures=%" PRIu64
                "\npending_dump_sources=%" PRIu64 "\npending_observations=%" PRIu64
                "\nsnapshot_bytes=%" PRIu64 "\ndecoded_images=%" PRIu64
                "\ndecode_evictions=%" PRIu64 "\ndecoded_bytes=%" PRIu64 "\n",
                i.root, i.diagnostic, i.replacement_count, i.ambiguous_count, i.ignored_count,
                i.dumped_textures, i.pending_dump_sources, i.pending_observations, i.snapshot_bytes,
                i.decoded_images, i.decode_evictions, i.decoded_bytes);
}

// One script line; false for a line it does not understand.
bool run_line(Script& s, const std::string& line) {
    std::istringstream in(line);
    std::string command;
    // A blank line is accepted and does nothing. There is no comment syntax here: a line starting
    // with "#" reaches the final else and ends the run.
    if (!(in >> command)) return true;
    uint64_t v[6] = {};
    // The number checks are part of the conditions, so "upload 0 0 16" matches no branch and is
    // reported just like an unknown command.
    if (command == "upload" && read_numbers(in, v, 4)) {
        uint64_t word = 0;
        in >> word;
        // The fill comes first because the tracker is handed the VRAM and should find the uploaded
        // words in it. The fill word is optional and defaults to 0.
        fill(s, v[0], v[1], v[2], v[3], static_cast<uint16_t>(word));
        const int r = texpack_track_upload(
            s.pack, static_cast<unsigned>(v[0]), static_cast<unsigned>(v[1]),
            static_cast<unsigned>(v[2]), static_cast<unsigned>(v[3]), s.vram.data(), s.vram.size());
        std::printf("upload %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 " -> %d\n", v[0], v[1],
                    v[2], v[3], r);
    } else if (command == "write" && read_numbers(in, v, 5)) {
        // Unlike upload, the fill word is required here, and the tracker is told only which
        // rectangle changed, not given its contents.
        fill(s, v[0], v[1], v[2], v[3], static_cast<uint16_t>(v[4]));
        texpack_invalidate(s.pack, static_cast<unsigned>(v[0]), static_cast<unsigned>(v[1]),
                           static_cast<unsigned>(v[2]), static_cast<unsigned>(v[3]));
        std::printf("write %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 "\n", v[0], v[1], v[2],
                    v[3]);
    } else if (command == "copy" && read_numbers(in, v, 6)) {
        // The six numbers are source X Y, destination X Y, width and height. texpack_begin_copy
        // has to run before any word moves, while VRAM still holds the old contents.
        const auto u = [&](int i) { return static_cast<unsigned>(v[i]); };
        const int begin = texpack_begin_copy(s.pack, u(0), u(1), u(2), u(3), u(4), u(5),
                                             s.vram.data(), s.vram.size());
        // Reading from a snapshot keeps overlapping rectangles right. Copying three words from
        // column 0 to column 1 turns A B C D into A A B C; done in place, it would give A A A A.
        const std::vector<uint16_t> before = s.vram;
        for (unsigned r = 0; r < u(5); ++r)
            for (unsigned c = 0; c < u(4); ++c)
                s.vram[((u(3) + r) % kTexPackVramHeight) * kTexPackVramWidth +
                       (u(2) + c) % kTexPackVramWidth] =
                    before[((u(1) + r) % kTexPackVramHeight) * kTexPackVramWidth +
                           (u(0) + c) % kTexPackVramWidth];
        int end = 0;
        // texpack_end_copy pairs with a begin that returned 1 and needs the moved words in place.
        // Otherwise the destination has still changed, so it is invalidated, and end prints as 0.
        if (begin == 1)
            end = texpack_end_copy(s.pack, s.vram.data(), s.vram.size());
        else
            texpack_invalidate(s.pack, u(2), u(3), u(4), u(5));
        std::printf("copy -> begin=%d end=%d\n", begin, end);
    } else if (command == "uploads") {
        // Called twice: the first call, with no buffer, returns the count that sizes the list, and
        // the second fills it. Nothing may touch the tracker in between, or the count would no
        // longer fit.
        std::vector<TexPackUploadInfo> list(texpack_list_uploads(s.pack, nullptr, 0));
        texpack_list_uploads(s.pack, list.data(), list.size());
        std::printf("uploads:");
        for (const TexPackUploadInfo& u : list)
            std::printf(" (%u,%u,%u,%u,%u)", u.x, u.y, u.width, u.height, u.splits);
        std::printf("\n");
    } else if (command == "match") {
        run_match(s, in);
    } else if (command == "dump") {
        run_dump(s, in);
    } else if (command == "decode") {
        run_decode(s, in);
    } else if (command == "preload" && read_numbers(in, v, 2)) {
        TexPackPreloadStats st;
        const int r = texpack_preload(s.pack, v[0], static_cast<unsigned>(v[1]), &st);
        std::printf("preload -> %d candidates=%u resident=%u over=%u notloaded=%u errors=%u "
                    "bytes=%" PRIu64 "\n",
                    r, st.candidates, st.resident, st.over_budget, st.not_loaded, st.errors,
                    st.resident_bytes);
    } else if (command == "flush") {
        char error[kErrorBytes] = {};
        const int r = texpack_flush_dumps(s.pack, error, sizeof error);
        if (r == -1)
            std::printf("flush -> %d %s\n", r, error);
        else
            std::printf("flush -> %d\n", r);
    } else if (command == "reset") {
        // Resets the pack's tracking but not s.vram: words written by earlier lines stay for the
        // lines that follow.
        texpack_reset_tracking(s.pack);
        std::printf("reset\n");
    } else if (command == "info") {
        print_info(s.pack);
    } else {
        return false;
    }
    return true;
}

// The script is opened before the pack is created, so a missing script returns with nothing to
// release.
int cmd_run(int argc, char** argv) {
    if (argc != 4) return usage();
    std::ifstream script(argv[3]);
    if (!script) {
        std::fprintf(stderr, "texpack-probe: cannot read %s\n", argv[3]);
        return 1;
    }
    Script s;
    char error[kErrorBytes] = {};
    if (texpack_create(argv[2], &s.pack, error, sizeof error) == 0) {
        std::printf("error: %s\n", error);
        return 1;
    }
    int status = 0;
    for (std::string line; std::getline(script, line);) {
        if (!run_line(s, line)) {
            std::fprintf(stderr, "texpack-probe: cannot run the line: %s\n", line.c_str());
            // Leaves by break and not by return, so the pack is still destroyed. Lines before the
            // bad one have taken effect, and those after it are not run.
            status = 2;
            break;
        }
        // Flushed after each line so that results stay ahead of a later message on stderr when
        // both go to the same place.
        std::fflush(stdout);
    }
    texpack_destroy(s.pack);
    return status;
}

} // namespace

// Commands receive the full argv, so their own arguments start at argv[2]. The exit status is 0
// when the command ran, 1 when a file or pack could not be opened, and 2 for bad usage or a script
// line that cannot be run.
int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    if (command == "validate") return cmd_validate(argc, argv);
    if (command == "image") return cmd_image(argc, argv);
    if (command == "name") return cmd_name(argc, argv);
    // Both names share one function, which looks at argv[1] again to tell them apart.
    if (command == "hash-words" || command == "hash-rect") return cmd_hash(argc, argv);
    if (command == "open") return cmd_open(argc, argv);
    if (command == "run") return cmd_run(argc, argv);
    return usage();
}

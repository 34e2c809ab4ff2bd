// hdtex-probe COMMAND ...: drives the hash-named texture pack and the HD texture session of the
// content library for people and scripts, over a VRAM image of its own. It draws nothing: the
// renderer services it registers with the session, with --trace-renderer, print a line.
#include "content/gpu_hd_textures.h"
#include "content/hd_texture_pack.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Parses the command line, then either answers one question about file names, checksums or a pack,
// or plays a script with one command a line. Both script kinds go through for_each_line, which
// hands the split words to a handler that answers false for a malformed line, and both work on one
// static VRAM image. pack-run holds a pack for the length of its script, while run drives the
// library's session and keeps the last drawn image in g_image for later lines. Exit codes are 0
// for success, 1 when no pack could be created and 2 for bad usage or a failed script.
constexpr size_t kVramWidth = 1024;
constexpr size_t kVramHeight = 512;
constexpr size_t kVramWords = kVramWidth * kVramHeight;
constexpr size_t kPackErrorBytes = 256;
constexpr size_t kSessionErrorBytes = 512;
constexpr size_t kDefaultListBytes = 16384;
constexpr long kDefaultWaitMs = 10000;
// Pause between two tries while a decode or a draw still answers 0; with the default limit of
// 10000 ms that allows about 2000 tries at most.
constexpr auto kPoll = std::chrono::milliseconds(5);
constexpr unsigned kPaletteShift = 32;

bool g_trace = false;
// The one entry of the pretended renderer cache. The `cached` command fills all five values
// together, a later `cached` replaces them, and renderer_cached only reads them.
uint64_t g_cached_key = 0;
uint64_t g_cached_generation = 0;
int g_cached_width = 0;
int g_cached_height = 0;
bool g_cached = false;

// Built on first use with 524288 zeroed words and never resized, so the pointer that cmd_run gives
// the session, and the one a match query carries, stays valid until the program ends.
std::vector<uint16_t>& vram() {
    static std::vector<uint16_t> image(kVramWords, 0);
    return image;
}

// Coordinates wrap at the image edges through the masks, which works because both sizes are powers
// of two: x = 1022 with w = 4 writes columns 1022, 1023, 0 and 1. A width or height of zero or
// less writes nothing.
void write_words(int x, int y, int w, int h, uint16_t word) {
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j)
            vram()[static_cast<size_t>((y + i) & int{kVramHeight - 1}) * kVramWidth +
                   static_cast<size_t>((x + j) & int{kVramWidth - 1})] = word;
}

int usage() {
    std::fprintf(stderr, "usage: hdtex-probe [--trace-renderer] name NAME...\n"
                         "       hdtex-probe crc WORD...\n"
                         "       hdtex-probe crc-zero N\n"
                         "       hdtex-probe pack ROOT\n"
                         "       hdtex-probe pack-run ROOT SCRIPT\n"
                         "       hdtex-probe run SCRIPT\n");
    return 2;
}

// Decimal, or hexadecimal after "0x"; false for anything else.
bool number(const std::string& text, long long& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    // The base is chosen here and not left to strtoll, so "010" is ten and not octal eight. "0x"
    // alone is too short to count as hexadecimal; it is read as decimal, stops at the x and is
    // refused.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    out = std::strtoll(text.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
    return *end == '\0';
}

// Always base 16, with or without a leading "0x", so "10" is sixteen here but ten in number(). The
// whole text must be consumed; "1G" stops at the G and fails.
bool hex_word(const std::string& text, unsigned long& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    out = std::strtoul(text.c_str(), &end, 16);
    return *end == '\0';
}

// Splits at any run of white space. A blank line gives an empty list, which for_each_line skips,
// so the command handlers may read w[0] without a test.
std::vector<std::string> words_of(const std::string& line) {
    std::istringstream in(line);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// The numbers of a command line after its name, the first `count` required.
bool numbers(const std::vector<std::string>& w, size_t count, std::vector<long long>& out) {
    out.clear();
    // Starts at 1 to pass over the command name and stops after `count` words, so anything further
    // on the line is ignored. With count 4, "invalidate 0 0 64 32" gives {0, 0, 64, 32}; with a
    // word missing, the size test below fails.
    for (size_t i = 1; i < w.size() && i <= count; ++i) {
        long long v = 0;
        if (!number(w[i], v)) return false;
        out.push_back(v);
    }
    return out.size() == count;
}

// Replaces what the vector held, but leaves it untouched when the file cannot be opened.
bool read_file(const std::string& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// One test at the end is enough for a failed open too: a stream that did not open stays in its
// failed state and the write does nothing.
bool write_file(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

// An invalid name gets its own line and does not stop the loop or change the exit code, so a
// caller has to read the output to tell the names apart.
int cmd_name(int argc, char** argv) {
    for (int i = 2; i < argc; ++i) {
        uint32_t t = 0;
        uint32_t p = 0;
        if (hd_texture_parse_png_filename(argv[i], &t, &p))
            std::printf("%s: %08X-%08X\n", argv[i], t, p);
        else
            std::printf("%s: invalid\n", argv[i]);
    }
    return 0;
}

int cmd_crc(int argc, char** argv) {
    std::vector<uint16_t> words;
    for (int i = 2; i < argc; ++i) {
        unsigned long v = 0;
        if (!hex_word(argv[i], v)) return usage();
        // Keeps the low 16 bits, so the argument 12345 adds the word 2345 (both hexadecimal). No
        // arguments at all gives the checksum of zero words.
        words.push_back(static_cast<uint16_t>(v));
    }
    std::printf("%08X\n", hd_texture_crc32_words_le(words.data(), words.size()));
    return 0;
}

int cmd_crc_zero(int argc, char** argv) {
    long long n = 0;
    // The sign is tested before the cast to size_t below, where a negative count would turn into a
    // huge one.
    if (argc != 3 || !number(argv[2], n) || n < 0) return usage();
    const std::vector<uint16_t> words(static_cast<size_t>(n), 0);
    std::printf("%08X\n", hd_texture_crc32_words_le(words.data(), words.size()));
    return 0;
}

// An empty ROOT argument reaches the library as a null root. The error text goes to standard
// output with the other results, and the callers detect the failure by the null pointer. The
// caller owns the pack and must destroy it.
HdTexturePack* create_pack(const char* root) {
    char error[kPackErrorBytes] = {};
    HdTexturePack* pack = nullptr;
    if (!hd_texture_pack_create(root[0] == '\0' ? nullptr : root, &pack, error, sizeof error))
        std::printf("error: %s\n", error);
    return pack;
}

int cmd_pack(int argc, char** argv) {
    if (argc != 3) return usage();
    HdTexturePack* pack = create_pack(argv[2]);
    if (pack == nullptr) return 1;
    HdTexturePackInfo info;
    hd_texture_pack_get_info(pack, &info);
    std::printf("root=%s\nreplacement_dir=%s\n", info.root, info.replacement_dir);
    std::printf("png_files=%" PRIu64 " usable=%" PRIu64 " ambiguous=%" PRIu64 " labelled=%" PRIu64
                "\n",
                info.png_files, info.usable_keys, info.ambiguous_keys, info.labelled_keys);
    std::printf("identity=%08X\n", hd_texture_pack_identity(pack));
    HdTextureLookup e;
    int ambiguous = 0;
    // The index runs until the library answers false, so no separate entry count is needed;
    // print_uploads walks the uploads the same way.
    for (size_t i = 0; hd_texture_pack_entry_at(pack, i, &e, &ambiguous); ++i)
        std::printf("entry %08X-%08X ambiguous=%d label=%s path=%s\n", e.texture_hash,
                    e.palette_hash, ambiguous, e.label, e.path);
    hd_texture_pack_destroy(pack);
    return 0;
}

// Prints one line for each tracked upload, with its fragments appended as x, y, width, height,
// source x and source y. The separator comes before every fragment but the first, so the line has
// no trailing space.
void print_uploads(const HdTexturePack* pack) {
    HdTextureUploadView view;
    for (size_t i = 0; hd_texture_pack_upload_at(pack, i, &view); ++i) {
        std::printf("upload serial=%" PRIu64 " crc=%08X size=%ux%u bounds=%d,%d,%d,%d fragments=",
                    view.serial, view.crc, unsigned{view.width}, unsigned{view.height},
                    view.bounds[0], view.bounds[1], view.bounds[2], view.bounds[3]);
        for (size_t f = 0; f < view.fragment_count; ++f) {
            const HdTextureFragment& g = view.fragments[f];
            std::printf("%s(%d,%d,%d,%d,%d,%d)", f == 0 ? "" : " ", g.x, g.y, g.width, g.height,
                        g.source_x, g.source_y);
        }
        std::printf("\n");
    }
}

// One pack-run command; false for a malformed line.
bool pack_command(HdTexturePack* pack, const std::vector<std::string>& w) {
    std::vector<long long> n;
    const std::string& c = w[0];
    // Each branch tests the name and the arguments together. A known name with bad numbers
    // therefore matches no branch, falls through to the last one and is reported as a malformed
    // line.
    if (c == "vram" && numbers(w, 5, n)) {
        write_words(int(n[0]), int(n[1]), int(n[2]), int(n[3]), uint16_t(n[4]));
    } else if (c == "track" && w.size() >= 6) {
        unsigned long word = 0;
        if (!numbers(std::vector<std::string>(w.begin(), w.begin() + 5), 4, n) ||
            !hex_word(w[5], word))
            return false;
        // "track 0 0 4 2 1F" passes 8 words of 001F. With "short" after it the call gets 7 words
        // for the same 4x2 rectangle, which shows how the library answers a length that does not
        // fit the size.
        const size_t count = size_t(n[2] * n[3]) - (w.size() > 6 && w[6] == "short" ? 1 : 0);
        const std::vector<uint16_t> words(count, uint16_t(word));
        // The image is painted as well, because the tracking call gets its own copy of the words
        // while a later `match` hands the library the whole image.
        write_words(int(n[0]), int(n[1]), int(n[2]), int(n[3]), uint16_t(word));
        uint32_t crc = 0;
        const int r =
            hd_texture_pack_track_upload(pack, unsigned(n[0]), unsigned(n[1]), unsigned(n[2]),
                                         unsigned(n[3]), words.data(), words.size(), &crc);
        std::printf("track -> %d crc=%08X\n", r, crc);
    } else if (c == "invalidate" && numbers(w, 4, n)) {
        hd_texture_pack_invalidate(pack, unsigned(n[0]), unsigned(n[1]), unsigned(n[2]),
                                   unsigned(n[3]));
    } else if (c == "reset") {
        hd_texture_pack_reset_tracking(pack);
    } else if (c == "count") {
        std::printf("count=%zu\n", hd_texture_pack_tracking_upload_count(pack));
    } else if (c == "uploads") {
        // The first two numbers are required and a third one sets the capacity. Asking for
        // w.size() - 1 numbers makes every word on the line count, so one that is not a number
        // refuses the line.
        print_uploads(pack);
    } else if (c == "list" && w.size() >= 3 && numbers(w, w.size() - 1, n)) {
        const size_t cap = n.size() > 2 ? size_t(n[2]) : kDefaultListBytes;
        // One zero byte more than the capacity told to the library, so the text printed below is
        // terminated even if all `cap` bytes were filled.
        std::vector<char> text(cap + 1, '\0');
        const int r =
            hd_texture_pack_debug_uploads_at(pack, int(n[0]), int(n[1]), text.data(), cap);
        std::printf("list -> %d\ntext=%s\n", r, text.data());
    } else if (c == "save" && w.size() == 2) {
        // The library allocates the block and this side frees it. The pointer starts as null, so
        // the free is harmless when no block was handed out.
        uint8_t* data = nullptr;
        size_t size = 0;
        const int r = hd_texture_pack_tracking_state_save(pack, &data, &size);
        if (r == 1) write_file(w[1], data, size);
        std::free(data);
        std::printf("save -> %d size=%zu\n", r, size);
    } else if ((c == "check" || c == "load") && w.size() == 2) {
        // A file that cannot be read leaves `bytes` empty, and the library is then asked about
        // zero bytes. `check` passes no pack, so it can only judge the bytes, while `load` applies
        // them to this pack.
        std::vector<uint8_t> bytes;
        read_file(w[1], bytes);
        const int r = c == "check"
                          ? hd_texture_pack_tracking_state_check(bytes.data(), bytes.size())
                          : hd_texture_pack_tracking_state_load(pack, bytes.data(), bytes.size());
        std::printf("%s -> %d\n", c.c_str(), r);
    } else if (c == "match" && numbers(w, 9, n)) {
        HdTextureDrawQuery q;
        q.page_x = uint16_t(n[0]);
        q.page_y = uint16_t(n[1]);
        q.mode = uint8_t(n[2]);
        q.u_min = uint8_t(n[3]);
        q.u_max = uint8_t(n[4]);
        q.v_min = uint8_t(n[5]);
        q.v_max = uint8_t(n[6]);
        q.clut_x = uint16_t(n[7]);
        q.clut_y = uint16_t(n[8]);
        // The query carries the live image and not a copy, so a match sees every `vram` and
        // `track` line run before it.
        q.vram = vram().data();
        q.vram_words = kVramWords;
        HdTextureMatch m;
        const int r = hd_texture_pack_match(pack, &q, &m);
        std::printf("match -> %d\n", r);
        if (r == 1)
            std::printf("matched texture=%08X palette=%08X serial=%" PRIu64
                        " upload=%ux%u source=%u,%u label=%s\n",
                        m.texture_hash, m.palette_hash, m.upload_serial, unsigned{m.upload_width},
                        unsigned{m.upload_height}, unsigned{m.source_x}, unsigned{m.source_y},
                        m.label);
    } else if ((c == "request" || c == "wait" || c == "acquire") && w.size() >= 3) {
        unsigned long t = 0;
        unsigned long p = 0;
        if (!hex_word(w[1], t) || !hex_word(w[2], p)) return false;
        // The pixels are released before the next line runs; only their size and stride are
        // printed.
        if (c == "acquire") {
            HdTexturePixels px;
            const int r = hd_texture_pack_acquire_decoded(pack, uint32_t(t), uint32_t(p), &px);
            std::printf("acquire -> %d\n", r);
            if (r == 1) std::printf("size=%ux%u stride=%u\n", px.width, px.height, px.stride);
            hd_texture_pixels_release(&px);
            return true;
        }
        long long wait_ms = kDefaultWaitMs;
        if (w.size() > 3 && !number(w[3], wait_ms)) return false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
        // The answer 0 means not finished yet. `request` asks once, while `wait` asks again until
        // the answer changes or the time is up, so a final 0 from `wait` is a timeout. Both words
        // print "request ->".
        int r = hd_texture_pack_request_decode(pack, uint32_t(t), uint32_t(p));
        while (c == "wait" && r == 0 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(kPoll);
            r = hd_texture_pack_request_decode(pack, uint32_t(t), uint32_t(p));
        }
        std::printf("request -> %d\n", r);
    } else if (c == "preload" && numbers(w, 2, n)) {
        HdTexturePreloadStats s;
        const int r = hd_texture_pack_preload(pack, uint64_t(n[0]), unsigned(n[1]), &s);
        std::printf("preload -> %d candidates=%u resident=%u over=%u notloaded=%u errors=%u "
                    "bytes=%" PRIu64 "\n",
                    r, s.candidates, s.resident, s.over_budget, s.not_loaded, s.errors,
                    s.resident_bytes);
    } else {
        return false;
    }
    return true;
}

bool for_each_line(const char* script,
                   const std::function<bool(const std::vector<std::string>&)>& run) {
    // Stops at the first malformed line, so the commands before it have already taken effect and
    // printed. The handler's own results, such as "-> 0", are not failures here; scripts are
    // judged by their output.
    std::ifstream in(script);
    if (!in) {
        std::fprintf(stderr, "hdtex-probe: cannot read %s\n", script);
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        const std::vector<std::string> w = words_of(line);
        if (w.empty()) continue;
        if (!run(w)) {
            std::fprintf(stderr, "hdtex-probe: bad command: %s\n", line.c_str());
            return false;
        }
        // Flushed after each command, so the results so far are out even if a later command ends
        // the process.
        std::fflush(stdout);
    }
    return true;
}

int cmd_pack_run(int argc, char** argv) {
    if (argc != 4) return usage();
    HdTexturePack* pack = create_pack(argv[2]);
    if (pack == nullptr) return 1;
    const bool ok = for_each_line(
        argv[3], [&](const std::vector<std::string>& w) { return pack_command(pack, w); });
    // Destroyed after a failed script too, since `ok` is only turned into the exit code
    // afterwards.
    hd_texture_pack_destroy(pack);
    return ok ? 0 : 2;
}

// The image of the last `draw`, kept between lines so that `px` can read it and `cached` can take
// its generation. draw_command, `release` and cmd_run release it.
GpuHdTextureImage g_image;

void print_diag() {
    GpuHdTextureDiag d;
    gpu_hd_textures_get_diag(&d);
    std::printf("root=%s\nactive=%d\nreplacements=%d\ndump=%d\nformat=%d\n", d.root, d.active,
                d.replacements, d.dump, d.format);
    // The counters come in two lists because the diagnostic text is printed between them; moving
    // an entry changes the line order that readers of this output see.
    const std::pair<const char*, uint64_t> counts[] = {
        {"draw_queries", d.draw_queries},       {"matched_draws", d.matched_draws},
        {"ready_draws", d.ready_draws},         {"applied_draws", d.applied_draws},
        {"dumped_textures", d.dumped_textures}, {"replacement_count", d.replacement_count}};
    for (const auto& [name, value] : counts)
        std::printf("%s=%" PRIu64 "\n", name, value);
    std::printf("diagnostic=%s\n", d.diagnostic);
    const std::pair<const char*, uint64_t> rest[] = {
        {"pending_dump_sources", d.pending_dump_sources},
        {"composition_hits", d.composition_hits},
        {"composition_builds", d.composition_builds},
        {"composition_pixels", d.composition_pixels},
        {"gl_uploads", d.gl_uploads},
        {"gl_evictions", d.gl_evictions},
        {"decoded_images", d.decoded_images},
        {"decode_evictions", d.decode_evictions},
        {"decoded_bytes", d.decoded_bytes}};
    for (const auto& [name, value] : rest)
        std::printf("%s=%" PRIu64 "\n", name, value);
}

// Seven numbers are required, then options in any order. "draw 640 0 1 0 63 0 63 5 semi" gives
// page values 640, 0 and 1, the uv limits 0, 63, 0 and 63, the window 5 and semi set.
bool draw_command(const std::vector<std::string>& w, bool observe) {
    std::vector<long long> n;
    if (!numbers(std::vector<std::string>(w.begin(), w.begin() + std::min<size_t>(w.size(), 8)), 7,
                 n))
        return false;
    long long window = 0;
    bool semi = false;
    bool wait = false;
    for (size_t i = 8; i < w.size(); ++i) {
        // `wait` is an option of `draw` only. After `observe` it falls through to number(), which
        // refuses it, and the line is malformed. If several numbers follow, the last one becomes
        // the window.
        if (w[i] == "semi")
            semi = true;
        else if (w[i] == "wait" && !observe)
            wait = true;
        else if (!number(w[i], window))
            return false;
    }
    if (observe) {
        gpu_hd_textures_observe_draw(int(n[0]), int(n[1]), int(n[2]), int(n[3]), int(n[4]),
                                     int(n[5]), int(n[6]), uint32_t(window), semi ? 1 : 0);
        return true;
    }
    // The previous image has to go first, because acquiring writes over g_image and the old one
    // could no longer be released.
    gpu_hd_textures_release_image(&g_image);
    const int32_t uv[4] = {int32_t(n[3]), int32_t(n[4]), int32_t(n[5]), int32_t(n[6])};
    const auto draw = [&] {
        return gpu_hd_textures_acquire_gl_draw(uint16_t(n[0]), uint16_t(n[1]), uint16_t(n[2]), uv,
                                               uint32_t(window), semi ? 1 : 0, &g_image);
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDefaultWaitMs);
    int r = draw();
    // Only the answer 0 is tried again; any other answer ends the wait at once. Each try repeats
    // the whole acquire call, so its draw counts may rise by more than one for a single line.
    while (wait && r == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(kPoll);
        r = draw();
    }
    std::printf("draw -> %d\n", r);
    if (r == 1)
        std::printf("image kind=%d key=%016" PRIX64 " gen=%" PRIu64
                    " size=%ux%u stride=%u origin=%d,%d span=%d,%d pixels=%s\n",
                    g_image.kind, g_image.key, g_image.generation, g_image.width, g_image.height,
                    g_image.stride, g_image.origin_u, g_image.origin_v, g_image.span_u,
                    g_image.span_v, g_image.pixels != nullptr ? "set" : "null");
    return true;
}

void vram_rect(const std::vector<long long>& n, uint16_t word) {
    write_words(int(n[0]), int(n[1]), int(n[2]), int(n[3]), word);
}

bool session_command(const std::vector<std::string>& w) {
    std::vector<long long> n;
    const std::string& c = w[0];
    char err[kSessionErrorBytes] = {};
    // The empty first element stands in for the command name, which numbers() skips. A root of "-"
    // becomes the empty string, since an empty word cannot be written in a script split at spaces.
    if (c == "configure" && w.size() == 4 &&
        numbers(std::vector<std::string>{"", w[2], w[3]}, 2, n)) {
        const int r = gpu_hd_textures_configure(w[1] == "-" ? "" : w[1].c_str(), int(n[0]),
                                                int(n[1]), err, sizeof err);
        std::printf("configure -> %d\n", r);
        if (r == 0) std::printf("err=%s\n", err);
    } else if (c == "reload") {
        const int r = gpu_hd_textures_reload(err, sizeof err);
        std::printf("reload -> %d\n", r);
        if (r == 0) std::printf("err=%s\n", err);
    } else if (c == "shutdown") {
        gpu_hd_textures_shutdown();
    } else if (c == "dump" && numbers(w, 1, n)) {
        gpu_hd_textures_set_dump_enabled(int(n[0]));
    } else if (c == "suppress" && numbers(w, 1, n)) {
        gpu_hd_textures_suppress_dumps(int(n[0]));
    } else if (c == "reset") {
        gpu_hd_textures_reset_tracking();
    } else if (c == "restage") {
        gpu_hd_textures_restage();
    } else if ((c == "upload" || c == "fill") && w.size() == 6 &&
               numbers(std::vector<std::string>(w.begin(), w.begin() + 5), 4, n)) {
        unsigned long word = 0;
        if (!hex_word(w[5], word)) return false;
        // An upload is announced before the image changes and tracked after it. The calls carry
        // only the rectangle, so the session has to find the new words in the image that cmd_run
        // gave it. A fill changes the image first and then invalidates the area.
        if (c == "upload") gpu_hd_textures_begin_upload(int(n[0]), int(n[1]), int(n[2]), int(n[3]));
        vram_rect(n, uint16_t(word));
        if (c == "upload")
            gpu_hd_textures_track_upload(int(n[0]), int(n[1]), int(n[2]), int(n[3]));
        else
            gpu_hd_textures_invalidate(int(n[0]), int(n[1]), int(n[2]), int(n[3]));
    } else if (c == "copy" && numbers(w, 6, n)) {
        gpu_hd_textures_begin_copy(int(n[0]), int(n[1]), int(n[2]), int(n[3]), int(n[4]),
                                   int(n[5]));
        std::vector<uint16_t>& v = vram();
        // The source is read from a snapshot, so an overlapping copy does not read words it has
        // just written: moving 4 words from column 0 to column 1 keeps their old values. Both
        // sides wrap at the image edges like write_words.
        const std::vector<uint16_t> before = v;
        for (long long i = 0; i < n[5]; ++i)
            for (long long j = 0; j < n[4]; ++j)
                v[size_t((n[3] + i) & (kVramHeight - 1)) * kVramWidth +
                  size_t((n[2] + j) & (kVramWidth - 1))] =
                    before[size_t((n[1] + i) & (kVramHeight - 1)) * kVramWidth +
                           size_t((n[0] + j) & (kVramWidth - 1))];
        gpu_hd_textures_end_copy();
    } else if (c == "draw" || c == "observe") {
        return draw_command(w, c == "observe");
    } else if (c == "px" && numbers(w, 2, n)) {
        // Without pixels, or outside the image, the line counts as malformed and the script ends.
        // The stride is in bytes and a pixel has 4, so with a stride of 64 pixel 3,2 starts at
        // byte 2 * 64 + 3 * 4 = 140.
        if (g_image.pixels == nullptr || n[0] < 0 || n[1] < 0 || n[0] >= g_image.width ||
            n[1] >= g_image.height)
            return false;
        const uint8_t* p = g_image.pixels + size_t(n[1]) * g_image.stride + size_t(n[0]) * 4;
        std::printf("px %lld,%lld = %u %u %u %u\n", n[0], n[1], p[0], p[1], p[2], p[3]);
    } else if (c == "release") {
        gpu_hd_textures_release_image(&g_image);
    } else if (c == "cached" && numbers(w, 3, n)) {
        g_cached = true;
        g_cached_key = uint64_t(n[0]);
        // The generation is taken from the last drawn image and not from the line, so `cached`
        // belongs after the `draw` whose image it should describe. The `draw` output shows the key
        // in hexadecimal, so it needs a "0x" here.
        g_cached_generation = g_image.generation;
        g_cached_width = int(n[1]);
        g_cached_height = int(n[2]);
    } else if (c == "diag") {
        print_diag();
    } else if (c == "save" && w.size() == 2) {
        uint8_t* data = nullptr;
        size_t size = 0;
        const int r = gpu_hd_textures_residency_save(&data, &size);
        if (r == 1) write_file(w[1], data, size);
        std::free(data);
        std::printf("save -> %d size=%zu\n", r, size);
    } else if (c == "load" && w.size() == 2) {
        std::vector<uint8_t> bytes;
        read_file(w[1], bytes);
        std::printf("load -> %d\n", gpu_hd_textures_residency_load(bytes.data(), bytes.size()));
    } else {
        return false;
    }
    return true;
}

int cmd_run(int argc, char** argv) {
    if (argc != 3) return usage();
    // The session needs the image before the first script line, as its upload and draw calls pass
    // no words of their own.
    gpu_hd_textures_set_vram(vram().data());
    const bool ok = for_each_line(argv[2], session_command);
    // The image is released while the session is still up, and shut down follows even when the
    // script failed.
    gpu_hd_textures_release_image(&g_image);
    gpu_hd_textures_shutdown();
    return ok ? 0 : 2;
}

// The renderer services: no cache but the one `cached` sets up, and an optional trace.
void renderer_clear() {
    if (g_trace) std::printf("renderer: clear\n");
}

// Both key and generation must match, so an entry stored for an older generation is a miss. On a
// miss the sizes are left alone, and either size pointer may be null.
int renderer_cached(uint64_t key, uint64_t generation, int* width, int* height) {
    const bool hit = g_cached && key == g_cached_key && generation == g_cached_generation;
    if (g_trace)
        std::printf("renderer: cached %" PRIu64 " %" PRIu64 " -> %d\n", key, generation,
                    hit ? 1 : 0);
    if (!hit) return 0;
    if (width != nullptr) *width = g_cached_width;
    if (height != nullptr) *height = g_cached_height;
    return 1;
}

void renderer_mode(int mode) {
    if (g_trace) std::printf("renderer: mode %d\n", mode != 0 ? 1 : 0);
}

void renderer_sync(const char* reason) {
    if (g_trace) std::printf("renderer: sync %s\n", reason != nullptr ? reason : "");
}

// Static storage, because main passes its address and not a copy. The entries are positional and
// must follow the member order of the struct.
constexpr GpuHdTextureRenderer kRenderer = {renderer_clear, renderer_cached, renderer_mode,
                                            renderer_sync};

} // namespace

int main(int argc, char** argv) {
    gpu_hd_textures_set_renderer(&kRenderer);
    if (argc >= 2 && std::strcmp(argv[1], "--trace-renderer") == 0) {
        // Dropping the option moves the command back to argv[1], so the handlers can count their
        // arguments from argv[2] with or without a trace. It is accepted only in first place.
        g_trace = true;
        --argc;
        ++argv;
    }
    if (argc < 2) return usage();
    const std::string command = argv[1];
    if (command == "name") return cmd_name(argc, argv);
    if (command == "crc") return cmd_crc(argc, argv);
    if (command == "crc-zero") return cmd_crc_zero(argc, argv);
    if (command == "pack") return cmd_pack(argc, argv);
    if (command == "pack-run") return cmd_pack_run(argc, argv);
    if (command == "run") return cmd_run(argc, argv);
    return usage();
}

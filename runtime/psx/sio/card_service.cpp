// Card files come from anywhere: every pointer, size and name in them is checked before use, chains
// cannot loop or leave the card, and nothing is written to a card file unless the draft's checks,
// both backups and the read-back of each write succeed.
#include "psx/sio/card_service.h"

#include "config/config_atomic_write.h"
#include "platform/platform_fs.h"
#include "psx/sio/memcard_file.h"
#include "util/psx_hash.h"
#include "util/psx_hash_file.h"

#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr int kSlots = 2;
constexpr const char* kNewCardNote =
    "A new, empty card: its file is made when you save it, or when the game starts.";
constexpr uint32_t kBlockBytes = 8192;
// Frames 16 to 35 hold the broken-sector list; `analyse` accepts a card only when each of them
// starts with kBrokenUnused.
constexpr uint32_t kFirstBrokenFrame = 16;
constexpr uint32_t kLastBrokenFrame = 35;
constexpr uint32_t kBrokenUnused = 0xFFFFFFFF;
// In the link field, which otherwise holds a block number from 0 to 14, not a directory frame
// number.
constexpr uint16_t kChainEnd = 0xFFFF;
constexpr uint8_t kStateFirst = 0x51;
constexpr uint8_t kStateMiddle = 0x52;
constexpr uint8_t kStateLast = 0x53;
constexpr uint8_t kStateFree = 0xA0;
constexpr uint8_t kStateDeletedLast = 0xA3;
constexpr uint8_t kStateDeletedOffset = kStateFirst ^ 0xA1; // 0x5n -> 0xAn
constexpr uint8_t kInUseHigh = 0x50;
constexpr size_t kSizeOffset = 4;
constexpr size_t kNextOffset = 8;
constexpr size_t kNameOffset = 0x0A;
// 21 bytes including the terminating NUL, so a valid name has at most 20 characters.
constexpr size_t kNameBytes = 0x1F - kNameOffset;
constexpr size_t kCheckOffset = MEMCARD_FRAME - 1;
constexpr size_t kTitleOffset = 4;
constexpr size_t kTitleBytes = 64;
constexpr size_t kIconFlagOffset = 2;
constexpr uint8_t kIconOneFrame = 0x11;
constexpr size_t kPaletteOffset = 0x60;
constexpr size_t kPaletteColours = 16;
constexpr size_t kIconSide = 16;
constexpr size_t kRgbaBytes = 4;
constexpr uint8_t kOpaque = 255;
constexpr size_t kGameIdStart = 2;
constexpr size_t kGameIdLength = 10;
constexpr size_t kGameIdLetters = 4;
constexpr size_t kBackupHashDigits = 16;
constexpr uint32_t kFullWidthFirst = 0xFF01;
constexpr uint32_t kFullWidthLast = 0xFF5E;
// The distance between the two ranges: 0xFF21, the full-width A, minus 0xFEE0 is 0x41, the ASCII
// A.
constexpr uint32_t kFullWidthToAscii = 0xFEE0;
constexpr uint32_t kIdeographicSpace = 0x3000;
// One directory frame and all 15 blocks: 128 + 15 * 8192 = 123008 bytes.
constexpr size_t kSingleSaveMax = MEMCARD_FRAME + MEMCARD_BLOCKS * kBlockBytes;
constexpr const char* kBackupConfig = "memcard-backups.cfg";
constexpr const char* kPrimaryKey = "primary=";
constexpr const char* kSecondaryKey = "secondary=";
constexpr const char* kMountTable = "/proc/self/mounts";
constexpr std::string_view kDevicePrefix = "/dev/";
constexpr std::string_view kReadOnly = "ro";

using Bytes = std::vector<uint8_t>;

struct SaveTexts {
    std::string file_name, title, region, game_id, raw_title;
};

// One card slot with two copies of its file: `disk` is the reference for discarding and for
// noticing outside changes, while edits touch only the draft. `state` and `infos` hold raw
// pointers into this same object's strings and vectors, so a copied or moved Slot would need
// `describe` again before its state is read.
struct Slot {
    bool held = false; // the slot has held a card since the service opened
    std::string path;
    Bytes disk;        // the file's bytes as last read or written (image and kept tail)
    Bytes image, tail; // the draft
    bool tail_dropped = false;
    bool dirty = false;
    // Whether Save Card may replace the file at `path`. Edits to the draft do not depend on it.
    bool writable = false;
    bool unmade = false; // the file does not exist yet
    // Identifies the draft's content for callers: a request that carries another number was made
    // against an older save list and is refused.
    uint64_t revision = 0;
    // Rebuilt from the draft by `describe`.
    std::string note;
    std::vector<SaveTexts> texts;
    std::vector<RecompCardSaveInfo> infos;
    RecompCardState state{};
};

struct Service {
    Slot slots[kSlots];
    // Shared by both slots, so a number is not handed out twice in one service. Starting at 1
    // keeps it apart from the 0 of a slot that never held a card.
    uint64_t next_revision = 1;
    std::string backup[kSlots];
    std::filesystem::path config_file;
};

// A save's blocks (0 to 14) in chain order.
struct Chain {
    uint32_t first_frame = 0;
    std::vector<uint32_t> blocks;
};

// `valid` says only that the card is formatted; `structure_ok` also needs an empty `problem`.
// Intact chains are listed even when the card has errors elsewhere, so its good saves can still be
// shown.
struct Analysis {
    bool valid = false;
    bool structure_ok = false;
    std::string problem;
    std::vector<Chain> chains; // the intact ones, in directory order
};

// Thrown by the operations and turned into the caller's error text by service_command. It does not
// derive from std::exception, so a handler for that type alone would miss it.
struct Failure {
    std::string message;
    int error = 0; // errno of a failed write, when that is the cause
};

std::string vformat(const char* format, va_list args) {
    // Longer messages are cut to this buffer, terminator included.
    char buffer[kCardErrorBytes];
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    return buffer;
}

std::string text_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string text_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    return text;
}

[[noreturn]] void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
void fail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    throw Failure{std::move(text), 0};
}

uint8_t* frame_at(Bytes& image, uint32_t frame) {
    return image.data() + size_t(frame) * MEMCARD_FRAME;
}
// Directory frame f, from 1 to 15, describes block f - 1; frame 0 is the card's header. Much of
// the code below converts between the two numberings.
const uint8_t* frame_at(const Bytes& image, uint32_t frame) {
    return image.data() + size_t(frame) * MEMCARD_FRAME;
}
// Assembled byte by byte, so the result depends neither on the host's byte order nor on the
// alignment of `p`.
uint32_t read_u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t read_u16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
void write_u32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
void write_u16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
bool in_use(uint8_t state) {
    // True for 0x51 to 0x53, but also for unknown states such as 0x5F, so a block with a damaged
    // state is not handed out as free.
    return (state & 0xF0) == kInUseHigh;
}
bool known_state(uint8_t state) {
    return state == kStateFirst || state == kStateMiddle || state == kStateLast ||
           (state >= kStateFree && state <= kStateDeletedLast);
}
// A name is valid when it is non-empty and ends with a NUL inside its field.
bool name_valid(const uint8_t* frame) {
    return frame[kNameOffset] != 0 && std::memchr(frame + kNameOffset, 0, kNameBytes) != nullptr;
}
std::string name_of(const uint8_t* frame) {
    const char* p = reinterpret_cast<const char*>(frame + kNameOffset);
    // The length is bounded by the field, because a damaged entry may lack the NUL.
    return std::string(p, strnlen(p, kNameBytes));
}
uint8_t* block_data(Bytes& image, uint32_t block) {
    return image.data() + size_t(block + 1) * kBlockBytes;
}
const uint8_t* block_data(const Bytes& image, uint32_t block) {
    // The + 1 skips the first 8 KiB, which holds the header, the directory and the broken-sector
    // list: block 0 starts at byte 8192.
    return image.data() + size_t(block + 1) * kBlockBytes;
}

// Follows the chain that starts at directory frame `first`: empty when it is not intact.
std::vector<uint32_t> follow_chain(const Bytes& image, uint32_t first, std::vector<bool>& seen) {
    std::vector<uint32_t> blocks;
    uint32_t block = first - 1;
    for (;;) {
        // `seen` arrives with the blocks of earlier intact chains already marked, so this one test
        // stops loops as well as chains that run into another save.
        if (seen[block]) return {};
        seen[block] = true;
        blocks.push_back(block);
        const uint8_t* entry = frame_at(image, block + 1);
        const uint8_t state = entry[0];
        const uint16_t next = read_u16(entry + kNextOffset);
        const bool head = blocks.size() == 1;
        // The first block must be 0x51 and each later one 0x52 or 0x53; a second 0x51 would mean
        // that the link runs into another save's head.
        if (head ? state != kStateFirst : state != kStateMiddle && state != kStateLast) return {};
        // A chain may end at its head, for a save of one block, or at a 0x53 entry. A 0x52 entry
        // with no successor is a chain that was cut short.
        if (next == kChainEnd)
            return (head || state == kStateLast) ? blocks : std::vector<uint32_t>{};
        // The range test keeps the next pass inside both `seen` and the directory, since `next`
        // comes straight from the file.
        if (state == kStateLast || next >= MEMCARD_BLOCKS) return {};
        block = next;
    }
}

Analysis analyse(const Bytes& image) {
    Analysis a;
    a.valid = memcard_is_formatted(image.data());
    std::string problem;
    // Keeps the first problem only, so the order of the passes below decides which message the
    // user sees.
    auto note = [&](const std::string& text) {
        if (problem.empty()) problem = text;
    };
    for (uint32_t f = 1; f <= MEMCARD_BLOCKS; ++f) {
        const uint8_t* entry = frame_at(image, f);
        if (entry[kCheckOffset] != memcard_frame_check(entry))
            note(text_printf("Directory entry %u has a wrong check byte.", f));
        if (!known_state(entry[0]))
            note(text_printf("Directory entry %u has an unknown block state.", f));
    }
    std::vector<bool> chained(MEMCARD_BLOCKS, false);
    for (uint32_t f = 1; f <= MEMCARD_BLOCKS; ++f) {
        const uint8_t* entry = frame_at(image, f);
        if (entry[0] != kStateFirst) continue;
        // Works on a copy: if the chain turns out broken, the blocks it visited stay unclaimed and
        // cannot make a later, intact chain fail.
        std::vector<bool> seen = chained;
        std::vector<uint32_t> blocks = follow_chain(image, f, seen);
        // The size field must agree with the number of blocks: a chain of two needs 2 * 8192 =
        // 16384.
        const bool intact = !blocks.empty() &&
                            read_u32(entry + kSizeOffset) == blocks.size() * kBlockBytes &&
                            name_valid(entry);
        if (!intact) {
            note(text_printf("Directory entry %u: a save's block chain is broken.", f));
            continue;
        }
        for (uint32_t b : blocks)
            chained[b] = true;
        a.chains.push_back({f, std::move(blocks)});
    }
    // Finds orphans, that is middle or last blocks which no intact chain has claimed. This must
    // follow the pass above, which fills `chained`.
    for (uint32_t f = 1; f <= MEMCARD_BLOCKS; ++f) {
        const uint8_t state = frame_at(image, f)[0];
        if ((state == kStateMiddle || state == kStateLast) && !chained[f - 1])
            note(text_printf("Directory entry %u: a save's block chain is broken.", f));
    }
    for (uint32_t f = kFirstBrokenFrame; f <= kLastBrokenFrame; ++f)
        if (read_u32(frame_at(image, f)) != kBrokenUnused) {
            note("The broken-sector list is in use.");
            break;
        }
    a.structure_ok = a.valid && problem.empty();
    a.problem = problem;
    return a;
}

// Shift-JIS title bytes as UTF-8, full-width ASCII forms folded; bytes iconv rejects become "?".
std::string readable_title(const std::string& raw) {
    std::u32string wide;
    iconv_t cd = iconv_open("UTF-32LE", "CP932");
    // Without the converter the ASCII bytes still come through and each other byte becomes "?", so
    // a title is shown in any case.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        for (unsigned char c : raw)
            wide.push_back(c < 0x80 ? c : U'?');
    } else {
        std::string in = raw;
        char* src = in.data();
        size_t left = in.size();
        while (left > 0) {
            char32_t out[kTitleBytes];
            char* dst = reinterpret_cast<char*>(out);
            size_t room = sizeof(out);
            // iconv advances `src` and lowers `left` itself. What it decoded before an error is in
            // `out`, so that part is appended before the error is handled.
            size_t r = iconv(cd, &src, &left, &dst, &room);
            size_t got = (sizeof(out) - room) / sizeof(char32_t);
            wide.append(out, got);
            // E2BIG only means that `out` is full, and the loop goes on with an empty one. Any
            // other error, a character cut off at the end included, costs one input byte; skipping
            // it is what lets the loop finish.
            if (r == size_t(-1) && errno != E2BIG) {
                wide.push_back(U'?');
                ++src;
                --left;
                // Puts the converter back in its initial state, so the bad byte does not affect
                // what follows.
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
            }
        }
        iconv_close(cd);
    }
    std::string utf8;
    for (char32_t c : wide) {
        // Folding comes before the encoding, so a folded letter takes the one-byte branch: 0xFF21
        // becomes 0x41.
        if (c >= kFullWidthFirst && c <= kFullWidthLast) c -= kFullWidthToAscii;
        if (c == kIdeographicSpace) c = U' ';
        if (c < 0x80) {
            utf8 += char(c);
        } else if (c < 0x800) {
            utf8 += char(0xC0 | (c >> 6));
            utf8 += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            utf8 += char(0xE0 | (c >> 12));
            utf8 += char(0x80 | ((c >> 6) & 0x3F));
            utf8 += char(0x80 | (c & 0x3F));
        } else {
            utf8 += char(0xF0 | (c >> 18));
            utf8 += char(0x80 | ((c >> 12) & 0x3F));
            utf8 += char(0x80 | ((c >> 6) & 0x3F));
            utf8 += char(0x80 | (c & 0x3F));
        }
    }
    return utf8;
}

const char* region_of(const std::string& name) {
    const std::string_view prefix = std::string_view(name).substr(0, 2);
    if (prefix == "BI") return "Japan";
    if (prefix == "BA") return "America";
    if (prefix == "BE") return "Europe";
    return "Unknown";
}

// Takes the ten characters after the two-letter region prefix: four capitals, "-" or "P", then
// five digits. "BASLUS-00000SAVE" gives "SLUS-00000"; a name shorter than 12 characters or of
// another shape gives an empty string.
std::string game_id_of(const std::string& name) {
    if (name.size() < kGameIdStart + kGameIdLength) return {};
    const std::string id = name.substr(kGameIdStart, kGameIdLength);
    for (size_t i = 0; i < kGameIdLetters; ++i)
        if (id[i] < 'A' || id[i] > 'Z') return {};
    if (id[kGameIdLetters] != '-' && id[kGameIdLetters] != 'P') return {};
    for (size_t i = kGameIdLetters + 1; i < kGameIdLength; ++i)
        if (id[i] < '0' || id[i] > '9') return {};
    return id;
}

uint8_t expand_channel(uint32_t c) {
    // Repeats the top bits in the low ones so that the full range is reached: 31 becomes 248 | 7 =
    // 255, where a plain shift would stop at 248.
    return uint8_t((c << 3) | (c >> 2));
}

void decode_icons(const Bytes& image, uint32_t block, RecompCardSaveInfo& info) {
    const uint8_t* data = block_data(image, block);
    const uint8_t flag = data[kIconFlagOffset];
    // The flag gives the number of frames, 0x11 for one and 0x12 for two. The upper bound also
    // protects info.frames, which has room for kCardIconFrames; an unknown flag yields no icon.
    const bool known = flag >= kIconOneFrame && flag < kIconOneFrame + kCardIconFrames;
    info.frame_count = known ? flag - kIconOneFrame + 1 : 0;
    const uint8_t* palette = data + kPaletteOffset;
    for (uint32_t k = 0; k < info.frame_count; ++k) {
        // The pictures follow the title frame. Each has 16 * 16 pixels at 4 bits, which is 128
        // bytes or exactly one frame.
        const uint8_t* pixels = data + (1 + k) * MEMCARD_FRAME;
        for (size_t p = 0; p < kIconSide * kIconSide; ++p) {
            const uint8_t byte = pixels[p / 2];
            // Two pixels share a byte and the low half is the left one: 0x21 is colour 1, then
            // colour 2.
            const size_t index = (p % 2 == 0) ? (byte & 0x0F) : (byte >> 4);
            const uint16_t colour = read_u16(palette + 2 * (index % kPaletteColours));
            uint8_t* out = info.frames[k] + p * kRgbaBytes;
            out[0] = expand_channel(colour & 0x1F);
            out[1] = expand_channel((colour >> 5) & 0x1F);
            out[2] = expand_channel((colour >> 10) & 0x1F);
            // Only the value 0x0000 is transparent; black with its top bit set, 0x8000, stays
            // opaque.
            out[3] = colour == 0 ? 0 : kOpaque;
        }
    }
}

// Rebuilds all that the launcher sees of a slot from the draft and the flags. It must run after
// each change to them, and it ends the life of the strings and arrays that the previous state
// pointed to.
void describe(Slot& s) {
    const Analysis a = analyse(s.image);
    s.note = a.problem;
    // One note is shown, by urgency: a structural problem first, then a tail too long to keep, a
    // kept tail, and last a file not made yet.
    if (s.note.empty() && s.tail_dropped)
        s.note = text_printf("The file holds more than %u bytes after the card image; this card "
                             "can only be read.",
                             MEMCARD_SIZE);
    else if (s.note.empty() && !s.tail.empty())
        s.note = text_printf("The file holds %llu bytes after the card image; they are kept.",
                             static_cast<unsigned long long>(s.tail.size()));
    else if (s.note.empty() && s.unmade)
        s.note = kNewCardNote;
    s.texts.clear();
    s.infos.assign(a.chains.size(), RecompCardSaveInfo{});
    for (const Chain& chain : a.chains) {
        const uint8_t* entry = frame_at(s.image, chain.first_frame);
        SaveTexts t;
        t.file_name = name_of(entry);
        const uint8_t* title_frame = block_data(s.image, chain.blocks[0]);
        // Only a title frame that starts with "SC" is read as one; otherwise the file name serves
        // as the title and no icon is decoded.
        if (title_frame[0] == 'S' && title_frame[1] == 'C') {
            const char* raw = reinterpret_cast<const char*>(title_frame + kTitleOffset);
            t.raw_title.assign(raw, strnlen(raw, kTitleBytes));
            t.title = readable_title(t.raw_title);
        } else {
            t.title = t.file_name;
        }
        t.region = region_of(t.file_name);
        t.game_id = game_id_of(t.file_name);
        s.texts.push_back(std::move(t));
    }
    uint16_t used = 0;
    int32_t free_blocks = 0;
    for (uint32_t f = 1; f <= MEMCARD_BLOCKS; ++f) {
        if (in_use(frame_at(s.image, f)[0]))
            used = uint16_t(used | 1u << (f - 1));
        else
            ++free_blocks;
    }
    // A second pass, because the c_str() pointers are good only once `texts` has stopped growing:
    // a reallocation moves the strings, and short ones keep their characters inside the object.
    for (size_t i = 0; i < a.chains.size(); ++i) {
        RecompCardSaveInfo& info = s.infos[i];
        const SaveTexts& t = s.texts[i];
        info.file_name = t.file_name.c_str();
        info.title = t.title.c_str();
        info.region = t.region.c_str();
        info.game_id = t.game_id.c_str();
        info.raw_title = t.raw_title.c_str();
        info.size = read_u32(frame_at(s.image, a.chains[i].first_frame) + kSizeOffset);
        info.block_count = uint32_t(a.chains[i].blocks.size());
        if (const uint8_t* d = block_data(s.image, a.chains[i].blocks[0]);
            d[0] == 'S' && d[1] == 'C')
            decode_icons(s.image, a.chains[i].blocks[0], info);
    }
    RecompCardState& st = s.state;
    st = RecompCardState{};
    st.path = s.path.c_str();
    st.error = "";
    st.note = s.note.c_str();
    st.present = 1;
    st.valid = a.valid;
    st.structure_ok = a.structure_ok;
    st.writable = s.writable;
    st.dirty = s.dirty;
    st.free_blocks = free_blocks;
    st.used_blocks = used;
    st.revision = s.revision;
    st.save_count = s.infos.size();
    st.saves = s.infos.empty() ? nullptr : s.infos.data();
}

Bytes whole_file(const Bytes& image, const Bytes& tail) {
    Bytes all = image;
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
}

// The whole file, or false with errno set (a missing file included).
bool read_all(const std::string& path, Bytes& out, size_t limit) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    out.clear();
    uint8_t buffer[kBlockBytes];
    size_t n = 0;
    bool ok = true;
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) {
        out.insert(out.end(), buffer, buffer + n);
        // Stops soon after the limit and still returns true, with more than `limit` bytes in
        // `out`. Callers notice this through the size or through a comparison with the expected
        // bytes.
        if (out.size() > limit) break;
    }
    if (std::ferror(f)) ok = false;
    int saved = errno;
    std::fclose(f);
    // fclose may change errno, which callers use for their message.
    errno = saved;
    return ok;
}

// A file can be made or replaced in the path's folder.
bool folder_writable(const std::string& path) {
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) folder = ".";
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

bool file_writable(const std::string& path) {
    struct stat st {};
    // The mode bit is tested as well, because a process with root rights could open a file that
    // its owner marked read-only.
    if (::stat(path.c_str(), &st) != 0 || (st.st_mode & S_IWUSR) == 0) return false;
    // "r+b" neither creates nor truncates, so the test leaves the content alone.
    FILE* f = std::fopen(path.c_str(), "r+b");
    if (f == nullptr) return false;
    std::fclose(f);
    return folder_writable(path);
}

uint64_t take_revision(Service& svc) {
    return svc.next_revision++;
}

Slot& card_of(Service& svc, int slot) {
    Slot& s = svc.slots[slot];
    if (!s.held) fail("Memory Card %d has no card.", slot + 1);
    return s;
}

void check_revision(const Slot& s, int slot, uint64_t revision) {
    if (s.revision != revision) fail("Memory Card %d changed; review it and try again.", slot + 1);
}

void check_structure(const Slot& s, int slot) {
    if (!analyse(s.image).structure_ok)
        fail("Memory Card %d has errors, so it cannot be changed.", slot + 1);
}

// `index` is a position in the list of intact chains, the same order in which `describe` fills the
// saves, so it is meaningful only for the revision the caller saw.
Chain chain_at(const Slot& s, int slot, uint64_t index) {
    Analysis a = analyse(s.image);
    if (index >= a.chains.size())
        fail("Memory Card %d has no save %llu.", slot + 1, static_cast<unsigned long long>(index));
    return a.chains[index];
}

// The common end of each change to the draft. The new revision makes requests based on the earlier
// save list fail in check_revision.
void edited(Service& svc, Slot& s) {
    s.dirty = true;
    s.revision = take_revision(svc);
    describe(s);
}

// Adds one save (its directory frame and its blocks in order) to a slot's draft.
void insert_save(Service& svc, int slot, const uint8_t* entry,
                 const std::vector<const uint8_t*>& blocks) {
    Slot& s = svc.slots[slot];
    const std::string name = name_of(entry);
    std::vector<uint32_t> free_list;
    for (uint32_t f = 1; f <= MEMCARD_BLOCKS; ++f) {
        const uint8_t* e = frame_at(s.image, f);
        if (e[0] == kStateFirst && name_of(e) == name)
            fail("Memory Card %d already holds %s.", slot + 1, name.c_str());
        if (!in_use(e[0])) free_list.push_back(f - 1);
    }
    if (free_list.size() < blocks.size())
        fail("Memory Card %d has %d free blocks; the save needs %d.", slot + 1,
             int(free_list.size()), int(blocks.size()));
    for (size_t i = 0; i < blocks.size(); ++i) {
        const uint32_t block = free_list[i];
        uint8_t* e = frame_at(s.image, block + 1);
        // Clears what a deleted save left in the entry, such as its name and size, which only a
        // first entry may carry.
        std::memset(e, 0, MEMCARD_FRAME);
        const bool last = i + 1 == blocks.size();
        e[0] = i == 0 ? kStateFirst : last ? kStateLast : kStateMiddle;
        // Three blocks put into free blocks 2, 5 and 6 get the states 0x51, 0x52, 0x53 in frames
        // 3, 6 and 7, with links 5, 6 and 0xFFFF. A save of one block is 0x51 with 0xFFFF.
        write_u16(e + kNextOffset, last ? kChainEnd : uint16_t(free_list[i + 1]));
        if (i == 0) {
            write_u32(e + kSizeOffset, read_u32(entry + kSizeOffset));
            std::memcpy(e + kNameOffset, entry + kNameOffset, kNameBytes);
        }
        // Computed last, since it covers the bytes written above; a stale value would make
        // `analyse` reject the card.
        e[kCheckOffset] = memcard_frame_check(e);
        std::memcpy(block_data(s.image, block), blocks[i], kBlockBytes);
    }
    edited(svc, s);
}

std::string errno_text(int error) {
    return std::strerror(error);
}

// A card file that does not exist yet: a formatted draft, written by Save Card (or made by the
// session at PLAY).
void hold_new_card(Service& svc, int slot, const std::string& path) {
    Slot& s = svc.slots[slot];
    s.held = true;
    s.path = path;
    s.image.assign(MEMCARD_SIZE, 0);
    memcard_format(s.image.data());
    s.tail.clear();
    s.tail_dropped = false;
    // Discarding goes back to this empty card, as it would go back to a file's content.
    s.disk = s.image;
    s.writable = folder_writable(path);
    s.unmade = true;
    s.dirty = false;
    s.revision = take_revision(svc);
    describe(s);
}

void op_load(Service& svc, int slot, const std::string& path, bool new_when_missing) {
    MemcardFileContents contents;
    const int r = memcard_read_file(path, &contents);
    // Only a missing file may become a new card; other read errors are reported, so a card that
    // exists but cannot be read is not mistaken for an empty one. The slot is not touched until
    // the checks here have passed, so a failed load keeps the card it held.
    if (r == MEMCARD_READ_FAILED && errno == ENOENT && new_when_missing)
        return hold_new_card(svc, slot, path);
    if (r == MEMCARD_READ_FAILED)
        fail("Cannot read %s: %s.", path.c_str(), errno_text(errno).c_str());
    if (r == MEMCARD_READ_SHORT)
        fail("%s is not a memory card image (%llu bytes, a card has %u).", path.c_str(),
             static_cast<unsigned long long>(contents.file_size), MEMCARD_SIZE);
    Slot& s = svc.slots[slot];
    s.held = true;
    s.path = path;
    s.image = std::move(contents.image);
    s.tail = std::move(contents.tail);
    s.tail_dropped = contents.tail_dropped;
    s.disk = whole_file(s.image, s.tail);
    // With part of the file left unread, replacing it in place would lose those bytes, so such a
    // card is never writable here.
    s.writable = !s.tail_dropped && file_writable(path);
    s.unmade = false;
    s.dirty = false;
    s.revision = take_revision(svc);
    describe(s);
}

void op_discard(Service& svc, const RecompCardRequest& rq) {
    if (rq.confirmed != 1) fail("The operation was not confirmed.");
    Slot& s = card_of(svc, rq.slot);
    // `disk` always starts with a full card image, since both ways of filling a slot provide one,
    // so the split at MEMCARD_SIZE stays in range.
    s.image.assign(s.disk.begin(), s.disk.begin() + MEMCARD_SIZE);
    s.tail.assign(s.disk.begin() + MEMCARD_SIZE, s.disk.end());
    s.dirty = false;
    s.revision = take_revision(svc);
    describe(s);
}

void op_copy(Service& svc, const RecompCardRequest& rq) {
    Slot& src = card_of(svc, rq.slot);
    // The revision comes first, because rq.value names a save only within that revision's list.
    check_revision(src, rq.slot, rq.revision);
    const Chain chain = chain_at(src, rq.slot, rq.value);
    check_structure(src, rq.slot);
    card_of(svc, rq.target);
    check_structure(svc.slots[rq.target], rq.target);
    // The source stays untouched while the target changes, also when both are the same slot.
    const Bytes source = src.image;
    std::vector<const uint8_t*> blocks;
    for (uint32_t b : chain.blocks)
        blocks.push_back(block_data(source, b));
    insert_save(svc, rq.target, frame_at(source, chain.first_frame), blocks);
}

void op_delete(Service& svc, const RecompCardRequest& rq) {
    if (rq.confirmed != 1) fail("The operation was not confirmed.");
    Slot& s = card_of(svc, rq.slot);
    check_revision(s, rq.slot, rq.revision);
    const Chain chain = chain_at(s, rq.slot, rq.value);
    check_structure(s, rq.slot);
    for (uint32_t b : chain.blocks) {
        uint8_t* e = frame_at(s.image, b + 1);
        // The XOR with 0xF0 turns 0x51, 0x52 and 0x53 into 0xA1, 0xA2 and 0xA3. Name, links and
        // data stay in the image until an insert reuses the blocks.
        e[0] = uint8_t(e[0] ^ kStateDeletedOffset);
        e[kCheckOffset] = memcard_frame_check(e);
    }
    edited(svc, s);
}

void op_import(Service& svc, const RecompCardRequest& rq, const std::string& path) {
    Slot& s = card_of(svc, rq.slot);
    check_structure(s, rq.slot);
    Bytes file;
    if (!read_all(path, file, kSingleSaveMax))
        fail("Cannot read %s: %s.", path.c_str(), errno_text(errno).c_str());
    // 0 for a file too short to hold more than the frame, which also avoids an unsigned wrap in
    // the subtraction.
    const size_t data = file.size() > MEMCARD_FRAME ? file.size() - MEMCARD_FRAME : 0;
    const bool whole = file.size() <= kSingleSaveMax && data > 0 && data % kBlockBytes == 0;
    // `whole` is tested first, because the two other tests read the header frame and need it to be
    // there. A save of two blocks is 128 + 16384 = 16512 bytes, and its size field must say 16384.
    if (!whole || !name_valid(file.data()) || read_u32(file.data() + kSizeOffset) != data)
        fail("%s is not a single-save file.", path.c_str());
    std::vector<const uint8_t*> blocks;
    for (size_t off = MEMCARD_FRAME; off < file.size(); off += kBlockBytes)
        blocks.push_back(file.data() + off);
    // The file's own state, links and check byte are not used: insert_save builds new ones for the
    // blocks it picks.
    insert_save(svc, rq.slot, file.data(), blocks);
}

void write_or_fail(const std::string& path, const Bytes& bytes) {
    std::string error;
    // Cleared so that a value left by an earlier call is not reported as the cause; if it is still
    // 0 afterwards, the writer's own text is used.
    errno = 0;
    const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!psx::atomic_write_file(path, content, &error))
        fail("Cannot write %s: %s.", path.c_str(),
             errno != 0 ? errno_text(errno).c_str() : error.c_str());
}

void op_export(Service& svc, const RecompCardRequest& rq, const std::string& path) {
    Slot& s = card_of(svc, rq.slot);
    check_revision(s, rq.slot, rq.revision);
    const Chain chain = chain_at(s, rq.slot, rq.value);
    check_structure(s, rq.slot);
    const uint8_t* entry = frame_at(s.image, chain.first_frame);
    // The directory frame goes out unchanged, with links that fit only this card, followed by the
    // blocks in chain order. This is the layout op_import accepts.
    Bytes out(entry, entry + MEMCARD_FRAME);
    for (uint32_t b : chain.blocks)
        out.insert(out.end(), block_data(s.image, b), block_data(s.image, b) + kBlockBytes);
    write_or_fail(path, out);
}

void check_backup_folders(const Service& svc) {
    if (svc.backup[0].empty() || svc.backup[1].empty())
        fail("Choose both backup folders before saving.");
    uint64_t device[kSlots] = {};
    for (int i = 0; i < kSlots; ++i) {
        const std::string& folder = svc.backup[i];
        std::error_code ec;
        bool network = false;
        if (!std::filesystem::is_directory(folder, ec) ||
            !platform_fs_volume(folder, &device[i], &network))
            fail("%s is not a folder.", folder.c_str());
        if (network) fail("Backup folder %s is not on a local volume.", folder.c_str());
    }
    // Different volumes need no further test. On a shared volume the folders must at least differ,
    // and `equivalent` also sees through links and different spellings of one path.
    if (device[0] != device[1]) return;
    std::error_code ec;
    if (std::filesystem::equivalent(svc.backup[0], svc.backup[1], ec))
        fail("The two backup folders must be different folders.");
    // Most machines have a single disk: there the two folders may share it, or no card could
    // ever be saved.
    if (card_local_disk_volumes() != 1)
        fail("The two backup folders must be on different volumes.");
}

std::string sha256_hex(const Bytes& bytes) {
    uint8_t digest[32];
    psx_sha256_compute(bytes.data(), bytes.size(), digest);
    return psx_sha256_hex(digest);
}

// Publishes `bytes` to a new file and reads it back; the bad copy is removed.
void publish_checked(const std::string& path, const Bytes& bytes, bool replace,
                     const char* write_error, const char* readback_error) {
    // `bytes` must hold at least a full card image; otherwise this pointer and the length below
    // would be out of range. make_backups checks this for data read from disk.
    const uint8_t* tail = bytes.data() + MEMCARD_SIZE;
    errno = 0;
    if (memcard_publish_file(path, bytes.data(), tail, bytes.size() - MEMCARD_SIZE, replace) != 0) {
        const int error = errno != 0 ? errno : EIO;
        // The errno travels with the message, so op_save_as can tell a file that already exists
        // from other failures.
        throw Failure{text_printf(write_error, path.c_str(), errno_text(error).c_str()), error};
    }
    Bytes back;
    if (!read_all(path, back, bytes.size()) || back != bytes) {
        // A new file that reads back wrong is removed, but a replaced card stays where it is,
        // since deleting it would leave no file at that path.
        if (!replace) std::remove(path.c_str());
        fail(readback_error, path.c_str());
    }
}

// Keeps a verified copy of a card file's bytes in both backup folders.
void make_backups(const Service& svc, const std::string& card_path, const Bytes& bytes) {
    if (bytes.size() < MEMCARD_SIZE)
        fail("%s is not a memory card image (%llu bytes, a card has %u).", card_path.c_str(),
             static_cast<unsigned long long>(bytes.size()), MEMCARD_SIZE);
    // The name carries the first 16 hex digits of the content's hash, so different states of one
    // card get separate backups and saving the same state again finds its own.
    const std::string name = std::filesystem::path(card_path).filename().string() + "." +
                             sha256_hex(bytes).substr(0, kBackupHashDigits) + ".bak";
    for (const std::string& folder : svc.backup) {
        const std::string backup = (std::filesystem::path(folder) / name).string();
        std::error_code ec;
        if (std::filesystem::exists(backup, ec)) {
            Bytes existing;
            // A file already there counts as the backup only if its bytes match; otherwise saving
            // stops rather than overwrite it.
            if (!read_all(backup, existing, bytes.size()) || existing != bytes)
                fail("Backup %s does not match its name; move it away and save again.",
                     backup.c_str());
            continue;
        }
        publish_checked(backup, bytes, false, "Cannot write backup %s: %s.",
                        "Backup %s did not read back as written.");
    }
}

// `disk` takes the written bytes, so the next save compares the file with them. The revision
// stays, because the draft did not change and a caller's save list still holds.
void saved(Slot& s, const Bytes& bytes) {
    s.disk = bytes;
    s.dirty = false;
    s.unmade = false;
    describe(s);
}

void op_save(Service& svc, const RecompCardRequest& rq) {
    if (rq.confirmed != 1) fail("The operation was not confirmed.");
    Slot& s = card_of(svc, rq.slot);
    check_revision(s, rq.slot, rq.revision);
    check_structure(s, rq.slot);
    if (!s.writable) fail("%s cannot be written in place; use Save Card As.", s.path.c_str());
    check_backup_folders(svc);
    Bytes on_disk;
    // The limit is the size last seen: a file that has grown comes back longer than `disk` and
    // fails the comparison below.
    const bool exists = read_all(s.path, on_disk, s.disk.size());
    if (exists && on_disk != s.disk)
        fail("%s changed on disk since it was opened; refresh it or use Save Card As.",
             s.path.c_str());
    // The backups take the bytes now on disk, not the draft, and must be complete before the card
    // file is replaced.
    if (exists) make_backups(svc, s.path, on_disk);
    const Bytes draft = whole_file(s.image, s.tail);
    publish_checked(s.path, draft, true, "Cannot write %s: %s.",
                    "%s did not read back as written; the backups hold the earlier card.");
    saved(s, draft);
}

void op_save_as(Service& svc, const RecompCardRequest& rq, const std::string& path) {
    if (rq.confirmed != 1) fail("The operation was not confirmed.");
    Slot& s = card_of(svc, rq.slot);
    check_revision(s, rq.slot, rq.revision);
    check_structure(s, rq.slot);
    check_backup_folders(svc);
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is missing also counts as
    // taken. A failed query is not `not_found` either, and is refused.
    if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found)
        fail("%s already exists; Save As never replaces a file.", path.c_str());
    Bytes current;
    if (read_all(s.path, current, 2 * size_t(MEMCARD_SIZE))) make_backups(svc, s.path, current);
    const Bytes draft = whole_file(s.image, s.tail);
    try {
        publish_checked(path, draft, false, "Cannot write %s: %s.",
                        "%s did not read back as written; the backups hold the earlier card.");
    } catch (const Failure& f) {
        // A file that appeared meanwhile is still never replaced.
        if (f.error == EEXIST)
            fail("%s already exists; Save As never replaces a file.", path.c_str());
        throw;
    }
    // From here the slot belongs to the new file. The path must be set before saved(), whose
    // `describe` publishes it.
    s.path = path;
    s.writable = file_writable(path);
    saved(s, draft);
}

void write_backup_config(const Service& svc) {
    const std::string text =
        std::string(kPrimaryKey) + svc.backup[0] + "\n" + kSecondaryKey + svc.backup[1] + "\n";
    std::string error;
    if (!psx::atomic_write_file(svc.config_file, text, &error))
        fail("Cannot write %s: %s.", svc.config_file.c_str(), error.c_str());
}

void op_backup_folder(Service& svc, int index, const std::string& path) {
    std::error_code ec;
    // The config keeps one path per line, so a line break inside a path would cut it short when it
    // is read back.
    if (path.empty() || path.find_first_of("\r\n") != std::string::npos ||
        !std::filesystem::is_directory(path, ec))
        fail("%s is not a folder.", path.c_str());
    svc.backup[index] = path;
    write_backup_config(svc);
}

void read_backup_config(Service& svc) {
    std::ifstream in(svc.config_file);
    std::string line;
    while (std::getline(in, line)) {
        for (int i = 0; i < kSlots; ++i) {
            const std::string key = i == 0 ? kPrimaryKey : kSecondaryKey;
            // Lines with neither key are ignored, and for a repeated key the last one wins. The
            // folders are not checked here; check_backup_folders does that at each save.
            if (line.compare(0, key.size(), key) == 0) svc.backup[i] = line.substr(key.size());
        }
    }
}

void run(Service& svc, const RecompCardRequest& rq) {
    // This range test is what lets the switch below treat its default case as one of the two
    // backup folder operations.
    if (rq.op < kCardOpLoad || rq.op > kCardOpSecondaryBackup)
        fail("Unknown card operation %d.", rq.op);
    if (rq.slot < 0 || rq.slot >= kSlots) fail("No card slot %d.", rq.slot);
    const std::string path = rq.path ? rq.path : "";
    switch (rq.op) {
    case kCardOpLoad:
        return op_load(svc, rq.slot, path, rq.value == kCardLoadNewWhenMissing);
    case kCardOpDiscard:
        return op_discard(svc, rq);
    case kCardOpCopy:
        if (rq.target < 0 || rq.target >= kSlots) fail("No card slot %d.", rq.target);
        return op_copy(svc, rq);
    case kCardOpDelete:
        return op_delete(svc, rq);
    case kCardOpImport:
        return op_import(svc, rq, path);
    case kCardOpExport:
        return op_export(svc, rq, path);
    case kCardOpSave:
        return op_save(svc, rq);
    case kCardOpSaveAs:
        return op_save_as(svc, rq, path);
    default:
        return op_backup_folder(svc, rq.op == kCardOpPrimaryBackup ? 0 : 1, path);
    }
}

// Where memcard-backups.cfg is kept: the folder the last card_service_table call named.
std::filesystem::path s_config_folder;

void* service_open() {
    Service* svc = new (std::nothrow) Service;
    if (svc == nullptr) return nullptr;
    // Fixed when the service opens; a later card_service_table call affects only services opened
    // after it.
    svc->config_file = s_config_folder / kBackupConfig;
    read_backup_config(*svc);
    return svc;
}

void service_close(void* handle) {
    delete static_cast<Service*>(handle);
}

const RecompCardState* service_card_state(void* handle, int32_t slot) {
    if (handle == nullptr || slot < 0 || slot >= kSlots) return nullptr;
    Slot& s = static_cast<Service*>(handle)->slots[slot];
    // The state belongs to the service: the pointer is good until service_close, but the strings
    // and saves inside it are replaced by the next command that changes the slot.
    return s.held ? &s.state : nullptr;
}

// Returns 1 on success, or 0 with the reason in `error`, cut to `capacity`. Failures and standard
// exceptions, such as those from the filesystem library or a failed allocation, end here and do
// not reach the caller of the table.
int32_t service_command(void* handle, const RecompCardRequest* request, char* error,
                        size_t capacity) {
    auto report = [&](const std::string& message) {
        if (error != nullptr && capacity > 0) std::snprintf(error, capacity, "%s", message.c_str());
        return 0;
    };
    if (handle == nullptr || request == nullptr) return report("No card service");
    try {
        run(*static_cast<Service*>(handle), *request);
        return 1;
    } catch (const Failure& f) {
        return report(f.message);
    } catch (const std::exception& e) {
        return report(e.what());
    }
}

const char* service_backup_folder(void* handle, int32_t index) {
    if (handle == nullptr || index < 0 || index >= kSlots) return nullptr;
    // An empty string means that no folder has been chosen; null is kept for a bad handle or
    // index.
    return static_cast<Service*>(handle)->backup[index].c_str();
}

const RecompLauncherCCardApi kTable = {
    kCardApiVersion,       0, service_open, service_close, service_card_state, service_command,
    service_backup_folder,
};

} // namespace

const RecompLauncherCCardApi* card_service_table(const std::filesystem::path& config_folder) {
    s_config_folder = config_folder;
    return &kTable;
}

// Counts distinct writable devices in a mount table. "/dev/sda1 / ext4 rw,noatime 0 0" counts once
// however often sda1 is mounted, while tmpfs and other sources outside /dev/ do not count. Two
// partitions of one disk count as two.
int card_disk_volumes(std::string_view mounts) {
    std::vector<std::string> devices;
    std::istringstream lines{std::string(mounts)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string source, target, type, options;
        if (!(fields >> source >> target >> type >> options) || !source.starts_with(kDevicePrefix))
            continue;
        bool read_only = false;
        std::istringstream flags(options);
        for (std::string flag; std::getline(flags, flag, ',');)
            read_only = read_only || flag == kReadOnly;
        if (!read_only && std::find(devices.begin(), devices.end(), source) == devices.end())
            devices.push_back(source);
    }
    return static_cast<int>(devices.size());
}

int card_local_disk_volumes() {
    std::ifstream in(kMountTable);
    // 0 means unknown rather than no disk, and check_backup_folders then insists on two volumes.
    if (!in) return 0;
    std::ostringstream text;
    text << in.rdbuf();
    return card_disk_volumes(text.str());
}

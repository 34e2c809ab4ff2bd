// The window-less commands of launcher-probe over emoji and flags, one result line each:
//   emoji-scan HEX     every emoji run of the UTF-8 bytes (hexadecimal): "run START LENGTH", then
//                      "runs=N"
//   emoji-flag HEX     "flag XY" when the bytes are one flag, else "flag none"
//   emoji-backend      "backend=NAME available=0|1 render=0|1" (U+1F600 rendered at 16 pixels)
//   flags ITEM...      a path loads the flag sheet ("load=0|1 available=0|1"); XY@SIZE renders
//                      the flag ("XY@SIZE has=0|1 render=0|1 WxH rgba=RRGGBBAA" of pixel (0,0),
//                      "-" without an image)
//   emoji-display [--flags SHEET] TEXT SIZE PX
//                      TEXT converted into a SIZE-byte buffer at emoji pixel size PX (the flag
//                      sheet loaded first): "hex=BYTES sprites=N"
//   emoji-restore HEX  the bytes restored: "hex=BYTES"
// Commands separated by "--" run in order in one process, so a restore sees the sprites made
// by a display before it.
#include "launcher_probe_emoji.h"

#include "screens/launcher_emoji.h"
#include "screens/launcher_statics.h"
#include "screens/lobby_emoji.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kUsage = 2;
constexpr int kBackendProbeSize = 16;
constexpr const char kGrinningFace[] = "\xF0\x9F\x98\x80";
// A regional indicator is F0 9F 87 followed by 0xA6 + the letter's index.
constexpr unsigned char kRegionalLead[] = {0xF0, 0x9F, 0x87};
constexpr unsigned char kRegionalA = 0xA6;

constexpr const char* kSeparator = "--";

using Words = std::vector<std::string>;

int usage(const std::string& why) {
    std::fprintf(stderr, "launcher-probe: %s\n", why.c_str());
    return kUsage;
}

// The bytes of an even number of hexadecimal digits; false for anything else.
bool from_hex(const std::string& text, std::string& out) {
    if (text.size() % 2) return false;
    out.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        if (!std::isxdigit(static_cast<unsigned char>(text[i])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 1])))
            return false;
        out.push_back(static_cast<char>(std::strtoul(text.substr(i, 2).c_str(), nullptr, 16)));
    }
    return true;
}

int scan(const std::string& bytes) {
    size_t at = 0, start = 0, length = 0;
    int runs = 0;
    while (recomp_emoji_scan(bytes.data(), bytes.size(), at, &start, &length)) {
        std::printf("run %zu %zu\n", start, length);
        ++runs;
        at = start + length;
    }
    std::printf("runs=%d\n", runs);
    return 0;
}

int flag(const std::string& bytes) {
    char first = 0, second = 0;
    if (recomp_emoji_flags_code(bytes.data(), bytes.size(), &first, &second))
        std::printf("flag %c%c\n", first, second);
    else
        std::printf("flag none\n");
    return 0;
}

int backend() {
    RecompEmojiImage image{};
    const int rendered =
        recomp_emoji_render(kGrinningFace, sizeof(kGrinningFace) - 1, kBackendProbeSize, &image);
    recomp_emoji_free(&image);
    std::printf("backend=%s available=%d render=%d\n", recomp_emoji_backend_name(),
                recomp_emoji_backend_available(), rendered);
    return 0;
}

// "XY@SIZE" with two ASCII letters and a decimal size.
bool flag_item(const std::string& item, char* first, char* second, int* size) {
    if (item.size() < 4 || item[2] != '@' || !std::isalpha(static_cast<unsigned char>(item[0])) ||
        !std::isalpha(static_cast<unsigned char>(item[1])))
        return false;
    char* end = nullptr;
    const long value = std::strtol(item.c_str() + 3, &end, 10);
    if (*end) return false;
    *first = static_cast<char>(std::toupper(static_cast<unsigned char>(item[0])));
    *second = static_cast<char>(std::toupper(static_cast<unsigned char>(item[1])));
    *size = static_cast<int>(value);
    return true;
}

void append_regional(std::string& text, char letter) {
    text.append(reinterpret_cast<const char*>(kRegionalLead), sizeof(kRegionalLead));
    text.push_back(static_cast<char>(kRegionalA + (letter - 'A')));
}

void render_flag(const std::string& item, char first, char second, int size) {
    std::string text;
    append_regional(text, first);
    append_regional(text, second);
    RecompEmojiImage image{};
    const int rendered = recomp_emoji_render(text.data(), text.size(), size, &image);
    std::printf("%s has=%d render=%d %dx%d rgba=", item.c_str(),
                recomp_emoji_flags_has(first, second), rendered, image.width, image.height);
    if (image.pixels)
        std::printf("%02X%02X%02X%02X\n", image.pixels[0], image.pixels[1], image.pixels[2],
                    image.pixels[3]);
    else
        std::printf("-\n");
    recomp_emoji_free(&image);
}

int flags(const Words& items) {
    for (const std::string& item : items) {
        char first = 0, second = 0;
        int size = 0;
        if (flag_item(item, &first, &second, &size)) {
            render_flag(item, first, second, size);
            continue;
        }
        const int loaded = recomp_emoji_flags_load(item.c_str());
        std::printf("load=%d available=%d\n", loaded, recomp_emoji_flags_available());
    }
    return 0;
}

std::string to_hex(const char* bytes, size_t length) {
    std::string text;
    char pair[3];
    for (size_t i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof(pair), "%02x", static_cast<unsigned char>(bytes[i]));
        text += pair;
    }
    return text;
}

// A whole decimal number, false for anything else.
bool decimal(const std::string& text, long* value) {
    char* end = nullptr;
    *value = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0';
}

int display(const Words& words) {
    size_t at = 1;
    if (words.size() > at && words[at] == "--flags") {
        if (words.size() <= at + 1) return usage("--flags needs a sheet");
        recomp_emoji_flags_load(words[at + 1].c_str());
        at += 2;
    }
    long size = 0, px = 0;
    if (words.size() != at + 3 || !decimal(words[at + 1], &size) || size <= 0 ||
        !decimal(words[at + 2], &px))
        return usage("emoji-display needs TEXT SIZE PX");
    rui::emoji_set_pixel_size_for_test(static_cast<int32_t>(px));
    std::string out(static_cast<size_t>(size), '\0');
    emoji_display(words[at].c_str(), out.data(), out.size());
    std::printf("hex=%s sprites=%zu\n", to_hex(out.data(), std::strlen(out.data())).c_str(),
                rui::g_emoji_sprites.size());
    return 0;
}

int restore(const std::string& bytes) {
    char out[kEmojiRestoreSize];
    emoji_restore(bytes.c_str(), out);
    std::printf("hex=%s\n", to_hex(out, std::strlen(out)).c_str());
    return 0;
}

int run_one(const Words& words) {
    const std::string& name = words[0];
    if (name == "emoji-backend" && words.size() == 1) return backend();
    if (name == "flags") return flags(Words(words.begin() + 1, words.end()));
    if (name == "emoji-display") return display(words);
    std::string bytes;
    if (words.size() != 2 || !from_hex(words[1], bytes))
        return usage(name + " needs one argument of hexadecimal digits");
    if (name == "emoji-restore") return restore(bytes);
    return name == "emoji-scan" ? scan(bytes) : flag(bytes);
}

} // namespace

bool emoji_probe_handles(const std::string& name) {
    return name == "emoji-scan" || name == "emoji-flag" || name == "emoji-backend" ||
           name == "flags" || name == "emoji-display" || name == "emoji-restore";
}

int emoji_probe_run(const Words& words) {
    Words command;
    for (size_t i = 0; i <= words.size(); ++i) {
        if (i < words.size() && words[i] != kSeparator) {
            command.push_back(words[i]);
            continue;
        }
        if (command.empty() || !emoji_probe_handles(command[0]))
            return usage("each command after \"--\" must be an emoji command");
        if (const int status = run_one(command)) return status;
        command.clear();
    }
    return 0;
}

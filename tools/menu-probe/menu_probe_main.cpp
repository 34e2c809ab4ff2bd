// menu-probe: drives the in-game menu (core, standard items, software renderer, themes) from one
// command line or a script, one command per line. The menu's owner is a recording fake: `get`
// answers the value stored for the key (0 at first), `set` stores it, `action` prints
// "action <key>" and answers 1.
//   theme KEY                 the 27 fields of launcher_theme_by_name(KEY)
//   title TEXT | subtitle TEXT   texts of the next menu created
//   table fallback            the host's three-item disc menu
//   standard MASK [VIEW_OPTIONS]   the standard catalogue
//   items FILE                key|path|label|help|kind|min|max|step|choices|values per line
//   keys | view | status      the item keys, the visible rows, the status line
//   value KEY N               stores N for KEY
//   input CODE [repeat]       one press
//   render W H [FILE.png] | pixel X Y   the software renderer over 0xFF10151C
// With --gl (a hidden window with an OpenGL 3.3 core context and the ImGui back end):
//   imgui W H                 one ImGui frame over opaque white; the menu window's place
//   gl-pixel X Y              "R G B" of that frame, row 0 at the top
// Words may be double-quoted ("" is an empty word).
#include "menu/launcher_theme.h"
#include "menu/runtime_ui.h"
#include "menu_probe_gl.h"

#include <stb_image_write.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// In 0xAARRGGBB order, the layout write_png unpacks. A pixel the menu leaves untouched still reads
// as this value.
constexpr uint32_t kRenderFill = 0xFF10151Cu;
constexpr int kRgbChannels = 3;
constexpr int kPixelBytes = 4;
constexpr int kExitUsage = 2;

using Words = std::vector<std::string>;

// The recording owner and the menu it owns.
struct Probe {
    // No command clears this, so a value stored under one menu is read by the next menu that uses
    // the same key.
    std::map<std::string, int32_t> values;
    std::optional<std::string> title;
    std::optional<std::string> subtitle;
    // Adding at the end of a deque never moves the strings already held, so pointers from keep
    // stay valid. In a vector, growth would move short strings together with their inline
    // characters.
    std::deque<std::string> strings; // texts the item tables point at
    // Growing the outer vector moves the inner ones but not their heap buffers, so the pointers in
    // earlier items survive. An inner table must not grow once its data pointer is taken.
    std::vector<std::vector<const char*>> label_tables;
    std::vector<std::vector<int32_t>> value_tables;
    std::vector<RecompRuntimeUiItem> items;
    RecompRuntimeUi* ui = nullptr;
    // The last software frame, width * height pixels row by row; empty, with both sizes 0, until
    // render runs.
    std::vector<uint32_t> image;
    int width = 0;
    int height = 0;
    bool gl = false;

    // The menu goes first, while GL is still open and the tables and texts it was created over
    // still exist; members are destroyed only after this body.
    ~Probe() {
        recomp_runtime_ui_destroy(ui);
        if (gl) menu_probe_gl_close();
    }
    const char* keep(const std::string& s) { return strings.emplace_back(s).c_str(); }
};

// operator[] adds a 0 for a key not seen before, so an unset value reads as 0. The null test is
// needed because building a std::string from a null pointer is undefined.
int owner_get(void* user, const RecompRuntimeUiItem* item, int32_t* out) {
    auto* p = static_cast<Probe*>(user);
    *out = p->values[item->key != nullptr ? item->key : ""];
    return 1;
}
int owner_set(void* user, const RecompRuntimeUiItem* item, int32_t value) {
    static_cast<Probe*>(user)->values[item->key != nullptr ? item->key : ""] = value;
    return 1;
}
int owner_action(void*, const RecompRuntimeUiItem* item) {
    std::printf("action %s\n", item->key != nullptr ? item->key : "");
    return 1;
}

// A title or subtitle set by command wins over the caller's default, which may be null. The texts
// are pointers into the probe, not copies, and user holds its address, so the probe must stay in
// place while the menu lives.
RecompRuntimeUiDesc base_desc(Probe& p, const char* title, const char* subtitle,
                              const char* theme) {
    RecompRuntimeUiDesc d{};
    d.title = p.title ? p.title->c_str() : title;
    d.subtitle = p.subtitle ? p.subtitle->c_str() : subtitle;
    d.user = &p;
    d.get = owner_get;
    d.set = owner_set;
    d.action = owner_action;
    d.theme = theme;
    return d;
}

// Takes ownership of ui. The caller's create call has already run, so both menus exist for a
// moment. A failed create arrives as null and still drops the old menu, after which commands that
// need one are refused.
void replace_menu(Probe& p, RecompRuntimeUi* ui) {
    recomp_runtime_ui_destroy(p.ui);
    p.ui = ui;
}

void print_color(const char* name, const LauncherColor& c) {
    std::printf("%s %.3f %.3f %.3f %.3f\n", name, c.r, c.g, c.b, c.a);
}

// Prints 17 colours, 9 metrics and the scanline setting in a fixed order; a field added to
// LauncherTheme appears only once it is listed here.
void print_theme(const char* key) {
    LauncherTheme t;
    launcher_theme_by_name(&t, key);
    const std::pair<const char*, const LauncherColor*> colors[] = {
        {"bg", &t.bg},
        {"bg_alt", &t.bg_alt},
        {"panel", &t.panel},
        {"panel_raised", &t.panel_raised},
        {"control", &t.control},
        {"control_hover", &t.control_hover},
        {"border", &t.border},
        {"accent", &t.accent},
        {"accent_deep", &t.accent_deep},
        {"on_accent", &t.on_accent},
        {"link", &t.link},
        {"text", &t.text},
        {"text_muted", &t.text_muted},
        {"good", &t.good},
        {"warn", &t.warn},
        {"focus", &t.focus},
        {"shadow", &t.shadow},
    };
    for (const auto& [name, color] : colors)
        print_color(name, *color);
    const std::pair<const char*, float> metrics[] = {
        {"space_xs", t.space_xs},
        {"space_sm", t.space_sm},
        {"space_md", t.space_md},
        {"space_lg", t.space_lg},
        {"radius_frame", t.radius_frame},
        {"radius_window", t.radius_window},
        {"row_height", t.row_height},
        {"font_size", t.font_size},
        {"focus_ring_width", t.focus_ring_width},
    };
    for (const auto& [name, value] : metrics)
        std::printf("%s %.3f\n", name, value);
    std::printf("scanlines %d\n", t.scanlines);
}

bool make_fallback(Probe& p) {
    constexpr int32_t kDiscs = 2;
    p.items = {
        {"media.disc", "Disc", "Selected disc",
         "Choose a disc, then select Insert disc and resume.", kRecompRuntimeUiRange, 1, kDiscs, 1,
         nullptr, 0, nullptr},
        {"media.insert", "Disc", "Insert disc and resume",
         "Change the disc while keeping your game running.", kRecompRuntimeUiAction, 0, 0, 0,
         nullptr, 0, nullptr},
        {"system.resume", "Game", "Resume", "Return to your game without changing discs.",
         kRecompRuntimeUiAction, 0, 0, 0, nullptr, 0, nullptr},
    };
    RecompRuntimeUiDesc d = base_desc(p, "Game menu", "Mounted: Disc 1", "psx");
    d.items = p.items.data();
    d.item_count = p.items.size();
    d.accept_hint = "Enter / Cross";
    d.back_hint = "Esc / Circle";
    // Stored before the create call, because an unset key would read as 0, below the item's
    // minimum of 1.
    p.values["media.disc"] = 1;
    replace_menu(p, recomp_runtime_ui_create(&d));
    return p.ui != nullptr;
}

// Writes out only when the text is a number to its last character. Base 0 lets the prefix choose:
// 31 and 0x1F both give 31, 010 gives 8, and 12a is refused because strtoll stops at the a.
bool parse_number(const std::string& text, int64_t* out) {
    // strtoll would turn empty text into 0 with end on the terminator, which the check below would
    // accept.
    if (text.empty()) return false;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 0);
    if (*end != '\0') return false;
    *out = v;
    return true;
}

// Keeps empty parts and returns at least one: a||b gives a, an empty part and b.
std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(sep, start);
        // For the last part at is npos, so the length is huge and substr cuts it at the end of the
        // text. With a,b the first pass takes substr(0, 1) and the second takes the rest from 2.
        parts.push_back(text.substr(start, at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// Appends the item only when the whole line is valid. Its texts are copied into the probe, as the
// item holds bare pointers and f is gone on return.
bool add_item_line(Probe& p, const std::string& line) {
    constexpr size_t kFields = 10;
    const auto f = split(line, '|');
    // Empty fields count, so a line without choices or values still needs nine bars; a bar inside
    // the help text makes an eleventh field and is refused.
    if (f.size() != kFields) return false;
    int64_t kind = 0, min = 0, max = 0, step = 0;
    if (!parse_number(f[4], &kind) || !parse_number(f[5], &min) || !parse_number(f[6], &max) ||
        !parse_number(f[7], &step))
        return false;
    RecompRuntimeUiItem item{p.keep(f[0]),
                             p.keep(f[1]),
                             p.keep(f[2]),
                             p.keep(f[3]),
                             static_cast<uint32_t>(kind),
                             static_cast<int32_t>(min),
                             static_cast<int32_t>(max),
                             static_cast<int32_t>(step),
                             nullptr,
                             0,
                             nullptr};
    if (!f[8].empty()) {
        auto& labels = p.label_tables.emplace_back();
        for (const auto& label : split(f[8], ','))
            labels.push_back(p.keep(label));
        // Taken after the loop, since push_back may move the table while it grows.
        item.choices = labels.data();
        item.choice_count = labels.size();
    }
    if (!f[9].empty()) {
        auto& values = p.value_tables.emplace_back();
        for (const auto& value : split(f[9], ',')) {
            int64_t v = 0;
            if (!parse_number(value, &v)) return false;
            values.push_back(static_cast<int32_t>(v));
        }
        // Values pair with choices by index: Off,Low,High needs three, such as 0,5,9. Values
        // without choices fail here too, at least 1 against 0.
        if (values.size() != item.choice_count) return false;
        item.values = values.data();
    }
    p.items.push_back(item);
    return true;
}

bool make_items(Probe& p, const std::string& path) {
    std::ifstream in(path);
    if (!in) return false;
    p.items.clear();
    p.label_tables.clear();
    p.value_tables.clear();
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        if (!add_item_line(p, line)) return false;
    }
    RecompRuntimeUiDesc d = base_desc(p, nullptr, nullptr, nullptr);
    // Read after the last line was added, because growth would move the array.
    d.items = p.items.data();
    d.item_count = p.items.size();
    replace_menu(p, recomp_runtime_ui_create(&d));
    return p.ui != nullptr;
}

// The caller must have checked that a menu exists. Values and enabled flags are printed only
// inside a section; at the top level a row is just its label.
void print_view(const Probe& p) {
    const RecompRuntimeUi* ui = p.ui;
    if (ui->in_section) {
        char title[kRecompRuntimeUiFolderBytes * 2];
        recomp_runtime_ui_page_title(ui, title, sizeof(title));
        std::printf("page=%s cursor=%zu\n", title, recomp_runtime_ui_view_selected_row(ui));
    } else {
        std::printf("top cursor=%zu\n", recomp_runtime_ui_view_selected_row(ui));
    }
    const size_t n = recomp_runtime_ui_view_row_count(ui);
    for (size_t i = 0; i < n; ++i) {
        RecompRuntimeUiRow row;
        recomp_runtime_ui_view_row(ui, i, &row);
        if (ui->in_section)
            std::printf("row %zu %s = %s enabled=%d\n", i, row.label, row.value, row.enabled);
        else
            std::printf("row %zu %s\n", i, row.label);
    }
}

bool write_png(const Probe& p, const std::string& path) {
    std::vector<uint8_t> rgb(static_cast<size_t>(p.width) * p.height * kRgbChannels);
    for (size_t i = 0; i < p.image.size(); ++i) {
        // Shifts pick the channels by value, whatever the host's byte order, and alpha is dropped:
        // 0xFF10151C becomes the bytes 10 15 1C.
        rgb[i * kRgbChannels + 0] = static_cast<uint8_t>(p.image[i] >> 16);
        rgb[i * kRgbChannels + 1] = static_cast<uint8_t>(p.image[i] >> 8);
        rgb[i * kRgbChannels + 2] = static_cast<uint8_t>(p.image[i]);
    }
    return stbi_write_png(path.c_str(), p.width, p.height, kRgbChannels, rgb.data(),
                          p.width * kRgbChannels) != 0;
}

// Bad sizes return before anything changes, so the earlier frame stays. A new frame remains
// readable by pixel even when writing its PNG fails.
bool render(Probe& p, const Words& w) {
    int64_t width = 0, height = 0;
    if (w.size() < 3 || !parse_number(w[1], &width) || !parse_number(w[2], &height) || width <= 0 ||
        height <= 0)
        return false;
    p.width = static_cast<int>(width);
    p.height = static_cast<int>(height);
    p.image.assign(static_cast<size_t>(width * height), kRenderFill);
    recomp_runtime_ui_render_argb8888(p.ui, p.image.data(), p.width, p.height,
                                      p.width * kPixelBytes);
    return w.size() < 4 || write_png(p, w[3]);
}

// w must hold at least the command word: run_script skips empty lines and main passes one argument
// or more. Commands above the null check on ui work without a menu; those below need one made by
// table, standard or items.
bool run(Probe& p, const Words& w) {
    const std::string& cmd = w[0];
    // A missing word reads as an empty one, which parse_number refuses. The static string keeps
    // the returned reference valid.
    auto arg = [&](size_t i) -> const std::string& {
        static const std::string none;
        return i < w.size() ? w[i] : none;
    };
    if (cmd == "theme") {
        print_theme(w.size() > 1 ? w[1].c_str() : nullptr);
        return true;
    }
    if (cmd == "title" || cmd == "subtitle") {
        std::string text;
        // Unquoted words are joined again by single blanks. With no words the text is empty, yet
        // it still replaces the default because the optional now holds a value.
        for (size_t i = 1; i < w.size(); ++i)
            text += (i > 1 ? " " : "") + w[i];
        (cmd == "title" ? p.title : p.subtitle) = text;
        return true;
    }
    if (cmd == "table") return arg(1) == "fallback" && make_fallback(p);
    if (cmd == "standard") {
        int64_t mask = 0, options = 0;
        // The mask is required and the options default to 0. A mask of -1 converts to all 64 bits
        // set.
        if (!parse_number(arg(1), &mask) || (w.size() > 2 && !parse_number(w[2], &options)))
            return false;
        RecompRuntimeUiStandardDesc d{};
        d.base = base_desc(p, nullptr, nullptr, nullptr);
        d.items_mask = static_cast<uint64_t>(mask);
        d.view_mode_options = static_cast<uint32_t>(options);
        replace_menu(p, recomp_runtime_ui_create_standard(&d));
        return p.ui != nullptr;
    }
    if (cmd == "items") return make_items(p, arg(1));
    if (cmd == "value") {
        int64_t v = 0;
        if (w.size() < 3 || !parse_number(w[2], &v)) return false;
        p.values[w[1]] = static_cast<int32_t>(v);
        return true;
    }
    if (p.ui == nullptr) return false;
    if (cmd == "keys") {
        for (size_t i = 0; i < p.ui->desc.item_count; ++i)
            std::printf("%s\n", p.ui->desc.items[i].key);
        return true;
    }
    if (cmd == "input") {
        int64_t code = 0;
        if (!parse_number(arg(1), &code)) return false;
        const int repeat = arg(2) == "repeat" ? 1 : 0;
        // A press the menu does not take is still a successful command; only the printed number
        // tells.
        std::printf("taken=%d\n",
                    recomp_runtime_ui_handle_input(p.ui, static_cast<uint32_t>(code), 1, repeat));
        return true;
    }
    if (cmd == "view") {
        print_view(p);
        return true;
    }
    if (cmd == "status") {
        std::printf("status=\"%s\" frames=%d\n", p.ui->status, p.ui->status_frames);
        return true;
    }
    if (cmd == "render") return render(p, w);
    if (cmd == "imgui" || cmd == "gl-pixel") {
        int64_t a = 0, b = 0;
        // Refused unless the run began with --gl. The numbers are a size for imgui and a position
        // for gl-pixel.
        if (!p.gl || !parse_number(arg(1), &a) || !parse_number(arg(2), &b)) return false;
        return cmd == "imgui" ? menu_probe_gl_frame(p.ui, static_cast<int>(a), static_cast<int>(b))
                              : menu_probe_gl_pixel(static_cast<int>(a), static_cast<int>(b));
    }
    if (cmd == "pixel") {
        int64_t x = 0, y = 0;
        if (!parse_number(arg(1), &x) || !parse_number(arg(2), &y) || x < 0 || y < 0 ||
            x >= p.width || y >= p.height)
            return false;
        // Rows follow one another without padding: in a frame 320 wide, (5, 2) is index 645.
        std::printf("0x%08" PRIX32 "\n", p.image[static_cast<size_t>(y * p.width + x)]);
        return true;
    }
    return false;
}

// Splits a script line into words; double quotes group blanks, "" is an empty word.
Words line_words(const std::string& line) {
    Words words;
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        std::string word;
        // A quote counts only at the start of a word: ab"c d" splits into ab"c and d".
        if (line[i] == '"') {
            const size_t end = line.find('"', i + 1);
            // In title "Disc 2" the quotes are at 6 and 13, so this takes 6 characters from 7 and
            // goes on at 14. An unclosed quote runs to the end of the line.
            word = line.substr(i + 1, end == std::string::npos ? end : end - i - 1);
            i = end == std::string::npos ? line.size() : end + 1;
        } else {
            const size_t end = line.find_first_of(" \t", i);
            word = line.substr(i, end == std::string::npos ? end : end - i);
            i = end == std::string::npos ? line.size() : end;
        }
        words.push_back(word);
    }
    return words;
}

int run_script(Probe& p, const char* path) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "menu-probe: cannot read %s\n", path);
        return kExitUsage;
    }
    int failures = 0, line_no = 0;
    for (std::string line; std::getline(in, line);) {
        ++line_no;
        const Words w = line_words(line);
        if (w.empty() || w[0].starts_with("#")) continue;
        // A failed command is reported and the script goes on; one failure is enough for exit code
        // 1.
        if (!run(p, w)) {
            std::fprintf(stderr, "menu-probe: line %d: cannot run '%s'\n", line_no, line.c_str());
            ++failures;
        }
        // Hands over each command's output before the next runs, so a later message on stderr
        // cannot overtake it.
        std::fflush(stdout);
    }
    return failures ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    int first = 1;
    const bool gl = first < argc && std::strcmp(argv[first], "--gl") == 0;
    if (gl) ++first;
    if (first >= argc) {
        std::fprintf(stderr, "usage: menu-probe [--gl] [--script FILE | COMMAND ARGS...]\n");
        return kExitUsage;
    }
    // Each return below destroys the probe, which frees the menu and closes GL if it was opened.
    auto probe = std::make_unique<Probe>();
    if (gl && !(probe->gl = menu_probe_gl_open())) return 1;
    if (std::strcmp(argv[first], "--script") == 0) {
        if (first + 2 != argc) {
            std::fprintf(stderr, "usage: menu-probe [--gl] --script FILE\n");
            return kExitUsage;
        }
        return run_script(*probe, argv[first + 1]);
    }
    // The shell has already split the words, so line_words plays no part. The probe is new, so
    // commands such as view or render need a script that creates a menu first.
    const Words w(argv + first, argv + argc);
    if (!run(*probe, w)) {
        std::fprintf(stderr, "menu-probe: cannot run '%s'\n", argv[first]);
        return 1;
    }
    return 0;
}

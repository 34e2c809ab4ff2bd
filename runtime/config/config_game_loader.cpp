// load_game_config and the helpers that every game.toml reader shares.
#include <cctype>
#include <optional>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

#include "config/config_game_config.h"
#include "config/config_game_readers.h"
#include "config/config_game_widescreen.h"
#include "config/config_toml_read.h"
#include "psx/core/psx_exe_parser.h"
#include "util/host_paths.h"

namespace FenwarpV4 {

namespace fs = std::filesystem;

namespace {

// The error_code overload reports a failed lookup as file_type::none instead of throwing, so a
// path that cannot be queried counts as absent. Folders count as entries just like files, which
// the ".git" marker in find_project_root relies on.
bool entry_exists(const fs::path& p) {
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    return st.type() != fs::file_type::none && st.type() != fs::file_type::not_found;
}

// Gives -1 for a character that is no hex digit; callers test for >= 0 before they use the value.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "game." + key: an empty array or a malformed hash fails; hashes are stored lower-cased.
void read_hash_list(const toml::value& game, const char* key, std::vector<std::string>& out) {
    std::vector<std::string> hashes;
    if (!read_key(game, key, hashes)) return;
    if (hashes.empty()) throw std::runtime_error(fmt::format("game.{} must not be empty", key));
    for (std::string& hash : hashes) {
        // 64 digits are the 32 bytes of one hash. Once `ok` turns false it stays false for the
        // rest of that string.
        bool ok = hash.size() == 64;
        for (char c : hash)
            ok = ok && hex_digit(c) >= 0;
        if (!ok)
            throw std::runtime_error(
                fmt::format("game.{} requires 64 hexadecimal characters per hash", key));
        out.push_back(lower_ascii(hash));
    }
}

// The [game] (or [program]) table. Returns the "exe"/"rom" text as written.
std::string read_game_table(const toml::value& game, const std::string& path_text,
                            GameConfig& cfg) {
    // The name is mandatory, since toml::find throws without it; the keys after it are optional
    // and leave the defaults of GameConfig, such as one player.
    cfg.name = toml::find<std::string>(game, "name");
    read_key(game, "id", cfg.id);
    read_key(game, "region", cfg.region);
    read_key(game, "players", cfg.players);

    std::string exe_text;
    // "exe" wins when both keys are present, because "rom" is looked up only if "exe" is missing.
    if (!read_key(game, "exe", exe_text) && !read_key(game, "rom", exe_text))
        throw std::runtime_error(fmt::format("{}: [game] missing 'exe' or 'rom' field", path_text));
    cfg.exe_path = host_resolve(cfg.project_root, exe_text);

    // The executable is opened here only if at least one of the four values has to come from its
    // header. A failed parse is no error yet: load_address and text_size then throw if their keys
    // are missing, while entry_pc and stack_base have fallbacks.
    const bool all_given = game.contains("load_address") && game.contains("entry_pc") &&
                           game.contains("text_size") && game.contains("stack_base");
    std::optional<Fenwarp::PS1Executable> exe;
    if (!all_given) {
        std::string ignored;
        exe = Fenwarp::PS1ExeParser::parse_file(cfg.exe_path, ignored);
    }

    if (!read_hex_key(game, "load_address", "game.load_address", cfg.load_address)) {
        if (!exe)
            throw std::runtime_error("game.toml: missing 'load_address' in [game] and could not "
                                     "auto-detect from EXE header");
        cfg.load_address = exe->exe_header.load_address();
    }
    // Without a header the entry point falls back to the load address, so load_address must be
    // settled first.
    if (!read_hex_key(game, "entry_pc", "game.entry_pc", cfg.entry_pc))
        cfg.entry_pc = exe ? exe->exe_header.entry_pc() : cfg.load_address;
    // A size from the header is rounded up to whole 4 KiB pages: 0x1234 becomes 0x2000 and 0x2000
    // stays. A size written in the config is taken unrounded.
    if (!read_hex_key(game, "text_size", "game.text_size", cfg.text_size)) {
        if (!exe)
            throw std::runtime_error("game.toml: missing 'text_size' in [game] and could not "
                                     "auto-detect from EXE header");
        // The header's size is at most 8 MiB, so rounding up cannot wrap.
        cfg.text_size = (exe->exe_header.text_size() + 0xFFFu) & ~0xFFFu;
    }
    // A zero in the header counts as "no stack given" and leads to the same default as a missing
    // header, 16 bytes below the end of the 2 MiB main RAM as seen through KSEG0.
    if (!read_hex_key(game, "stack_base", "game.stack_base", cfg.stack_base)) {
        const uint32_t header_stack = exe ? exe->exe_header.stack_base() : 0;
        cfg.stack_base = header_stack != 0 ? header_stack : 0x801FFFF0u;
    }

    std::vector<std::string> discs;
    std::string disc;
    // A "discs" list takes precedence; the single "disc" is read only when that list is absent.
    if (read_key(game, "discs", discs)) {
        for (const std::string& d : discs)
            cfg.discs.push_back(host_resolve(cfg.project_root, d));
    } else if (read_key(game, "disc", disc)) {
        cfg.discs.push_back(host_resolve(cfg.project_root, disc));
    }
    read_key(game, "disc_serials", cfg.disc_serials);
    // The flag records that the key was present, because zero is itself a possible CRC.
    cfg.has_disc_crc = read_hex_key(game, "disc_crc", "game.disc_crc", cfg.disc_crc);
    if (read_key(game, "disc_sha1", cfg.disc_sha1)) cfg.disc_sha1 = lower_ascii(cfg.disc_sha1);
    read_hash_list(game, "required_disc_sha256", cfg.required_disc_sha256);
    read_hash_list(game, "required_disc_fps", cfg.required_disc_fps);
    return exe_text;
}

} // namespace

uint32_t parse_hex(const std::string& text, const std::string& field) {
    // The standard unsigned-long conversion in base 16, with unsigned long 32 bits wide: leading
    // blanks and one sign, an optional 0x, digits up to the first non-digit.
    auto fail = [&](const char* why) {
        // Builds the exception and leaves the throw to the caller, so each exit stays visible
        // where it happens.
        return std::runtime_error(
            fmt::format("config field '{}': expected hex string, got '{}' ({})", field, text, why));
    };
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // The prefix is skipped only if a hex digit follows it. For a bare "0x" the loop below reads
    // the zero, stops at the x and yields 0.
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        hex_digit(text[i + 2]) >= 0)
        i += 2;
    uint64_t value = 0;
    size_t digits = 0;
    for (; i < text.size() && hex_digit(text[i]) >= 0; ++i, ++digits) {
        value = value * 16 + static_cast<uint64_t>(hex_digit(text[i]));
        // Checking after each digit keeps the 64-bit accumulator from overflowing however long the
        // text is: "FFFFFFFF" passes, "100000000" fails at its ninth digit, and leading zeros do
        // no harm.
        if (value > 0xFFFFFFFFu) throw fail("stoul");
    }
    // Text without a leading number, such as "xyz" or a lone sign, fails here, whereas "12zz"
    // yields 0x12.
    if (digits == 0) throw fail("stoul");
    const uint32_t magnitude = static_cast<uint32_t>(value);
    // Unsigned negation wraps, so "-1" becomes 0xFFFFFFFF.
    return negative ? 0u - magnitude : magnitude;
}

fs::path find_project_root(const fs::path& config_path) {
    std::error_code ec;
    fs::path start = host_absolute(config_path, ec).parent_path();
    // This licence file marks the config's own folder as the root at once, even if a parent folder
    // holds one of the markers below.
    if (entry_exists(start / "licenses" / "fenwarp-LICENSE")) return start;
    fs::path folder = start;
    // Looks at the starting folder and at most seven parents; the nearest one with a marker wins.
    // With /a/.git present and no marker in /a/b, the config /a/b/game.toml gives /a.
    for (int i = 0; i < 8; ++i) {
        for (const char* marker : {".gitignore", ".git", "CMakeLists.txt"})
            if (entry_exists(folder / marker)) return folder;
        fs::path parent = folder.parent_path();
        // The parent of a filesystem root is the root itself, so the climb ends there.
        if (parent == folder) break;
        folder = parent;
    }
    return start;
}

std::string derive_out_stem(const std::string& file_name) {
    // The length test keeps the subtraction from wrapping on short names. One suffix at most is
    // removed: "GAME.BIN" gives "GAME", "a.bin.exe" gives "a.bin".
    if (file_name.size() >= 4) {
        const std::string tail = lower_ascii(file_name.substr(file_name.size() - 4));
        if (tail == ".bin" || tail == ".exe") return file_name.substr(0, file_name.size() - 4);
    }
    return file_name;
}

GameConfig load_game_config(const fs::path& file) {
    GameConfig cfg;
    cfg.config_path = host_path_is_absolute(file) ? file : fs::absolute(file);
    const std::string path_text = cfg.config_path.string();
    if (!entry_exists(cfg.config_path))
        throw std::runtime_error(fmt::format("game config not found: {}", path_text));
    // Has to come before the table readers, which resolve their relative paths against
    // project_root.
    cfg.project_root = find_project_root(cfg.config_path);

    toml::value root;
    // Only syntax errors are reworded to name the file; other exceptions from the parser pass
    // through unchanged.
    try {
        root = parse_toml_file(cfg.config_path);
    } catch (const toml::syntax_error& e) {
        throw std::runtime_error(fmt::format("TOML syntax error in {}: {}", path_text, e.what()));
    }

    // If both tables exist, [game] is used and [program] is ignored.
    const char* game_key = root.contains("game") ? "game" : "program";
    if (!root.contains(game_key))
        throw std::runtime_error(fmt::format("{}: missing [game] (or [program]) block", path_text));
    const std::string exe_text = read_game_table(toml::find(root, game_key), path_text, cfg);

    read_netplay_table(root, cfg);
    // Must run before read_load_tables, which looks up [recompiler] without checking that it
    // exists.
    read_recompiler_table(root, path_text, exe_text, cfg);
    if (root.contains("video"))
        read_key(toml::find(root, "video"), "offer_vulkan", cfg.offer_vulkan);
    read_load_tables(root, path_text, cfg);
    read_widescreen_tables(root, path_text, cfg);
    cfg.runtime = parse_runtime_block(root, cfg.project_root);
    read_site_tables(root, path_text, cfg);
    return cfg;
}

} // namespace FenwarpV4

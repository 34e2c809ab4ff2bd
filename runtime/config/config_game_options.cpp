/*
 * Turns the [[option]] entries of a TOML file into GameOption records, kept in file order.
 * load_game_options first settles whether there is anything to read, then passes each entry to
 * read_option, which checks it and throws at the first fault. The records gather in a local
 * result, so a bad entry also discards the good ones before it.
 */
#include "config/config_game_options.h"

#include <stdexcept>
#include <system_error>

#include <fmt/format.h>
#include <toml.hpp>

#include "config/config_game_config.h"
#include "config/config_toml_read.h"

namespace FenwarpV4 {

namespace fs = std::filesystem;

namespace {

GameOption read_option(const toml::value& entry) {
    GameOption option;
    entry.as_table();
    option.name = toml::find<std::string>(entry, "name");
    option.address = parse_hex(toml::find<std::string>(entry, "addr"),
                               fmt::format("game_options [[option]] '{}' addr", option.name));
    const toml::integer size = toml::find<toml::integer>(entry, "size");
    option.size = static_cast<int32_t>(static_cast<uint32_t>(size));
    if (option.size != 1 && option.size != 2)
        throw std::runtime_error(fmt::format("game_options [[option]] '{}' size must be 1 or 2: {}",
                                             option.name, option.size));
    // Optional: without the key init_store_pc stays 0.
    std::string pc;
    if (read_key(entry, "init_store_pc", pc))
        option.init_store_pc =
            parse_hex(pc, fmt::format("game_options '{}' init_store_pc", option.name));
    // "max" is what switches the range on; "min" is read only beside it and defaults to 0, so a
    // lone max of -1 is refused.
    if (read_key(entry, "max", option.max)) {
        read_key(entry, "min", option.min);
        if (option.max < option.min)
            throw std::runtime_error(fmt::format("game_options '{}' max ({}) < min ({})",
                                                 option.name, option.max, option.min));
        option.has_range = true;
    }
    return option;
}

} // namespace

GameOptions load_game_options(const fs::path& file) {
    GameOptions result;
    if (file.empty()) return result;
    std::error_code ec;
    const fs::file_status st = fs::status(file, ec);
    if (ec || st.type() == fs::file_type::not_found || st.type() == fs::file_type::none)
        return result;
    const toml::value root = parse_toml_file(file);
    if (!root.contains("option")) return result;
    for (const toml::value& entry : toml::find<toml::array>(root, "option"))
        result.options.push_back(read_option(entry));
    return result;
}

} // namespace FenwarpV4

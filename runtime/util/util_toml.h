// The one way a TOML document is read, from a file or from a text. TOML requires a document to be
// UTF-8 throughout, and the TOML library (toml11 3.7) reads outside its buffers while it reports
// a literal string ('...' or '''...''') that is not UTF-8, so a document goes to the library only
// once the whole of it is known to be UTF-8. Any other document is refused with a
// toml::syntax_error, as the library refuses bad UTF-8 elsewhere; a file that cannot be opened
// gives the library's own error. The library also parses nested arrays and inline tables by
// recursion, so a document nested deeper than kUtilTomlMaxNesting (far beyond any file of ours)
// is refused the same way instead of overflowing the stack.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>

#include <toml.hpp>

#include "util/util_utf8.h"

inline constexpr size_t kUtilTomlMaxNesting = 100;

// The deepest nesting of arrays, inline tables and table headers in a TOML text, outside its
// strings and comments.
size_t util_toml_nesting_depth(const std::string& text);

template <typename Comment = toml::discard_comments,
          template <typename...> class Table = std::unordered_map,
          template <typename...> class Array = std::vector>
toml::basic_value<Comment, Table, Array> util_toml_parse_text(const std::string& text,
                                                              const std::string& name) {
    if (!util_utf8_valid(text))
        throw toml::syntax_error("[error] " + name + " is not UTF-8 text", toml::source_location());
    if (util_toml_nesting_depth(text) > kUtilTomlMaxNesting)
        throw toml::syntax_error("[error] " + name + " nests arrays and tables more than " +
                                     std::to_string(kUtilTomlMaxNesting) + " deep",
                                 toml::source_location());
    std::istringstream stream(text, std::ios_base::binary);
    return toml::parse<Comment, Table, Array>(stream, name);
}

template <typename Comment = toml::discard_comments,
          template <typename...> class Table = std::unordered_map,
          template <typename...> class Array = std::vector>
toml::basic_value<Comment, Table, Array> util_toml_parse_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios_base::binary);
    if (!in.good()) throw std::runtime_error("toml::parse: file open error -> " + file.string());
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return util_toml_parse_text<Comment, Table, Array>(text, file.string());
}

/*
 * Measures bracket nesting with a small state machine that takes one character at a time and uses
 * no recursion, so deep input cannot exhaust the stack here. Brackets count only in the Toml
 * state; strings and comments switch to states that ignore them until their end.
 */
#include "util/util_toml.h"

#include <algorithm>

namespace {

// Where the scan stands: in TOML itself, or inside a comment or one of the four string forms.
enum class Scan { Toml, Comment, Basic, Literal, MultiBasic, MultiLiteral };

bool starts(const std::string& text, size_t at, const char* three) {
    return text.compare(at, 3, three) == 0;
}

} // namespace

size_t util_toml_nesting_depth(const std::string& text) {
    Scan scan = Scan::Toml;
    size_t depth = 0, deepest = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (scan) {
        case Scan::Toml:
            if (c == '#') {
                scan = Scan::Comment;
            } else if (c == '"') {
                scan = starts(text, i, "\"\"\"") ? Scan::MultiBasic : Scan::Basic;
                // Steps over the other two quotes; the loop's own increment passes the first.
                if (scan == Scan::MultiBasic) i += 2;
            } else if (c == '\'') {
                scan = starts(text, i, "'''") ? Scan::MultiLiteral : Scan::Literal;
                if (scan == Scan::MultiLiteral) i += 2;
            } else if (c == '[' || c == '{') {
                // For a = [[1], {b = [2]}] the depth runs 1, 2, 1, 2, 3, 2, 1, 0, so the result is
                // 3.
                deepest = std::max(deepest, ++depth);
            } else if ((c == ']' || c == '}') && depth > 0) {
                // A stray closing bracket at depth 0 is ignored, since the unsigned count would
                // wrap.
                --depth;
            }
            break;
        case Scan::Comment:
            if (c == '\n') scan = Scan::Toml;
            break;
        case Scan::Basic:
            if (c == '\\')
                ++i;
            else if (c == '"' || c == '\n')
                scan = Scan::Toml;
            break;
        case Scan::Literal:
            if (c == '\'' || c == '\n') scan = Scan::Toml;
            break;
        case Scan::MultiBasic:
            if (c == '\\') {
                ++i;
            } else if (starts(text, i, "\"\"\"")) {
                scan = Scan::Toml;
                i += 2;
            }
            break;
        case Scan::MultiLiteral:
            if (starts(text, i, "'''")) {
                scan = Scan::Toml;
                i += 2;
            }
            break;
        }
    }
    return deepest;
}

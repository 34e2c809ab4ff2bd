/*
 * Quotes arguments into one command line and restarts the program from an argument list. Joining
 * runs the quoting twice, first with a null destination to measure and then into a buffer of that
 * size. The restart path passes its arguments on as a list and uses none of the quoting.
 */
#include "host_base/host_relaunch.h"

#include "platform/platform_process.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool needs_quotes(const char* arg) {
    return *arg == '\0' || std::strpbrk(arg, " \t\n\v\"") != nullptr;
}

// Appends characters while there is room for them and the terminator; counts them all.
struct QuoteWriter {
    char* dst;
    size_t cap;
    size_t n = 0;
    void put(char c, size_t count = 1) {
        for (size_t i = 0; i < count; ++i, ++n)
            if (dst != nullptr && n + 1 < cap) dst[n] = c;
    }
    size_t finish() const {
        if (dst != nullptr && cap > 0) dst[n < cap ? n : cap - 1] = '\0';
        return n;
    }
};

} // namespace

size_t psx_win_cmdline_quote(const char* arg, char* dst, size_t cap) {
    if (arg == nullptr) arg = "";
    QuoteWriter w{dst, cap};
    if (!needs_quotes(arg)) {
        for (const char* p = arg; *p; ++p)
            w.put(*p);
        return w.finish();
    }
    w.put('"');
    for (const char* p = arg;; ++p) {
        size_t backslashes = 0;
        while (*p == '\\') {
            ++backslashes;
            ++p;
        }
        // A run of backslashes is counted before it is written, because the character after it
        // decides its length: 2 become 4 before the closing quote, 5 before an inner quote and
        // stay 2 before anything else.
        if (*p == '\0') {
            w.put('\\', backslashes * 2);
            break;
        }
        if (*p == '"') {
            w.put('\\', backslashes * 2 + 1);
        } else {
            w.put('\\', backslashes);
        }
        w.put(*p);
    }
    w.put('"');
    return w.finish();
}

char* psx_win_cmdline_join(int argc, const char* const* argv) {
    // Starts at 1 for the terminator: the arguments a and b c need 1 + 1 + (5 + 1) = 8 bytes.
    size_t total = 1;
    for (int i = 0; i < argc; ++i)
        total += psx_win_cmdline_quote(argv[i], nullptr, 0) + (i > 0 ? 1 : 0);
    char* line = static_cast<char*>(std::malloc(total));
    if (line == nullptr) return nullptr;
    size_t at = 0;
    line[0] = '\0';
    for (int i = 0; i < argc; ++i) {
        if (i > 0) line[at++] = ' ';
        at += psx_win_cmdline_quote(argv[i], line + at, total - at);
    }
    line[at] = '\0';
    return line;
}

int psx_relaunch_self(int argc, const char* const* argv) {
    if (argc <= 0 || argv == nullptr) {
        errno = EINVAL;
        return -1;
    }
    std::vector<char*> args;
    args.reserve(static_cast<size_t>(argc) + 1);
    for (int i = 0; i < argc; ++i)
        args.push_back(const_cast<char*>(argv[i] != nullptr ? argv[i] : ""));
    // The null entry marks the end of the list; the others point at the caller's strings.
    args.push_back(nullptr);
    return platform_relaunch_self(args.data());
}

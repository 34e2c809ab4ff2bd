// The script reader the probe tools share: one command per line, "#" starts a comment, words
// separated by blanks; numbers are decimal, or hexadecimal with 0x, and hexadecimal arguments
// take or leave the 0x. Every line that cannot run is reported with its number.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The words of one script line and whether every argument read so far was well formed.
struct ProbeArgs {
    std::vector<std::string> words;
    bool ok = true;

    static bool number(const std::string& text, int64_t* out, int base) {
        if (text.empty()) return false;
        char* end = nullptr;
        const long long v = std::strtoll(text.c_str(), &end, base);
        if (end == nullptr || *end != '\0') return false;
        *out = v;
        return true;
    }
    int64_t num(size_t i, int base = 0) {
        int64_t v = 0;
        if (i >= words.size() || !number(words[i], &v, base)) ok = false;
        return v;
    }
    uint32_t hex(size_t i) { return static_cast<uint32_t>(num(i, 16)); }
    uint32_t u(size_t i) { return static_cast<uint32_t>(num(i)); }
    int n(size_t i) { return static_cast<int>(num(i)); }
    float real(size_t i) {
        if (i >= words.size()) {
            ok = false;
            return 0;
        }
        return std::strtof(words[i].c_str(), nullptr);
    }
    const std::string& word(size_t i) const {
        static const std::string none;
        return i < words.size() ? words[i] : none;
    }
};

// Runs every line of `in` through `run`, which returns false for a line it cannot run. Returns
// 1 when a line failed, else 0.
template <typename RunLine> int probe_run_stream(const char* tool, std::istream& in, RunLine run) {
    std::string line;
    int line_no = 0, failures = 0;
    while (std::getline(in, line)) {
        ++line_no;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        ProbeArgs args;
        std::istringstream words(line);
        for (std::string w; words >> w;)
            args.words.push_back(w);
        if (args.words.empty()) continue;
        if (!run(args)) {
            std::fprintf(stderr, "%s: line %d: cannot run '%s'\n", tool, line_no, line.c_str());
            ++failures;
        }
        std::fflush(stdout);
    }
    return failures ? 1 : 0;
}

// Runs the script of `argc`/`argv` (one path) line by line through `run`. Returns the process
// exit status: 2 for bad usage or an unreadable script, 1 when a line failed, else 0.
template <typename RunLine>
int probe_run_script(const char* tool, int argc, char** argv, RunLine run) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SCRIPT\n", tool);
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read %s\n", tool, argv[1]);
        return 2;
    }
    return probe_run_stream(tool, in, run);
}

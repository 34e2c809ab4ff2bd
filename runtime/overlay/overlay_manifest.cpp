#include "overlay/overlay_manifest.h"

#include "psx_module_abi.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <strings.h>
#include <sys/stat.h>

namespace {

constexpr size_t kLineStored = 159;
constexpr size_t kLineMax = 128;
constexpr size_t kHex32Digits = 8;
constexpr size_t kHex64Digits = 16;
constexpr size_t kShortName = 8 + 1 + 8;
constexpr size_t kLongName = kShortName + 1 + 8;
constexpr size_t kResidentProbe = 255;
constexpr uint32_t kRamOffsetBits = 0x1F800000u;
constexpr char kProvenancePrefix[] = "# fenwarp overlay provenance ";
constexpr char kResidentText[] = "fenwarp bios resident shard v1";

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

bool hex_digit(char c, uint32_t* v) {
    if (c >= '0' && c <= '9')
        *v = static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
        *v = static_cast<uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
        *v = static_cast<uint32_t>(c - 'A' + 10);
    else
        return false;
    return true;
}

// One hex field of 1 to max_digits digits after optional whitespace.
bool read_field(const std::string& line, size_t& at, size_t max_digits, uint64_t& value) {
    while (at < line.size() && is_space(line[at]))
        ++at;
    size_t digits = 0;
    value = 0;
    uint32_t d = 0;
    while (at < line.size() && hex_digit(line[at], &d)) {
        if (++digits > max_digits) return false;
        value = value << 4 | d;
        ++at;
    }
    return digits > 0;
}

bool only_space_left(const std::string& line, size_t at) {
    for (; at < line.size(); ++at)
        if (!is_space(line[at])) return false;
    return true;
}

struct ParseState {
    OverlayManifest m;
    bool bad = false;
    bool seen_segment = false;
    bool seen_provenance = false;
};

void provenance_line(ParseState& st, std::string value) {
    if (st.seen_provenance) {
        st.m.provenance = kProvenanceMalformed;
        return;
    }
    st.seen_provenance = true;
    if (!value.empty() && value.back() == '\r') value.pop_back();
    if (value == "hosted-v1")
        st.m.provenance = kProvenanceHosted;
    else if (value == "orphan-v1")
        st.m.provenance = kProvenanceOrphan;
    else
        st.m.provenance = kProvenanceMalformed;
}

void record_line(ParseState& st, const std::string& line) {
    size_t at = 0;
    while (at < line.size() && is_space(line[at]))
        ++at;
    if (line.compare(at, std::strlen(kProvenancePrefix), kProvenancePrefix) == 0 && at == 0) {
        provenance_line(st, line.substr(std::strlen(kProvenancePrefix)));
        return;
    }
    if (at >= line.size()) return;
    const char kind = line[at];
    if (kind != 'S' && kind != 'P' && kind != 'F' && kind != 'R') return;
    if (at + 1 < line.size() && !is_space(line[at + 1])) return;
    ++at;
    uint64_t a = 0, b = 0;
    switch (kind) {
    case 'S': {
        if (!read_field(line, at, kHex32Digits, a) || !only_space_left(line, at) ||
            st.seen_segment || !st.m.entries.empty() ||
            (a != kOverlaySegKuseg && a != kOverlaySegKseg0 && a != kOverlaySegKseg1)) {
            st.bad = true;
            return;
        }
        st.seen_segment = true;
        st.m.segment = static_cast<uint32_t>(a);
        return;
    }
    case 'P':
        if (!read_field(line, at, kHex64Digits, a) || !only_space_left(line, at) ||
            st.m.pair_present) {
            st.bad = true;
            return;
        }
        st.m.pair_present = true;
        st.m.pair_id = a;
        return;
    case 'F': {
        if (!read_field(line, at, kHex32Digits, a) || !read_field(line, at, kHex32Digits, b) ||
            !only_space_left(line, at) ||
            (static_cast<uint32_t>(a) & kOverlaySegMask) != st.m.segment) {
            st.bad = true;
            return;
        }
        OverlayManifestEntry e;
        e.address = static_cast<uint32_t>(a);
        e.crc = static_cast<uint32_t>(b);
        e.valid = 1;
        st.m.entries.push_back(e);
        return;
    }
    default: { // 'R'
        if (!read_field(line, at, kHex32Digits, a) || !read_field(line, at, kHex32Digits, b) ||
            !only_space_left(line, at)) {
            st.bad = true;
            return;
        }
        if (st.m.entries.empty()) return;
        OverlayManifestEntry& e = st.m.entries.back();
        if (b == 0 || e.nranges >= kOverlayManifestMaxRanges) {
            st.bad = true;
            return;
        }
        e.range_start[e.nranges] = static_cast<uint32_t>(a);
        e.range_len[e.nranges] = static_cast<uint32_t>(b);
        ++e.nranges;
        return;
    }
    }
}

bool whole_manifest_valid(const OverlayManifest& m) {
    if (m.entries.empty() || !man_structurally_valid(m.entries.back())) return false;
    std::set<uint32_t> seen;
    for (const OverlayManifestEntry& e : m.entries) {
        if (!e.valid || e.nranges == 0) return false;
        const uint32_t entry = e.address & kOverlayOffsetMask;
        bool inside = false;
        for (uint32_t r = 0; r < e.nranges; ++r) {
            const uint64_t start = e.range_start[r] & kOverlayOffsetMask;
            if (start >= kOverlayRamWindow || start + e.range_len[r] > kOverlayRamWindow)
                return false;
            if (start <= entry && entry < start + e.range_len[r]) inside = true;
        }
        if (!inside || !seen.insert(entry).second) return false;
    }
    return true;
}

} // namespace

bool parse_manifest_text(const std::string& text, OverlayManifest& out) {
    out = OverlayManifest{};
    ParseState st;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        const std::string raw = text.substr(begin, end - begin);
        begin = end + 1;
        if (raw.size() > kLineStored) st.bad = true;
        const size_t cr = raw.find('\r');
        if ((cr == std::string::npos ? raw.size() : cr) > kLineMax) st.bad = true;
        for (char c : raw)
            if (c == '\0' || static_cast<unsigned char>(c) >= 0x80) st.bad = true;
        if (st.bad) break;
        record_line(st, raw);
        if (st.bad) break;
    }
    if (st.bad || !whole_manifest_valid(st.m)) return false;
    out = std::move(st.m);
    return true;
}

bool parse_manifest(const std::string& path, OverlayManifest& out) {
    out = OverlayManifest{};
    struct stat sb {};
    if (::stat(path.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode) ||
        static_cast<uint64_t>(sb.st_size) > kOverlayManifestMaxBytes)
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parse_manifest_text(text, out);
}

bool man_structurally_valid(const OverlayManifestEntry& e) {
    if (!e.valid || e.nranges < 1 || e.nranges > kOverlayManifestMaxRanges) return false;
    const uint32_t seg = e.address & kOverlaySegMask;
    if (seg != kOverlaySegKuseg && seg != kOverlaySegKseg0 && seg != kOverlaySegKseg1) return false;
    if ((e.address & kRamOffsetBits) != 0 || (e.address & 3) != 0) return false;
    const uint32_t entry = e.address & kOverlayOffsetMask;
    bool inside = false;
    for (uint32_t r = 0; r < e.nranges; ++r) {
        const uint32_t start = e.range_start[r], len = e.range_len[r];
        if ((start & kOverlaySegMask) != kOverlaySegKseg0 || (start & kRamOffsetBits) != 0 ||
            (start & 3) != 0 || len < 4 || (len & 3) != 0)
            return false;
        const uint64_t lo = start & kOverlayOffsetMask, hi = lo + len;
        if (hi > kOverlayRamWindow) return false;
        for (uint32_t q = 0; q < r; ++q) {
            const uint64_t qlo = e.range_start[q] & kOverlayOffsetMask, qhi = qlo + e.range_len[q];
            if (lo < qhi && qlo < hi) return false;
        }
        if (lo <= entry && entry + 4 <= hi) inside = true;
    }
    return inside;
}

bool parse_hex8(const char* text, uint32_t* value) {
    uint32_t v = 0, d = 0;
    for (size_t i = 0; i < kHex32Digits; ++i) {
        if (!hex_digit(text[i], &d)) return false;
        v = v << 4 | d;
    }
    *value = v;
    return true;
}

bool psx_overlay_cache_name_parse(const char* name, uint32_t* region, uint32_t* tag) {
    const size_t suffix = std::strlen(kPsxModuleSuffix);
    const size_t len = std::strlen(name);
    if (len != kShortName + suffix && len != kLongName + suffix) return false;
    if (std::strcmp(name + len - suffix, kPsxModuleSuffix) != 0) return false;
    uint32_t r = 0, t = 0, x = 0;
    if (!parse_hex8(name, &r) || name[8] != '_' || !parse_hex8(name + 9, &t)) return false;
    if (len == kLongName + suffix && (name[17] != '_' || !parse_hex8(name + 18, &x))) return false;
    if (region) *region = r;
    if (tag) *tag = t;
    return true;
}

std::string overlay_sibling_path(const std::string& library, const char* extension) {
    const size_t suffix = std::strlen(kPsxModuleSuffix);
    if (library.size() < suffix ||
        library.compare(library.size() - suffix, suffix, kPsxModuleSuffix) != 0)
        return {};
    return library.substr(0, library.size() - suffix) + extension;
}

uint32_t overlay_segment_of_path(const std::string& library) {
    const size_t slash = library.rfind('/');
    if (slash == std::string::npos || slash == 0) return kOverlaySegKseg0;
    const size_t parent = library.rfind('/', slash - 1);
    const std::string dir = library.substr(parent == std::string::npos ? 0 : parent + 1,
                                           slash - (parent == std::string::npos ? 0 : parent + 1));
    if (strcasecmp(dir.c_str(), "seg-kuseg") == 0) return kOverlaySegKuseg;
    if (strcasecmp(dir.c_str(), "seg-kseg1") == 0) return kOverlaySegKseg1;
    return kOverlaySegKseg0;
}

bool cache_path_is_bios_resident(const std::string& library) {
    const std::string marker = overlay_sibling_path(library, ".resident");
    if (marker.empty()) return false;
    std::FILE* f = std::fopen(marker.c_str(), "rb");
    if (f == nullptr) return false;
    char buf[kResidentProbe + 1] = {};
    const size_t n = std::fread(buf, 1, kResidentProbe, f);
    std::fclose(f);
    return std::string(buf, n).find(kResidentText) != std::string::npos;
}

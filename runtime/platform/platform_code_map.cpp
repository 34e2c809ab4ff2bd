/*
 * Rebuilds a fixed table of executable segments on refresh and answers address lookups from it.
 * The refresh empties the table, then dl_iterate_phdr hands collect one module after another; the
 * lookups only scan the static array, with no lock or allocation.
 */
#include "platform/platform_code_map.h"

#include <cstring>
#include <link.h>
#include <unistd.h>

namespace {

constexpr size_t kMaxSegments = 256;

PlatformCodeSegment s_segments[kMaxSegments];
size_t s_count = 0;
// The program's own executable segment (the first module dl_iterate_phdr reports).
size_t s_program = kMaxSegments;

int collect(dl_phdr_info* info, size_t, void* data) {
    bool* first = static_cast<bool*>(data);
    for (int i = 0; i < info->dlpi_phnum && s_count < kMaxSegments; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || (ph.p_flags & PF_X) == 0) continue;
        PlatformCodeSegment& s = s_segments[s_count];
        s.module_base = info->dlpi_addr;
        s.lo = info->dlpi_addr + ph.p_vaddr;
        s.hi = s.lo + ph.p_memsz;
        s.path[0] = '\0';
        if (*first) {
            // readlink adds no terminator, so one byte is held back and the zero goes in at the
            // returned length; a failed call leaves an empty path.
            const ssize_t n = readlink("/proc/self/exe", s.path, sizeof s.path - 1);
            s.path[n > 0 ? n : 0] = '\0';
            // Only the first executable segment is kept, should the program have several.
            if (s_program == kMaxSegments) s_program = s_count;
        } else if (info->dlpi_name) {
            std::strncpy(s.path, info->dlpi_name, sizeof s.path - 1);
        }
        ++s_count;
    }
    *first = false;
    return 0;
}

} // namespace

void platform_code_map_refresh() {
    s_count = 0;
    s_program = kMaxSegments;
    bool first = true;
    dl_iterate_phdr(collect, &first);
}

const PlatformCodeSegment* platform_code_map_find(uintptr_t address) {
    for (size_t i = 0; i < s_count; ++i)
        if (address >= s_segments[i].lo && address < s_segments[i].hi) return &s_segments[i];
    return nullptr;
}

const PlatformCodeSegment* platform_code_map_program() {
    return s_program < s_count ? &s_segments[s_program] : nullptr;
}

#include "overlay/overlay_elf_exports.h"

#include <cstdint>
#include <cstring>
#include <elf.h>
#include <fstream>
#include <iterator>

namespace {

// Whether [offset, offset + size) lies inside a file of `total` bytes.
bool fits(uint64_t offset, uint64_t size, uint64_t total) {
    return offset <= total && size <= total - offset;
}

template <typename T> T read_at(const std::string& data, uint64_t offset) {
    T value;
    std::memcpy(&value, data.data() + offset, sizeof(T));
    return value;
}

} // namespace

bool overlay_elf_exports(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const uint64_t total = data.size();
    if (!fits(0, sizeof(Elf64_Ehdr), total)) return false;
    const auto eh = read_at<Elf64_Ehdr>(data, 0);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
        eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_shentsize != sizeof(Elf64_Shdr))
        return false;
    if (!fits(eh.e_shoff, uint64_t{eh.e_shnum} * sizeof(Elf64_Shdr), total)) return false;
    for (uint16_t s = 0; s < eh.e_shnum; ++s) {
        const auto sh = read_at<Elf64_Shdr>(data, eh.e_shoff + uint64_t{s} * sizeof(Elf64_Shdr));
        if (sh.sh_type != SHT_DYNSYM) continue;
        if (sh.sh_link >= eh.e_shnum || sh.sh_entsize != sizeof(Elf64_Sym) ||
            !fits(sh.sh_offset, sh.sh_size, total))
            return false;
        const auto str =
            read_at<Elf64_Shdr>(data, eh.e_shoff + uint64_t{sh.sh_link} * sizeof(Elf64_Shdr));
        if (str.sh_type != SHT_STRTAB || !fits(str.sh_offset, str.sh_size, total)) return false;
        for (uint64_t at = 0; at + sizeof(Elf64_Sym) <= sh.sh_size; at += sizeof(Elf64_Sym)) {
            const auto sym = read_at<Elf64_Sym>(data, sh.sh_offset + at);
            const unsigned bind = ELF64_ST_BIND(sym.st_info);
            if (sym.st_shndx == SHN_UNDEF || sym.st_name == 0 || sym.st_name >= str.sh_size ||
                (bind != STB_GLOBAL && bind != STB_WEAK) ||
                ELF64_ST_VISIBILITY(sym.st_other) != STV_DEFAULT)
                continue;
            const char* name = data.data() + str.sh_offset + sym.st_name;
            const size_t room = str.sh_size - sym.st_name;
            const size_t len = strnlen(name, room);
            if (len == room) continue; // not terminated inside the table
            names.emplace_back(name, len);
        }
        return true;
    }
    return false;
}

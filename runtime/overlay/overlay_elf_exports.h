// The exported names of a shared library, read from its ELF dynamic symbol table in the file
// itself (every offset and size checked against the file's size).
#pragma once

#include <string>
#include <vector>

// The names of the symbols the library defines and exports. False when the file is not a 64-bit
// little-endian ELF object with a dynamic symbol table that lies wholly inside it.
bool overlay_elf_exports(const std::string& path, std::vector<std::string>& names);

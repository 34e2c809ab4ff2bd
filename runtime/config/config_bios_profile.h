// The BIOS recompiler profile: which BIOS image the ahead-of-time translator works on, where it
// loads, and the tables, code slots and runtime entry points it has. A profile describes an image
// only; it never carries runtime preferences.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace FenwarpV4 {

struct BiosVectorTable {
    uint32_t ram_addr = 0;
    int32_t index_reg = 0;
    uint32_t table_rom_addr = 0;
    int32_t table_count = 0;
    uint32_t table_ram_addr = 0;
};

struct BiosAlias {
    uint32_t ram_addr = 0;
    uint32_t target_key = 0;
};

struct BiosAddrCopy {
    std::string name;
    uint32_t rom_lo = 0;
    uint32_t rom_hi = 0;
    uint32_t ram_lo = 0;
    uint32_t runtime_base = 0;
    bool dispatch_ram = false; // "dispatch_key": "ram" true, "rom" false
    bool kernel_bless = false;
};

struct BiosInstallSlot {
    uint32_t ram_addr = 0;
    uint32_t len = 16;
    int32_t resume = 0; // 0 "jalr", 1 "fallthrough", 2 "none"
};

struct BiosProfile {
    std::filesystem::path config_path;
    std::filesystem::path project_root;
    std::string name;
    std::string id;
    std::filesystem::path rom_path;
    uint32_t load_address = 0;
    uint32_t entry_pc = 0;
    uint32_t text_size = 0;
    std::string image_sha256;
    bool image_redistributable = false;
    std::filesystem::path seeds_path;
    std::filesystem::path out_dir;
    bool strict = true;
    std::string out_stem;
    std::vector<BiosVectorTable> vectors;
    std::vector<BiosAlias> aliases;
    std::vector<BiosAddrCopy> copies;
    std::vector<BiosInstallSlot> install_slots;
    uint32_t shell_entry_phys = 0;  // enables the boot skip
    uint32_t deliver_event_ret = 0; // enables the high-level kernel-call tier
};

// Reads and checks a profile. Throws std::runtime_error (or the TOML library's exception for a
// missing key or a wrong type) with a one-line message; nothing partial escapes.
BiosProfile load_bios_config(const std::filesystem::path& file);

} // namespace FenwarpV4

// Shared helpers of the guest-core tests: a BIOS image file in a private temporary folder and a
// CPU context wired to the bus.
#pragma once

#include "platform/platform_env.h"
#include "psx/core/psx_cycle_accounting.h"
#include "psx/core/psx_cycle_scale.h"
#include "psx/core/psx_device_state.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_scheduler.h"
#include "psx_cpu_state.h"
#include "support/scoped_env.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace core_test {

// The test binary's private temporary folder, made on first use and removed when the process
// exits (also a death-test child started afresh that makes its own and dies through exit()).
inline std::filesystem::path temp_dir() {
    static const fenwarp_test::TempDir dir("core-test");
    return dir.path();
}

// Fatal-halt cases write the crash report into the crash folder and the last-run report into the
// working folder: while the tests run, both are the temporary folder. A death-test child started
// afresh ("threadsafe" style) already works in its parent's folder and makes no folder of its own.
struct ReportFolders : ::testing::Environment {
    void SetUp() override {
        if (!GTEST_FLAG_GET(internal_run_death_test).empty()) return;
        home_ = std::filesystem::current_path();
        std::filesystem::current_path(temp_dir());
        psx_crash_file_set_folder(temp_dir().c_str());
    }
    void TearDown() override {
        if (home_.empty()) return;
        psx_crash_file_set_folder(nullptr);
        std::filesystem::current_path(home_);
    }
    std::filesystem::path home_;
};
inline ::testing::Environment* const kReportFolders =
    ::testing::AddGlobalTestEnvironment(new ReportFolders);

using fenwarp_test::ScopedEnv;

inline std::string write_file(const std::string& name, const std::vector<uint8_t>& bytes) {
    const auto path = temp_dir() / name;
    fenwarp_test::write_bytes(path, bytes);
    return path.string();
}

// A 512 KiB image whose word at offset i*4 is i.
inline std::vector<uint8_t> counting_image(size_t size = PSX_BIOS_SIZE) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i + 4 <= size; i += 4) {
        uint32_t v = static_cast<uint32_t>(i / 4);
        std::memcpy(bytes.data() + i, &v, 4);
    }
    return bytes;
}

// Fresh memory with a loaded image, fresh guest time at scale 1, a CPU context on the bus, and
// the devices' statistics cleared as at the start of a session.
inline void boot(CPUState* cpu, bool ram_8mb = false) {
    psx_core_stats_clear();
    static const std::string image = write_file("bios.bin", counting_image());
    psx_mod_set_main_ram_8mb(ram_8mb ? 1 : 0);
    memory_init(image.c_str());
    psx_cycles_reset_for_boot();
    psx_guest_cycle_scale_set(1);
    psx_guest_cycle_scale_set_gated(0);
    psx_guest_cycle_scale_ram_gate_clear();
    psx_cpu_state_init(cpu);
    memory_set_sr_ptr(&cpu->cop0[PSX_COP0_SR]);
}

} // namespace core_test

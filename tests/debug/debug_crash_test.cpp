// The last-run report, the fatal halt and the process handlers. Every case that ends a process
// runs in a forked child whose working folder is this test's own temporary folder; the parent
// then reads the report the child left there.
#include "debug/debug_server.h"
#include "debug/debug_server_register.h"
#include "psx/trace/debug_crash.h"
#include "psx/trace/debug_report_text.h"

#include "core/core_test_support.h"
#include "host_base/host_frame_count.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_mmio.h"
#include "psx/core/psx_scheduler.h"
#include "psx/ports/debug_host_hooks.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

using nlohmann::json;

// A fresh folder per case; the forked child works in it.
class CrashReport : public ::testing::Test {
  protected:
    json report() const {
        const std::string text = fenwarp_test::read_file(dir_ / CRASH_REPORT_FILE);
        EXPECT_FALSE(text.empty()) << "no report";
        return json::parse(text, nullptr, false);
    }
    // The guest-core test support sends crash files to its own folder; the child sends them here.
    // The child has the debug server, as the program has.
    void enter() const {
        if (chdir(dir_.path().c_str()) != 0) std::_Exit(99);
        psx_crash_file_set_folder(nullptr);
        debug_server_register();
    }
    fenwarp_test::TempDir dir_{"debug-crash"};
};

TEST(ReportText, PiecesThatDoNotFitAreDropped) {
    char buffer[16];
    ReportText r(buffer, sizeof buffer);
    r.str("abc").u64(1234).str("0123456789"); // the third piece would not fit whole
    EXPECT_STREQ(r.data(), "abc1234");
    r.hex_fixed(0xAB, 4);
    EXPECT_STREQ(r.data(), "abc12340x00AB");
    r.truncate(3);
    r.i64(-42).hex(0);
    EXPECT_STREQ(r.data(), "abc-420x0");
}

TEST(ReportText, Formats) {
    char buffer[256];
    ReportText r(buffer, sizeof buffer);
    const uint8_t bytes[] = {0x00, 0x5A, 0xFF};
    r.hex(0x1F800000ull).str(" ").hex_bytes(bytes, 3).str(" ").u64(UINT64_MAX).str(" ");
    r.i64(INT64_MIN);
    EXPECT_STREQ(r.data(), "0x1F800000 005aff 18446744073709551615 -9223372036854775808");
}

// Quotes and backslashes escaped, control characters dropped, the output cut before 384 bytes.
TEST(ReportText, EscapedReasons) {
    const struct {
        std::string in;
        size_t max;
        bool blank;
        std::string out;
    } cases[] = {
        {"a\"b\\c\n\td", 384, false, "a\\\"b\\\\cd"},
        {"x y\tz", 640, true, "x y z"},
        {std::string(500, 'q'), 384, false, std::string(383, 'q')},
        {std::string(382, 'q') + "\"", 384, false, std::string(382, 'q')},
    };
    for (const auto& c : cases) {
        char buffer[2048];
        ReportText r(buffer, sizeof buffer);
        r.escaped(c.in.c_str(), c.max, c.blank);
        EXPECT_EQ(std::string(r.data()), c.out) << c.in.substr(0, 20);
    }
}

TEST_F(CrashReport, FatalHaltWithoutServerExitsOneAndKeepsTheReason) {
    EXPECT_EXIT(
        {
            enter();
            debug_cpu_ptr = nullptr;
            psx_fatal_halt("BREAK @ PC=0xBFC00010, code=0x00012");
        },
        ::testing::ExitedWithCode(1), "FATAL: BREAK @ PC=0xBFC00010, code=0x00012");
    const json r = report();
    ASSERT_TRUE(r.is_object());
    EXPECT_EQ(r["reason"], "BREAK @ PC=0xBFC00010, code=0x00012");
    EXPECT_EQ(r["exit_origin"], "unknown");
    EXPECT_TRUE(r["cpu"].is_null());
    EXPECT_EQ(r["ram_peeks"]["ra"]["addr"], "0x00000000");
    EXPECT_EQ(r["ram_peeks"]["s0"]["addr"], "0x00000000");
    EXPECT_EQ(r["ram_peeks"]["jal_target"],
              json::parse(R"({"addr":"0x00000000","len":0,"hex":""})"));
    EXPECT_EQ(r["native_stack"]["runs_emitted"].get<int>() <= 256, true);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "psx_last_run_report.json.tmp"));
}

TEST_F(CrashReport, BothCrashFilesGoToTheSetFolder) {
    // The child stays in the parent's folder: only the setting sends the files elsewhere.
    EXPECT_EXIT(
        {
            psx_crash_file_set_folder(dir_.path().c_str());
            trap_crash("trap: set folder");
        },
        ::testing::ExitedWithCode(1), "FATAL: trap: set folder");
    EXPECT_EQ(report()["reason"], "trap: set folder");
    EXPECT_EQ(fenwarp_test::read_file(dir_ / "psx_crash.txt"), "trap: set folder\n");
    const std::string too_long(600, 'd');
    psx_crash_trace_set_folder(too_long.c_str()); // refused: the path would not fit
    EXPECT_EXIT(
        {
            psx_crash_trace_set_folder(dir_.path().c_str());
            psx_crash_trace_set_folder(too_long.c_str());
            psx_fatal_halt("kept folder");
        },
        ::testing::ExitedWithCode(1), "FATAL: kept folder");
    EXPECT_EQ(report()["reason"], "kept folder");
}

TEST_F(CrashReport, NullAndHostileReasons) {
    EXPECT_EXIT(
        {
            enter();
            psx_fatal_halt(nullptr);
        },
        ::testing::ExitedWithCode(1), "FATAL: \\(fatal\\)");
    EXPECT_EQ(report()["reason"], "(fatal)");
    const std::string hostile = "q\"\\\x01" + std::string(600, 'z');
    EXPECT_EXIT(
        {
            enter();
            psx_fatal_halt(hostile.c_str());
        },
        ::testing::ExitedWithCode(1), "FATAL: q");
    const std::string reason = report()["reason"];
    EXPECT_EQ(reason.substr(0, 3), "q\"\\");
    EXPECT_EQ(reason.find('\x01'), std::string::npos);
    EXPECT_EQ(reason.size(), 381u) << "383 bytes of escaped output, two of them backslashes";
}

TEST_F(CrashReport, GuestStateOfTheRegisteredContext) {
    EXPECT_EXIT(
        {
            enter();
            static CPUState cpu;
            core_test::boot(&cpu);
            cpu.gpr[31] = 0x80001020; // ra: the call before it is a JAL to 0x80002000
            psx_host_write_byte(0x80001018, 0x00);
            psx_host_write_byte(0x80001019, 0x08);
            psx_host_write_byte(0x8000101A, 0x00);
            psx_host_write_byte(0x8000101B, 0x0C);
            cpu.gpr[16] = 0x1F800010;
            cpu.cop0[PSX_COP0_SR] = 0x401;
            debug_server_set_cpu(&cpu);
            psx_fatal_halt("state");
        },
        ::testing::ExitedWithCode(1), "FATAL: state");
    const json r = report();
    EXPECT_EQ(r["cpu"]["gpr"][31], "0x80001020");
    EXPECT_EQ(r["cpu"]["iec"], 1);
    EXPECT_EQ(r["cpu"]["im2"], 1);
    EXPECT_EQ(r["ram_peeks"]["ra"]["addr"], "0x80001000");
    EXPECT_EQ(r["ram_peeks"]["ra"]["len"], 64);
    EXPECT_EQ(r["ram_peeks"]["s0"]["addr"], "0x1F800000");
    EXPECT_EQ(r["ram_peeks"]["jal_target"]["addr"], "0x80002000");
    EXPECT_EQ(r["ram_peeks"]["scratchpad"]["len"], 1024);
    EXPECT_EQ(r["ram_peeks"]["scratchpad"]["hex"].get<std::string>().size(), 2048u);
    for (const char* key : {"dispatch_tail", "unknown_dispatch_tail", "segment_misses",
                            "dirty_block_tail", "overlay_loader", "recent_fn"})
        EXPECT_TRUE(r.contains(key)) << key;
}

TEST_F(CrashReport, TheDirtyBlockTailHoldsTheLatestBlock) {
    EXPECT_EXIT(
        {
            enter();
            CPUState cpu{};
            g_dirty_ram.process.g_dirty_ram_block_log_seq = 0;
            s_frame_count = 8;
            cpu.gpr[31] = 0x80004000;
            dirty_ram_block_log_note(&cpu, 0x80150000);
            cpu.gpr[4] = 0x1234;
            dirty_ram_block_log_note(&cpu, 0x80150040);
            psx_fatal_halt("blocks");
        },
        ::testing::ExitedWithCode(1), "FATAL: blocks");
    EXPECT_EQ(report()["dirty_block_tail"],
              json::parse(R"({"total":2,"count":1,"entries":[{"seq":1,"target":"0x80150040",
                  "ra":"0x80004000","a0":"0x00001234","a1":"0x00000000","frame":8}]})"));
}

TEST_F(CrashReport, NormalEndWritesAtexitWithTheOrigin) {
    EXPECT_EXIT(
        {
            enter();
            psx_crash_trace_install_handlers();
            psx_crash_trace_set_exit_origin("menu_quit");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    const json r = report();
    EXPECT_EQ(r["reason"], "atexit");
    EXPECT_EQ(r["exit_origin"], "menu_quit");
}

TEST_F(CrashReport, AbortWritesTheSignalReason) {
    EXPECT_EXIT(
        {
            enter();
            psx_crash_trace_install_handlers();
            std::abort();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_EQ(report()["reason"], "signal_6");
}

// A host fault: the report carries the "seh" object from the signal's record, then the process
// dies of the fault.
TEST_F(CrashReport, HostFaultIsReported) {
    EXPECT_EXIT(
        {
            enter();
            psx_crash_trace_install_handlers();
            volatile uintptr_t address = 0x10; // opaque to the compiler
            *reinterpret_cast<volatile int*>(address) = 1;
            std::exit(5);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    const json r = report();
    EXPECT_EQ(r["reason"], "seh");
    ASSERT_TRUE(r.contains("seh"));
    const json& seh = r["seh"];
    EXPECT_EQ(seh["code"], "0x0000000B");
    EXPECT_EQ(seh["access"], "write");
    EXPECT_EQ(seh["fault_addr"], "0x10");
    EXPECT_NE(seh["stack_base"], "0x0");
    EXPECT_TRUE(seh["stack_scan"].is_array());
    EXPECT_NE(seh["module"].get<std::string>().find("debug_crash_test"), std::string::npos);
    EXPECT_GT(r["native_stack"]["total_frames"].get<int>(), 0);
}

// A fault inside a crash handler (here the freeze dump after the abort's report) ends the process
// by that fault at once: no handler runs for it, so the report keeps the abort's reason.
TEST_F(CrashReport, AFaultInsideTheHandlerEndsTheProcess) {
    EXPECT_EXIT(
        {
            enter();
            static DebugHostHooks faulting = debug_host_hooks();
            faulting.freeze_fatal_dump = [](const char*) {
                volatile uintptr_t address = 0x10; // opaque to the compiler
                *reinterpret_cast<volatile int*>(address) = 1;
            };
            debug_host_hooks_install(&faulting);
            psx_crash_trace_install_handlers();
            std::abort();
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    EXPECT_EQ(report()["reason"], "signal_6");
}

// A soft-exit signal is served at the next safe point: exit 0, the report names the signal.
TEST_F(CrashReport, SoftExitSignalAtASafePoint) {
    EXPECT_EXIT(
        {
            enter();
            psx_crash_trace_install_handlers();
            kill(getpid(), SIGTERM);
            for (;;) {
                debug_server_poll();
                usleep(1000);
            }
        },
        ::testing::ExitedWithCode(0), "");
    const json r = report();
    EXPECT_EQ(r["reason"], "atexit");
    EXPECT_EQ(r["exit_origin"], "signal_sigterm");
}

// Nothing reaches a safe point: the signal thread ends the process itself after 2 s.
TEST_F(CrashReport, SoftExitSignalWithoutASafePoint) {
    EXPECT_EXIT(
        {
            enter();
            psx_crash_trace_install_handlers();
            kill(getpid(), SIGHUP);
            for (;;)
                pause();
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(report()["exit_origin"], "console_close");
}

} // namespace

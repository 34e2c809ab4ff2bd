// Save and load requests served by the safe-point poll: refusals, the status, the deferral of a
// save without a safe resume PC, loads that resume and loads that roll back.
#include "savestate_test_support.h"

#include "psx/core/psx_scheduler.h"
#include "psx/ports/savestate_hooks.h"
#include "psx_block_end.h"
#include "savestate/api/savestate_requests.h"
#include "savestate/api/savestate_slots.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// Passed to savestate_configure with kEntry as the identity of the running console; no test here
// depends on the digits themselves.
constexpr uint32_t kBios = 0x0BADF00Du;
constexpr uint32_t kEntry = 0x80010000u;
// SetUp puts this in the context, so a save may take it from the poll's hint or from cpu.pc, and a
// load has to bring it back.
constexpr uint32_t kResumePc = 0x80010100u;
// An offset into RAM, not a console address. Tests change this byte around a load to see whether
// RAM was restored or left alone.
constexpr uint32_t kProbe = 0x1F0000;

// 256 bytes hold a status with an empty error. The failed-save test uses a larger buffer, because
// its error carries a whole path.
std::string status() {
    char text[256];
    savestate_status_json(text, sizeof text);
    return text;
}

// An empty result means savestate_slot_path refused the slot.
std::string slot_path(int slot) {
    char path[600];
    return savestate_slot_path(slot, path, sizeof path) ? path : "";
}

class Requests : public ::testing::Test {
  protected:
    void SetUp() override {
        // The title block, scope and pending requests are global and outlive a fixture, so each is
        // reset here before the slots are pointed at this test's directory.
        savestate_test::boot_console(&cpu);
        savestate_set_title_blocked(0);
        savestate_set_content_scope(nullptr);
        savestate_cancel_pending();
        savestate_configure(dir.path().c_str(), kBios, kEntry, "openbios", 0);
        cpu.pc = kResumePc;
    }
    // LoadWithoutTheHleSchedulerIsRefused, for one, ends with a save still queued.
    void TearDown() override { savestate_cancel_pending(); }

    SavestateStatus now() {
        SavestateStatus s{};
        savestate_get_status(&s);
        return s;
    }

    // A save of `slot` served at once.
    void save(int slot) {
        // The generation rises by one per served request, so the later comparison proves that this
        // poll did the work. A failed ASSERT leaves only this helper; the calling test goes on.
        const uint32_t generation = now().generation;
        ASSERT_EQ(savestate_request_save(slot), 1);
        savestate_poll(&cpu, kResumePc);
        ASSERT_EQ(now().generation, generation + 1);
        ASSERT_EQ(now().last_ok, 1u);
    }

    fenwarp_test::TempDir dir{"savestate-requests"};
    CPUState cpu{};
};

TEST_F(Requests, SlotsOutsideTheRangeAreRefusedSilently) {
    const std::string before = status();
    for (int slot : {-1, -7, 13, 99}) {
        EXPECT_EQ(savestate_request_save(slot), 0) << slot;
        EXPECT_EQ(savestate_request_load(slot), 0) << slot;
    }
    EXPECT_EQ(g_psx_savestate_pending, 0);
    // Comparing the whole text shows that a refusal leaves the generation, last operation and
    // error as they were.
    EXPECT_EQ(status(), before);
}

// The interrupt check's block-end test sees a waiting request through its attention word: set
// with the request, cleared when the request is served or cancelled.
TEST_F(Requests, AWaitingRequestRaisesTheBlockEndAttention) {
    // The word is masked, so the test depends on the save-state bits alone.
    EXPECT_EQ(g_psx_block_end.attention & kPsxAttnSaveState, 0u);
    ASSERT_EQ(savestate_request_save(1), 1);
    EXPECT_EQ(g_psx_block_end.attention & kPsxAttnSaveState, kPsxAttnSaveState);
    savestate_poll(&cpu, kResumePc);
    EXPECT_EQ(g_psx_savestate_pending, 0);
    EXPECT_EQ(g_psx_block_end.attention & kPsxAttnSaveState, 0u);
    ASSERT_EQ(savestate_request_load(1), 1);
    EXPECT_EQ(g_psx_block_end.attention & kPsxAttnSaveState, kPsxAttnSaveState);
    // The load is cancelled rather than polled, since a load that succeeds leaves the poll by
    // exception.
    savestate_cancel_pending();
    EXPECT_EQ(g_psx_block_end.attention & kPsxAttnSaveState, 0u);
}

TEST_F(Requests, BlockedTitleAndInvalidScopeRefuse) {
    savestate_set_title_blocked(1);
    EXPECT_EQ(savestate_title_blocked(), 1);
    EXPECT_EQ(savestate_request_save(0), 0);
    savestate_set_title_blocked(0);
    // The title block is lifted first, so only the scope can cause the next refusal.
    savestate_set_content_scope("invalid");
    EXPECT_EQ(savestate_request_load(0), 0);
    EXPECT_EQ(g_psx_savestate_pending, 0);
}

TEST_F(Requests, LoadWithoutTheHleSchedulerIsRefused) {
    core_test::ScopedEnv lle("PSX_HLE_SCHEDULER", "0");
    // The empty slot is not the reason: a load of a missing file is accepted and fails later, in
    // the poll.
    EXPECT_EQ(savestate_request_load(0), 0);
    EXPECT_EQ(savestate_request_save(0), 1) << "saving stays possible";
}

// A save that cannot be written names the file system's reason in the status until the next
// request succeeds; the reason is a JSON string whatever characters it holds.
TEST_F(Requests, AFailedSaveReportsWhyUntilTheNextSucceeds) {
    // A directory in the slot file's place makes the write fail with a predictable reason.
    fs::create_directories(slot_path(2));
    ASSERT_EQ(savestate_request_save(2), 1);
    savestate_poll(&cpu, kResumePc);
    char text[1536];
    savestate_status_json(text, sizeof text);
    const std::string failed = text;
    EXPECT_NE(failed.find("\"last_ok\":0"), std::string::npos) << failed;
    EXPECT_NE(failed.find("\"error\":\"not a regular file '" + slot_path(2) + "'"),
              std::string::npos)
        << failed;
    // fs::remove throws on a directory that is not empty, so this also shows that the failed save
    // left nothing inside it.
    fs::remove(slot_path(2));
    save(2);
    EXPECT_NE(status().find("\"error\":\"\""), std::string::npos) << status();

    // Quotes and the backslash each gain a backslash, while the newline is dropped: the closing
    // quote follows c directly.
    savestate_status_format(text, sizeof text, now(), 0, "", "a \"b\" \\ c\n");
    EXPECT_NE(std::string(text).find(R"("error":"a \"b\" \\ c")"), std::string::npos) << text;
}

TEST_F(Requests, SaveWritesTheSlotAndReportsIt) {
    const uint32_t generation = now().generation;
    ASSERT_EQ(savestate_request_save(3), 1);
    // The request only queues the save; the poll below writes it.
    EXPECT_EQ(g_psx_savestate_pending, 1);
    EXPECT_NE(status().find("\"pending\":1"), std::string::npos);
    EXPECT_NE(status().find("\"wait\":\"boundary\""), std::string::npos);
    savestate_poll(&cpu, kResumePc);
    EXPECT_EQ(g_psx_savestate_pending, 0);
    // The text is a bare run of JSON members without braces, and the comparison fixes their order
    // too.
    EXPECT_EQ(status(), "\"generation\":" + std::to_string(generation + 1) +
                            ",\"pending\":0,\"last_ok\":1,\"last_op\":\"save\",\"last_slot\":3,"
                            "\"polls\":1,\"wait\":\"\",\"error\":\"\"");
    EXPECT_EQ(savestate_last_save_pc(), kResumePc);
    EXPECT_TRUE(fs::exists(slot_path(3)));
    fs::path thumb = slot_path(3);
    EXPECT_TRUE(fs::exists(thumb.replace_extension("thumb")));
    EXPECT_EQ(savestate_take_save_failed(), 0);
}

TEST_F(Requests, SaveWithoutHintUsesTheContextPc) {
    ASSERT_EQ(savestate_request_save(1), 1);
    // A hint of 0 means none, so the save falls back to cpu.pc.
    savestate_poll(&cpu, 0);
    EXPECT_EQ(now().last_ok, 1u);
    EXPECT_EQ(savestate_last_save_pc(), kResumePc);
}

TEST_F(Requests, SaveWithoutSafeResumePcFailsAfterItsWait) {
    // With both the context PC and the hint at 0, no resume address is left.
    cpu.pc = 0;
    const uint32_t generation = now().generation;
    ASSERT_EQ(savestate_request_save(2), 1);
    savestate_poll(&cpu, 0);
    EXPECT_EQ(g_psx_savestate_pending, 1) << "deferred";
    const double start = savestate_mono_ms();
    // The save gives up after a wait of its own; the 5000 ms bound only keeps a save that never
    // gives up from hanging the test.
    while (g_psx_savestate_pending && savestate_mono_ms() - start < 5000.0)
        savestate_poll(&cpu, 0);
    EXPECT_EQ(g_psx_savestate_pending, 0);
    // Unlike a refused request, a save that fails after being accepted still advances the
    // generation.
    EXPECT_EQ(now().generation, generation + 1);
    EXPECT_EQ(now().last_ok, 0u);
    EXPECT_EQ(savestate_take_save_failed(), 1);
    EXPECT_FALSE(fs::exists(slot_path(2)));
}

TEST_F(Requests, BlockingTheTitleFailsAWaitingSave) {
    ASSERT_EQ(savestate_request_save(0), 1);
    savestate_set_title_blocked(1);
    // No poll runs here: setting the block itself drops the save and records the failure.
    EXPECT_EQ(g_psx_savestate_pending, 0);
    EXPECT_EQ(savestate_pending(), 0);
    EXPECT_EQ(savestate_take_save_failed(), 1);
    savestate_set_title_blocked(0);
}

TEST_F(Requests, LoadRestoresTheSlotAndResumes) {
    memory_get_ram_ptr()[kProbe] = 0x11;
    save(0);
    memory_get_ram_ptr()[kProbe] = 0x22;
    // Differs from the saved PC, so the check after the load can tell a restored context.
    cpu.pc = 0x80012000u;
    const uint32_t generation = now().generation;
    ASSERT_EQ(savestate_request_load(0), 1);
    // A successful load does not return from the poll. The escape unwinds the caller, which would
    // otherwise go on with the state from before the load.
    EXPECT_THROW(savestate_poll(&cpu, cpu.pc), PsxSchedulerEscape);
    EXPECT_EQ(memory_get_ram_ptr()[kProbe], 0x11);
    EXPECT_EQ(cpu.pc, kResumePc);
    EXPECT_EQ(now().generation, generation + 1);
    EXPECT_EQ(now().last_ok, 1u);
    EXPECT_EQ(now().last_op_load, 1u);
    EXPECT_EQ(savestate_take_load_completed(), 1);
    EXPECT_EQ(g_psx_savestate_pending, 0);
}

TEST_F(Requests, RefusedLoadsRollBack) {
    save(0);
    // The second entry is built from slot 0 while this table is initialised, so the save must come
    // first and the loop may then overwrite the file.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"35 bytes", std::vector<uint8_t>(35, 0x42)},
        {"another build",
         [] {
             auto b = fenwarp_test::read_bytes(slot_path(0));
             // The XOR changes the byte whatever its value.
             b[16] ^= 0xFF;
             return b;
         }()},
    };
    for (const auto& c : cases) {
        fenwarp_test::write_bytes(slot_path(0), c.bytes);
        memory_get_ram_ptr()[kProbe] = 0x5A;
        ASSERT_EQ(savestate_request_load(0), 1);
        // A refused load returns normally; an escape here would fail the test.
        savestate_poll(&cpu, cpu.pc);
        EXPECT_EQ(now().last_ok, 0u) << c.name;
        EXPECT_EQ(savestate_take_load_failed(), 1) << c.name;
        EXPECT_EQ(memory_get_ram_ptr()[kProbe], 0x5A) << c.name;
        EXPECT_EQ(g_psx_savestate_pending, 0) << c.name;
    }
    fs::remove(slot_path(0));
    // A missing file is noticed only when the poll serves the load.
    ASSERT_EQ(savestate_request_load(0), 1);
    savestate_poll(&cpu, cpu.pc);
    EXPECT_EQ(now().last_ok, 0u) << "missing file";
}

TEST_F(Requests, ALoadQueuedBesideASaveRunsAfterIt) {
    save(0);
    ASSERT_EQ(savestate_request_save(1), 1);
    ASSERT_EQ(savestate_request_load(0), 1);
    // One poll serves both. The save has to go first, because the load's escape would skip
    // anything after it.
    EXPECT_THROW(savestate_poll(&cpu, cpu.pc), PsxSchedulerEscape);
    EXPECT_TRUE(fs::exists(slot_path(1)));
    EXPECT_EQ(savestate_pending(), 0);
}

} // namespace

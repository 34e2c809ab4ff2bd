// The memory-card and SIO trace commands over traffic driven through the port as a guest driver
// drives it: closed and open transactions, the slot filter, and the SIO interrupt window.
#include "psx/sio/memcard_store.h"
#include "psx/sio/sio_memcard.h"
#include "psx/sio/sio_port.h"
#include "support/test_support_files.h"

#include "debug_test_serve.h"
#include "sio_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

class CardCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        memcard_set_extension_codec(nullptr, nullptr);
        memcard_init(dir_.path().c_str());
        sio_init();
        sio_stats_clear();
    }
    json ask(const std::string& line) { return json::parse(debug_test_serve(line)); }

  private:
    fenwarp_test::TempDir dir_{"card-commands"};
};

TEST_F(CardCommands, SlotFilterAndTheOpenTransaction) {
    sio_test::transfer(0, {0x81, 0x52, 0x00}); // an abandoned read on slot 0
    const json other = ask(R"({"cmd":"card_txn_dump","id":1,"slot":1})");
    EXPECT_EQ(other["count"], 1);
    EXPECT_EQ(other["emitted"], 0);
    EXPECT_TRUE(other["entries"].empty());
    sio_test::select(0);
    sio_test::xfer(0x81);
    sio_test::xfer(0x53);
    const json dump = ask(R"({"cmd":"card_txn_dump","id":2})");
    sio_test::deselect();
    ASSERT_EQ(dump["emitted"], 2);
    EXPECT_TRUE(dump["open"]);
    EXPECT_FALSE(dump["entries"][0]["live"]);
    EXPECT_EQ(dump["entries"][0]["end_reason"], "abort_other");
    EXPECT_EQ(dump["entries"][0]["tx"].size(), 3u);
    EXPECT_TRUE(dump["entries"][1]["live"]);
    EXPECT_EQ(dump["entries"][1]["end_reason"], "open");
}

TEST_F(CardCommands, InterruptWindowStartsAtByteZeroForAnEarlyByte) {
    sio_test::transfer(0, {0x81, 0x53, 0x00, 0x00});
    const json all = ask(R"({"cmd":"sio_irq_dump","id":1,"count":100})");
    ASSERT_GT(all["emitted"].get<int>(), 0);
    const json window = ask(R"({"cmd":"sio_irq_window","id":2,"byte_seq":4,"after":0})");
    EXPECT_EQ(window["byte_seq"], 4);
    int expected = 0;
    for (const json& e : all["entries"])
        expected += e["byte_seq"].get<int>() <= 4 ? 1 : 0;
    EXPECT_EQ(window["emitted"], expected);
    EXPECT_EQ(ask(R"({"cmd":"sio_irq_dump","id":3,"src":2})")["emitted"], 0) << "no pad bytes";
    const json handoff = ask(R"({"cmd":"card_handoff","id":4,"count":0})");
    EXPECT_EQ(handoff["count"], 0);
    EXPECT_TRUE(handoff["entries"].empty());
}

} // namespace

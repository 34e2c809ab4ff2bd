// Argument readers, reply writers and the command table of the debug server: pure functions over
// request lines, run without a server.
#include "debug/debug_commands.h"
#include "debug/debug_requests.h"
#include "debug/debug_server.h"
#include "psx/ports/debug_host_hooks.h"
#include "psx/ports/savestate_hooks.h"

#include "support/test_support_files.h"

#include "debug_test_serve.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Calls the request readers, reply writers and command table directly and compares exact values
// and reply bytes. Reader tests pass a raw line and a key, while command tests hand a whole line
// to debug_test_serve and compare the text it returns. Writer tests share one reply buffer, so
// they initialise it, clear it, and collect text only while it is set open. Hook tables stay
// installed until replaced, so the tests that depend on them install what they need, or null,
// first. Most checks print the request line on failure, which identifies the table row.
struct StrCase {
    const char* line;
    const char* key;
    const char* expected; // null: absent
};

// Bare decimal digits come back as 0x text so that a later hexadecimal reading keeps their value:
// 12 becomes 0xC, where the unchanged text would read as 18. Quoted text is passed on without that
// conversion.
TEST(DebugArgs, StringValues) {
    const StrCase cases[] = {
        {R"({"cmd":"x","addr":"80010000"})", "addr", "80010000"},
        {R"({"addr": : "0x10"})", "addr", "0x10"},
        {R"({"addr":16})", "addr", "0x10"},          // bare decimal reaches hex readers
        {R"({"addr":0x10})", "addr", "0x10"},        // bare, not all digits: as it stands
        {R"({"addr":-5})", "addr", "-5"},            // a sign is no decimal digit
        {R"({"addr":"a\"b"})", "addr", "a\\"},       // escapes are not interpreted
        {R"({"q":"addr","addr":"10"})", "addr", ""}, // the first occurrence counts, even a value
        {R"({"addr":99999999999999999999999})", "addr", "0xFFFFFFFFFFFFFFFF"}, // saturates
        {R"({"cmd":"x"})", "addr", nullptr},
        {R"({"addr":12 ,"x":1})", "addr", "0xC"},
        {R"({"addr":"unterminated)", "addr", "unterminated"},
    };
    for (const StrCase& c : cases) {
        // The longest expected text is the saturated number, 18 characters and a terminator, so no
        // row here is cut by the buffer size.
        char buffer[64];
        const char* got = json_get_str(c.line, c.key, buffer, sizeof buffer);
        // An absent key must give a null pointer. That is a different result from the empty
        // string, which the row with a repeated "addr" expects.
        if (c.expected == nullptr) {
            EXPECT_EQ(got, nullptr) << c.line;
        } else {
            ASSERT_NE(got, nullptr) << c.line;
            EXPECT_STREQ(got, c.expected) << c.line;
        }
    }
}

TEST(DebugArgs, StringValueIsCutToTheBuffer) {
    char buffer[4];
    // Four bytes hold three characters and the terminator. Text that is too long is shortened and
    // still returned, not reported as absent.
    EXPECT_STREQ(json_get_str(R"({"k":"abcdef"})", "k", buffer, sizeof buffer), "abc");
}

TEST(DebugArgs, IntegerValues) {
    const struct {
        const char* line;
        int expected;
    } cases[] = {
        {R"({"n":42})", 42},
        {R"({"n":"0x10"})", 16},
        {R"({"n":0x10})", 16},
        {R"({"n":010})", 8}, // leading-zero octal
        {R"({"n":-3})", -3},
        {R"({"n":"word"})", -7},
        {R"({"x":1})", -7},
        {R"({"n":99999999999})", INT_MAX},
        {R"({"n":-99999999999})", INT_MIN},
    };
    // The fallback -7 equals no number written in the table, so a row expecting -7 proves that the
    // reader fell back, both for a missing key and for text that is no number.
    for (const auto& c : cases)
        EXPECT_EQ(json_get_int(c.line, "n", -7), c.expected) << c.line;
}

// Numbers outside 32 bits saturate at the nearest limit instead of wrapping, in every base and
// beyond 64 bits.
TEST(DebugArgs, IntegerValuesAtTheLimits) {
    // Several inputs are chosen so that wrapping would give a plausible small number: 4294967297
    // is 2^32 + 1 and 18446744073709551617 is 2^64 + 1, and both would wrap to 1. Octal
    // 037777777777 is 0xFFFFFFFF, which would wrap to -1.
    const struct {
        const char* line;
        int expected;
    } cases[] = {
        {R"({"n":2147483647})", INT_MAX},
        {R"({"n":2147483648})", INT_MAX},
        {R"({"n":4294967297})", INT_MAX},
        {R"({"n":-2147483648})", INT_MIN},
        {R"({"n":-2147483649})", INT_MIN},
        {R"({"n":-4294967297})", INT_MIN},
        {R"({"n":"0x7FFFFFFF"})", INT_MAX},
        {R"({"n":"0x80000000"})", INT_MAX},
        {R"({"n":"0xFFFFFFFF"})", INT_MAX},
        {R"({"n":"0x100000001"})", INT_MAX},
        {R"({"n":-0x80000001})", INT_MIN},
        {R"({"n":037777777777})", INT_MAX},
        {R"({"n":18446744073709551617})", INT_MAX},
        {R"({"n":-18446744073709551617})", INT_MIN},
        {R"({"n":"0xFFFFFFFFFFFFFFFFFFFF"})", INT_MAX},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_get_int(c.line, "n", -7), c.expected) << c.line;
        // The same rows go through the second reader, so the two cannot drift apart at the limits.
        // No row expects 0, so an output left unwritten fails the comparison.
        int present = 0;
        EXPECT_TRUE(json_int_present(c.line, "n", &present)) << c.line;
        EXPECT_EQ(present, c.expected) << c.line;
    }
}

TEST(DebugArgs, HexValues) {
    EXPECT_EQ(json_get_hex(R"({"a":"10"})", "a", 0), 0x10u) << "quoted digits are hexadecimal";
    EXPECT_EQ(json_get_hex(R"({"a":10})", "a", 0), 10u) << "bare digits keep their decimal value";
    EXPECT_EQ(json_get_hex(R"({"a":"0XbFc00000"})", "a", 0), 0xBFC00000u);
    // Nine hexadecimal digits need more than 32 bits. Dropping the top digit would give
    // 0x23456789, a wrong but believable address.
    EXPECT_EQ(json_get_hex(R"({"a":"123456789"})", "a", 0), 0xFFFFFFFFu) << "saturates";
    EXPECT_EQ(json_get_hex(R"({"b":1})", "a", 0x55), 0x55u);
}

// A request number that is missing or is no number counts as 0, so such a reply looks the same as
// one to a request numbered 0. Blanks around the colon are accepted.
TEST(DebugArgs, RequestNumbers) {
    const struct {
        const char* line;
        int id;
    } cases[] = {
        {R"({"cmd":"frame","id":"0x10"})", 16}, {R"({"cmd":"frame","id":0x10})", 16},
        {R"({"cmd":"frame","id":"word"})", 0},  {R"({"cmd":"frame"})", 0},
        {R"({"cmd":"frame","id" : -4})", -4},   {R"({"cmd":"frame","id":12345678901})", INT_MAX},
    };
    for (const auto& c : cases)
        EXPECT_EQ(debug_request_id(c.line), c.id) << c.line;
}

TEST(DebugArgs, FunctionDumpWindow) {
    // The outputs start at 9, a value no check expects, so a bound that the parser leaves
    // unwritten is noticed.
    uint64_t lo = 9, hi = 9;
    uint32_t alo = 9, ahi = 9;
    int count = 0;
    // With no bounds given, both sequence bounds are 0, while the address bounds span the full
    // 32-bit range.
    EXPECT_EQ(fn_dump_parse("{}", &lo, &hi, &alo, &ahi, &count), 256);
    EXPECT_EQ(count, 256);
    EXPECT_EQ(lo, 0u);
    EXPECT_EQ(hi, 0u);
    EXPECT_EQ(alo, 0u);
    EXPECT_EQ(ahi, 0xFFFFFFFFu);
    EXPECT_EQ(fn_dump_parse(R"({"count":0})", &lo, &hi, &alo, &ahi, &count), 1);
    EXPECT_EQ(count, 1);
    // The return value and the count output differ here: the return value is the requested number,
    // raised to at least 1, while the output is also capped at 2048.
    EXPECT_EQ(fn_dump_parse(R"({"count":100000})", &lo, &hi, &alo, &ahi, &count), 100000);
    EXPECT_EQ(count, 2048);
    fn_dump_parse(R"({"seq_lo":"0x100000000","seq_hi":7,"addr_lo":"8001","addr_hi":"9000"})", &lo,
                  &hi, &alo, &ahi, &count);
    // This value needs 33 bits, so it shows that sequence bounds are read at 64-bit width, unlike
    // the 32-bit address bounds.
    EXPECT_EQ(lo, 0x100000000ull);
    EXPECT_EQ(hi, 7u);
    EXPECT_EQ(alo, 0x8001u);
    EXPECT_EQ(ahi, 0x9000u);
}

TEST(DebugReply, WordArrayClosesAfterTheLastWordThatFits) {
    const uint32_t words[] = {1, 2, 3, 4};
    char big[128];
    size_t pos = 0;
    append_word_array(big, sizeof big, &pos, words, 2);
    EXPECT_STREQ(big, R"(["0x00000001","0x00000002"])");
    // The position ends on the terminator, so a following append continues directly after the
    // closing bracket.
    EXPECT_EQ(pos, std::string(big).size());
    // 26 bytes: "[" and one word (12) leave 13, so no second word is added.
    char small[26];
    // The position is both input and output, so it must go back to 0 for a new buffer. A second
    // word takes 13 bytes with its comma, which would use up the space and leave none for the
    // bracket and terminator.
    pos = 0;
    append_word_array(small, sizeof small, &pos, words, 4);
    EXPECT_STREQ(small, R"(["0x00000001"])");
}

TEST(DebugReply, WritersAppendOneLinePerCallOnlyWhileServing) {
    debug_reply_buffer_init();
    // Text left by an earlier test would otherwise count towards the lengths checked below.
    debug_reply_clear();
    send_ok(3); // not serving: dropped
    EXPECT_EQ(debug_reply_length(), 0u);
    debug_reply_set_open(true);
    send_ok(3);
    send_error(4, "no cpu");
    debug_server_send_line("raw");
    debug_reply_set_open(false);
    // Closing stops further writes but keeps what was collected, so the data can still be read
    // here. The raw line also gains its line feed from the writer.
    EXPECT_EQ(std::string(debug_reply_data(), debug_reply_length()),
              "{\"id\":3,\"ok\":true}\n{\"id\":4,\"ok\":false,\"error\":\"no cpu\"}\nraw\n");
}

TEST(DebugReply, TextsBeyondTheStackBufferAreKept) {
    debug_reply_buffer_init();
    debug_reply_clear();
    debug_reply_set_open(true);
    const std::string big(200000, 'x');
    debug_server_send_fmt("%s", big.c_str());
    debug_reply_set_open(false);
    // The extra byte is the line feed: 200,001 in all, so nothing of the formatted text was cut.
    EXPECT_EQ(debug_reply_length(), big.size() + 1);
}

TEST(DebugRequests, LinesWithoutAReply) {
    EXPECT_EQ(debug_test_serve(""), "") << "an empty line produces no reply";
}

TEST(DebugRequests, UnknownAndUnbuiltCommands) {
    // Names are matched with case. The successful frame replies hold only while the frame counter
    // stands at 0, and the register reply only while no CPU is set.
    const struct {
        const char* line;
        const char* reply;
    } cases[] = {
        {R"({"cmd":"nope","id":"0x10"})",
         "{\"id\":16,\"ok\":false,\"error\":\"unknown command\"}\n"},
        {R"({"cmd":"FRAME","id":2})", "{\"id\":2,\"ok\":false,\"error\":\"unknown command\"}\n"},
        // A 64-character name is cut to 63 and matches nothing.
        {R"({"cmd":"frameaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})",
         "{\"id\":0,\"ok\":false,\"error\":\"unknown command\"}\n"},
        // Without "cmd" the line itself (trailing blanks dropped) is the name.
        {"frame  \r", "{\"id\":0,\"ok\":true,\"frame\":0}\n"},
        {R"({"cmd":"frame","id":7})", "{\"id\":7,\"ok\":true,\"frame\":0}\n"},
        {R"({"cmd":"get_registers","id":1})", "{\"id\":1,\"ok\":false,\"error\":\"no cpu\"}\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(debug_test_serve(c.line), c.reply) << c.line;
}

// The table holds every name of the protocol in lookup order, aliases bound to their targets'
// handlers (or, while a group is not built, to none).
TEST(DebugCommandTable, NamesOrderAndAliases) {
    std::istringstream text(fenwarp_test::read_file(DEBUG_COMMAND_NAMES));
    std::vector<std::string> names;
    std::vector<std::pair<std::string, std::string>> aliases;
    for (std::string line; std::getline(text, line);) {
        if (line.empty() || line[0] == '#') continue;
        // An alias line has the form "alias = target". The separator is three characters long, so
        // the target starts at eq + 3. The alias also goes into the name list, because it has a
        // table row of its own.
        const size_t eq = line.find(" = ");
        names.push_back(line.substr(0, eq));
        if (eq != std::string::npos) aliases.emplace_back(names.back(), line.substr(eq + 3));
    }
    ASSERT_EQ(names.size(), 377u);
    // This must stop the test on a mismatch, because the loop below indexes the table by the size
    // of the name list and could read past its end.
    ASSERT_EQ(debug_command_count(), names.size());
    const DebugCommand* table = debug_command_table();
    auto row = [&](const std::string& name) -> const DebugCommand* {
        for (size_t i = 0; i < debug_command_count(); ++i)
            if (name == table[i].name) return &table[i];
        return nullptr;
    };
    // Every row's group is built: each has its handler.
    for (size_t i = 0; i < names.size(); ++i) {
        // The left side is compared with a std::string, so the characters count and not the
        // pointers. Comparing by index also fixes the order of the rows.
        EXPECT_EQ(table[i].name, names[i]) << "row " << i;
        EXPECT_NE(table[i].handler, nullptr) << names[i];
    }
    ASSERT_EQ(aliases.size(), 4u);
    for (const auto& [alias, target] : aliases) {
        // The lookup gives null for an unknown name, so the target is checked before its handler
        // is read.
        ASSERT_NE(row(target), nullptr) << target;
        EXPECT_EQ(row(alias)->handler, row(target)->handler) << alias;
    }
    EXPECT_NE(row("dump_ram")->handler, nullptr);
    const char* built[] = {"ping",       "frame",     "get_registers", "read_ram", "write_ram",
                           "write_bulk", "mem_words", "vram_peek",     "quit"};
    for (const char* name : built)
        EXPECT_NE(row(name)->handler, nullptr) << name;
}

// A program without the host frame's debug layer answers its commands that there is none; an
// installed table serves exactly the rows it fills.
TEST(DebugHostCommands, ServedByTheInstalledTableElseNoHostFrame) {
    const std::string none =
        "{\"id\":5,\"ok\":false,\"error\":\"no host frame in this program\"}\n";
    EXPECT_EQ(debug_test_serve(R"({"cmd":"video_info","id":5})"), none);
    EXPECT_EQ(debug_test_serve(R"({"cmd":"host_pause","id":5})"), none);

    // The braces leave the rows empty, and static storage keeps the table valid for as long as its
    // address is held.
    static DebugHostHooks hooks{};
    // The handler receives the parsed id and the request line. Replying with the line's length, 27
    // here, shows that the whole line arrived. The lambda captures nothing, so it can be stored as
    // a plain function pointer.
    hooks.commands[kDebugHost_video_info] = [](int id, const char* line) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"line\":%zu}", id, std::strlen(line));
    };
    debug_host_hooks_install(&hooks);
    EXPECT_EQ(debug_test_serve(R"({"cmd":"video_info","id":5})"),
              "{\"id\":5,\"ok\":true,\"line\":27}\n");
    EXPECT_EQ(debug_test_serve(R"({"cmd":"host_pause","id":5})"), none) << "a row left empty";
    // Uninstalling brings back the first answer and keeps this table out of later tests.
    debug_host_hooks_install(nullptr);
    EXPECT_EQ(debug_test_serve(R"({"cmd":"video_info","id":5})"), none);
}

// Without the save-state service the commands see an idle service that refuses every request and
// shows no overlay.
TEST(DebugSavestateCommands, WithoutTheServiceAnIdleRefusingService) {
    // Removes any service installed earlier in the process. Status queries then still succeed with
    // idle values, while commands that ask for an action are refused.
    savestate_hooks_install(nullptr);
    const struct {
        const char* line;
        const char* reply;
    } cases[] = {
        {R"({"cmd":"savestate_status","id":1})",
         "{\"id\":1,\"ok\":true,\"generation\":0,\"pending\":0,\"last_ok\":0,\"last_op\":\"save\","
         "\"last_slot\":-1,\"polls\":0,\"wait\":\"\",\"error\":\"\"}\n"},
        {R"({"cmd":"savestate","id":2,"slot":3,"op":"save"})",
         "{\"id\":2,\"ok\":false,\"error\":\"savestate request refused (LLE run cannot load "
         "states; check slot / configuration / netplay host)\"}\n"},
        {R"({"cmd":"rewind_status","id":3})",
         "{\"id\":3,\"ok\":true,\"enabled\":false,\"open\":false,\"title_blocked\":false,"
         "\"snaps\":0}\n\n"},
        {R"({"cmd":"overlay_status","id":4})",
         "{\"id\":4,\"ok\":true,\"save_menu_open\":false,\"save_slot\":0,\"save_unavailable\":"
         "false,\"rewind_open\":false,\"rewind_blocked\":false}\n"},
        {R"({"cmd":"overlay_image","id":5,"panel":"rewind","path":"o.png"})",
         "{\"id\":5,\"ok\":false,\"error\":\"overlay is not open\"}\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(debug_test_serve(c.line), c.reply) << c.line;
}

TEST(DebugReply, PiecesStopBeforeTheLimitLeavesNoRoomToClose) {
    constexpr size_t kLimit = 67108864;
    ASSERT_TRUE(debug_reply_buffer_init());
    debug_reply_clear();
    debug_reply_set_open(true);
    // The comparison is strict: used bytes plus the new piece must stay below the limit, so even
    // an empty buffer refuses a piece of exactly the limit.
    EXPECT_TRUE(debug_reply_fits(kLimit - 1));
    EXPECT_FALSE(debug_reply_fits(kLimit));
    const std::string big(kLimit - 1000, 'x');
    debug_server_send_line(big.c_str());
    // The line feed counts as used, so this is the limit less 999. A piece of 998 bytes still fits
    // and one of 999 does not.
    const size_t used = debug_reply_length();
    EXPECT_TRUE(debug_reply_fits(kLimit - used - 1));
    EXPECT_FALSE(debug_reply_fits(kLimit - used));
    // With 999 bytes left this sends 997 characters, and the line feed makes 998, the largest
    // piece that fits.
    debug_server_send_line(std::string(kLimit - used - 2, 'y').c_str());
    EXPECT_EQ(debug_reply_length(), kLimit - 1) << "the last piece that fits lands whole";
    debug_reply_set_open(false);
    // Clears the nearly full buffer so that later tests do not start with its text.
    debug_reply_clear();
}

} // namespace

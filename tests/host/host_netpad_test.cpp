// The pad frame path into the SIO pad: buttons, sticks, NeGcon values and the type request.
#include "host_base/host_netpad.h"
#include "psx/sio/sio_pad.h"
#include "psx/sio/sio_port.h"
#include "sio/sio_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Returns ints, not uint8_t, so that a failed comparison prints numbers instead of characters. The
// order is that of the frame: an analog frame of 1, 2, 3, 4 reads back as 1, 2, 3, 4.
std::vector<int> sticks() {
    uint8_t s[4];
    sio_get_pad_sticks(0, s);
    return {s[0], s[1], s[2], s[3]};
}

// The order here is not the frame's: a frame carrying 90, 128, 200, 10 reads back as 200, 10, 128,
// with the 90 going to the first stick value as the twist.
std::vector<int> negcon() {
    uint8_t n[3];
    sio_get_pad_negcon(0, n);
    return {n[0], n[1], n[2]};
}

// Each test gets a freshly initialised SIO with one pad on port 0, at rest with buttons 0xFFFF and
// sticks 0x80.
class NetPad : public ::testing::Test {
  protected:
    void SetUp() override {
        sio_init();
        sio_connect_pad(0);
    }
};

TEST_F(NetPad, ANegconFrameCarriesTwistAndThreeAnalogButtons) {
    // Buttons are active low, so 0xFFFE is one button held. The four analog values differ, so a
    // swapped pair would show.
    const PsxNetPad pad{0xFFFE, 90, 128, 200, 10, kPadTypeNegcon, 1};
    psx_pad_update_input(0, &pad);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFE);
    EXPECT_EQ(sticks(), (std::vector<int>{90, 0x80, 0x80, 0x80}));
    EXPECT_EQ(negcon(), (std::vector<int>{200, 10, 128}));
    EXPECT_EQ(sio_get_pad_analog(0), PAD_MODE_DIGITAL); // the type is left alone
}

TEST_F(NetPad, OtherFramesSetTheSticksAndClearTheNegconValues) {
    const PsxNetPad negcon_pad{0xFFFF, 1, 2, 3, 4, kPadTypeNegcon, 1};
    // Puts non-zero NeGcon values in place first; otherwise the zeros expected after the analog
    // frame would prove nothing.
    psx_pad_update_input(0, &negcon_pad);
    const PsxNetPad pad{0xBFFF, 1, 2, 3, 4, kPadTypeAnalog, 1};
    psx_pad_update_input(0, &pad);
    EXPECT_EQ(sticks(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(negcon(), (std::vector<int>{0, 0, 0}));
}

TEST_F(NetPad, ApplyRequestsTheTypeOutOfRangeAsDigital) {
    const PsxNetPad analog{0xFFFF, 0x80, 0x80, 0x80, 0x80, kPadTypeAnalog, 1};
    psx_pad_apply_to_sio(0, &analog);
    sio_test::transfer(0, {0x01, 0x42, 0x00, 0x00, 0x00}); // the pad changes between exchanges
    EXPECT_EQ(sio_get_pad_analog(0), PAD_MODE_ANALOG);
    // Type 7 is no known type. The pad is analog by now, so reading digital afterwards shows that
    // the request was carried out and not ignored.
    const PsxNetPad odd{0xFFFF, 0x80, 0x80, 0x80, 0x80, 7, 1};
    psx_pad_apply_to_sio(0, &odd);
    sio_test::transfer(0, {0x01, 0x42, 0x00, 0x00, 0x00});
    EXPECT_EQ(sio_get_pad_analog(0), PAD_MODE_DIGITAL);
}

TEST_F(NetPad, OtherPortsAndNullFramesChangeNothing) {
    // Every value differs from the pad at rest, with all buttons held, so anything that leaked
    // through to port 0 would be seen.
    const PsxNetPad pad{0x0000, 1, 2, 3, 4, kPadTypeAnalog, 1};
    psx_pad_update_input(1, &pad);
    psx_pad_apply_to_sio(1, &pad);
    psx_pad_update_input(0, nullptr);
    psx_pad_apply_to_sio(0, nullptr);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF);
    EXPECT_EQ(sticks(), (std::vector<int>{0x80, 0x80, 0x80, 0x80}));
}

// Compares raw bytes, so every field counts, and so would any padding in PsxNetPad.
bool operator==(const PsxNetPad& a, const PsxNetPad& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The dead zone is 105 to 151, that is 128 plus or minus 23, both ends included: those values
// become 0x80, while 104 and 152 pass unchanged. The NeGcon row centres only its twist, 140 to
// 0x80, and keeps the three buttons. The first two rows also show the last field going from 0 to
// 1.
TEST(NetPadNormalize, CanonicalForms) {
    const struct {
        const char* name;
        PsxNetPad in, out;
    } cases[] = {
        {"unknown type", {0xFFFE, 1, 2, 3, 4, 7, 0}, {0xFFFE, 0x80, 0x80, 0x80, 0x80, 0, 1}},
        {"digital",
         {0xFFFF, 9, 9, 9, 9, kPadTypeDigital, 0},
         {0xFFFF, 0x80, 0x80, 0x80, 0x80, 0, 1}},
        {"analog below the dead zone",
         {0xFFFF, 104, 104, 104, 104, kPadTypeAnalog, 1},
         {0xFFFF, 104, 104, 104, 104, kPadTypeAnalog, 1}},
        {"analog at its edges",
         {0xFFFF, 105, 151, 105, 151, kPadTypeAnalog, 1},
         {0xFFFF, 0x80, 0x80, 0x80, 0x80, kPadTypeAnalog, 1}},
        {"analog above the dead zone",
         {0xFFFF, 152, 152, 152, 152, kPadTypeAnalog, 1},
         {0xFFFF, 152, 152, 152, 152, kPadTypeAnalog, 1}},
        {"jogcon",
         {0xFFFF, 130, 120, 200, 10, kPadTypeJogcon, 1},
         {0xFFFF, 0x80, 0x80, 200, 10, kPadTypeJogcon, 1}},
        {"negcon keeps its buttons",
         {0xFFFF, 140, 128, 200, 10, kPadTypeNegcon, 1},
         {0xFFFF, 0x80, 128, 200, 10, kPadTypeNegcon, 1}},
    };
    for (const auto& c : cases) {
        // Normalising works in place, so each row is copied out of the const table.
        PsxNetPad pad = c.in;
        psx_netplay_normalize_pad(&pad);
        EXPECT_TRUE(pad == c.out) << c.name;
    }
    // Nothing to compare: the call only has to return.
    psx_netplay_normalize_pad(nullptr);
}

TEST_F(NetPad, ANormalisedUnknownTypeReachesTheSioAsDigital) {
    PsxNetPad pad{0xFFFF, 1, 2, 3, 4, 7, 0};
    psx_netplay_normalize_pad(&pad);
    psx_pad_apply_to_sio(0, &pad);
    sio_test::transfer(0, {0x01, 0x42, 0x00, 0x00, 0x00});
    EXPECT_EQ(sio_get_pad_analog(0), PAD_MODE_DIGITAL);
    EXPECT_EQ(sticks(), (std::vector<int>{0x80, 0x80, 0x80, 0x80}));
    EXPECT_EQ(negcon(), (std::vector<int>{0, 0, 0}));
}

TEST_F(NetPad, ReleaseReturnsToAReleasedDigitalPad) {
    const PsxNetPad analog{0x0000, 1, 2, 3, 4, kPadTypeAnalog, 1};
    psx_pad_apply_to_sio(0, &analog);
    sio_test::transfer(0, {0x01, 0x42, 0x00, 0x00, 0x00});
    // No exchange follows the release, unlike after psx_pad_apply_to_sio above, so the pad must be
    // digital as soon as the call returns.
    psx_netplay_release_pads();
    EXPECT_EQ(sio_get_pad_analog(0), PAD_MODE_DIGITAL);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF);
    EXPECT_EQ(sticks(), (std::vector<int>{0x80, 0x80, 0x80, 0x80}));
}

} // namespace

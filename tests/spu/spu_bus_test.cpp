// The SPU as the CPU reaches it over the bus: its 16-bit data bus splits a 32-bit write into two
// halfword writes and joins two halfword reads for a 32-bit read; a byte read takes its byte from
// the halfword; a byte write to an even address is a halfword write, to an odd one it is lost.
#include "psx/core/psx_mmio.h"
#include "spu_test_util.h"

#include <gtest/gtest.h>

using namespace spu_test;

namespace {

// Voice 3's pitch (+4) and start address (+6): plain stored registers.
const uint32_t kPitch = voice_reg(3, 4);
const uint32_t kStart = voice_reg(3, 6);

TEST(SpuBus, WordWriteStoresBothHalves) {
    struct Case {
        uint32_t value;
        uint16_t low, high;
    };
    const Case cases[] = {
        {0x00010000, 0x0000, 0x0001},
        {0xABCD1234, 0x1234, 0xABCD},
        {0xFFFF0000, 0x0000, 0xFFFF},
        {0x0000FFFF, 0xFFFF, 0x0000},
    };
    for (const Case& c : cases) {
        reset();
        mmio_write32(kPitch, c.value);
        EXPECT_EQ(spu_read(kPitch), c.low) << std::hex << c.value;
        EXPECT_EQ(spu_read(kStart), c.high) << std::hex << c.value;
        EXPECT_EQ(mmio_read16(kStart), c.high) << std::hex << c.value;
        EXPECT_EQ(mmio_read32(kPitch), c.value) << std::hex << c.value;
    }
}

TEST(SpuBus, WordWriteReachesTheUpperRegistersSideEffects) {
    reset();
    // Transfer address (0x1F801DA6) is the upper half of the word at 0x1F801DA4 (interrupt
    // address): the written transfer address must take effect, seen through a FIFO write.
    mmio_write32(0x1F801DA4, 0x00200000u | 0x0001u);
    EXPECT_EQ(spu_read(0x1F801DA4), 0x0001);
    EXPECT_EQ(spu_read(kTransferAddr), 0x0020);
    spu_write(kFifo, 0xBEEF);
    uint8_t bytes[2] = {};
    ASSERT_EQ(spu_ram_peek(0x20 * 8, bytes, 2), 2u);
    EXPECT_EQ(bytes[0], 0xEF);
    EXPECT_EQ(bytes[1], 0xBE);
}

TEST(SpuBus, ByteAccesses) {
    reset();
    spu_write(kPitch, 0x1234);
    EXPECT_EQ(mmio_read8(kPitch), 0x34u);
    EXPECT_EQ(mmio_read8(kPitch + 1), 0x12u);
    mmio_write8(kPitch + 1, 0x77); // odd address: ignored
    EXPECT_EQ(spu_read(kPitch), 0x1234);
    mmio_write8(kStart, 0x56); // even address: a halfword write
    EXPECT_EQ(spu_read(kStart), 0x0056);
    mmio_write8(kStart, 0x12345678); // the register's whole low half goes on the bus
    EXPECT_EQ(spu_read(kStart), 0x5678);
}

} // namespace

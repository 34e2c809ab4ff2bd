// The legacy queued audio path (FENWARP_AUDIO_LEGACY), on SDL's dummy driver.
#include "psx/spu/audio_trace.h"
#include "psx/spu/sdl_audio.h"
#include "psx/spu/spu.h"
#include "psx/spu/spu_rings.h"
#include "spu_test_util.h"

#include <gtest/gtest.h>

#include <vector>

using namespace spu_test;

TEST(SpuLegacyPump, QueueLimitDecidesDelivery) {
    ASSERT_TRUE(sdl_audio_legacy_mode());
    reset();
    sdl_audio_startup(false, 0);
    ASSERT_NE(g_sdl_audio.sdl_audio_device, 0u);
    EXPECT_FALSE(s_drc_ready);
    // Pausing stops the device from draining the stream, so the queued sizes checked below are
    // exact.
    psx_sdl_audio_set_paused(g_sdl_audio.sdl_audio_device, 1);
    psx_sdl_audio_clear(g_sdl_audio.sdl_audio_device);

    std::vector<uint8_t> filler(kLegacyQueueLimit);
    // A queue exactly at the limit still takes audio: 100 frames of 4 bytes add 400.
    ASSERT_EQ(psx_sdl_audio_queue(g_sdl_audio.sdl_audio_device, filler.data(), kLegacyQueueLimit),
              0);
    advance(768 * 100);
    sdl_audio_pump(false);
    EXPECT_EQ(psx_sdl_audio_queued_size(g_sdl_audio.sdl_audio_device), kLegacyQueueLimit + 400);

    psx_sdl_audio_clear(g_sdl_audio.sdl_audio_device);
    ASSERT_EQ(psx_sdl_audio_queue(g_sdl_audio.sdl_audio_device, filler.data(), kLegacyQueueLimit),
              0);
    // One byte over the limit makes the pump skip delivery, count the skip and leave the queue as
    // it was.
    ASSERT_EQ(psx_sdl_audio_queue(g_sdl_audio.sdl_audio_device, filler.data(), 1), 0);
    AudioTraceStats before;
    audio_trace_get_stats(&before);
    advance(768 * 100);
    sdl_audio_pump(false);
    AudioTraceStats after;
    audio_trace_get_stats(&after);
    EXPECT_EQ(after.pump_skips, before.pump_skips + 1);
    EXPECT_EQ(psx_sdl_audio_queued_size(g_sdl_audio.sdl_audio_device), kLegacyQueueLimit + 1);
    EXPECT_EQ(spu_output_available(), 0u); // the popped frames are discarded

    // An empty queue after audio was queued is an underrun, and still delivers.
    psx_sdl_audio_clear(g_sdl_audio.sdl_audio_device);
    // The count is compared with its earlier value; 10 frames give the 40 bytes.
    const uint64_t underruns = g_sdl_audio.g_legacy_underruns;
    advance(768 * 10);
    sdl_audio_pump(false);
    EXPECT_EQ(g_sdl_audio.g_legacy_underruns, underruns + 1);
    EXPECT_EQ(psx_sdl_audio_queued_size(g_sdl_audio.sdl_audio_device), 40u);

    // A resync clears the stream.
    g_sdl_audio.g_audio_cycle_resync = true;
    // No time has passed since the last pump, so nothing new is queued behind the clear. The count
    // of 1 is the pump's own clear; the three direct clears above are not in it.
    sdl_audio_pump(false);
    EXPECT_EQ(psx_sdl_audio_queued_size(g_sdl_audio.sdl_audio_device), 0u);
    EXPECT_EQ(g_sdl_audio.audio_stream_clears, 1u);
    psx_sdl_audio_close();
}

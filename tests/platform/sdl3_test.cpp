#include "platform/platform_sdl3.h"

#include "platform/platform_clock.h"
#include "support/test_support_files.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Waits for something the audio thread does; the bound only keeps a broken build from hanging.
bool eventually(const std::function<bool()>& done) {
    const uint64_t give_up = platform_clock_ms() + 10000;
    while (!done()) {
        if (platform_clock_ms() > give_up) return false;
        SDL_Delay(2);
    }
    return true;
}

// No sound card or display: the dummy drivers play into nothing at the real pace.
void use_dummy_drivers() {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
}

class PlatformSdl3 : public ::testing::Test {
  protected:
    void SetUp() override {
        use_dummy_drivers();
        ASSERT_TRUE(SDL_Init(SDL_INIT_AUDIO)) << SDL_GetError();
    }
    void TearDown() override { SDL_Quit(); }
};

TEST_F(PlatformSdl3, InitReportsSuccessAsTrueAndTimeIsSixtyFourBit) {
    EXPECT_TRUE(SDL_WasInit(SDL_INIT_AUDIO) & SDL_INIT_AUDIO);
    EXPECT_TRUE(SDL_InitSubSystem(SDL_INIT_EVENTS));
    EXPECT_EQ(SDL_INIT_GAMEPAD, static_cast<Uint32>(SDL_INIT_GAMECONTROLLER));
    const Uint64 ticks = SDL_GetTicks();
    static_assert(std::is_same_v<decltype(SDL_GetTicks()), Uint64>);
    SDL_Delay(2);
    EXPECT_GE(SDL_GetTicks(), ticks + 2);
    EXPECT_GT(SDL_GetPerformanceFrequency(), 0u);
    const Uint64 first = SDL_GetPerformanceCounter();
    EXPECT_LE(first, SDL_GetPerformanceCounter());
}

TEST_F(PlatformSdl3, QueuedStreamHoldsDataUntilResumed) {
    const SDL_AudioSpec stream_format{SDL_AUDIO_S16, 2, 44100};
    SDL_AudioStream* stream = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK,
                                                        &stream_format, nullptr, nullptr);
    ASSERT_NE(stream, nullptr) << SDL_GetError();
    EXPECT_NE(SDL_GetAudioStreamDevice(stream), 0u);

    const std::vector<Sint16> samples(4410 * 2, 1000);
    const int bytes = static_cast<int>(samples.size() * sizeof(Sint16));
    EXPECT_TRUE(SDL_PutAudioStreamData(stream, samples.data(), bytes));
    EXPECT_TRUE(SDL_PutAudioStreamData(stream, samples.data(), bytes));
    // Opened paused: nothing is consumed yet.
    SDL_Delay(20);
    EXPECT_EQ(SDL_GetAudioStreamQueued(stream), 2 * bytes);
    EXPECT_TRUE(SDL_ClearAudioStream(stream));
    EXPECT_EQ(SDL_GetAudioStreamQueued(stream), 0);

    EXPECT_TRUE(SDL_PutAudioStreamData(stream, samples.data(), bytes));
    EXPECT_TRUE(SDL_ResumeAudioStreamDevice(stream));
    EXPECT_TRUE(eventually([&] { return SDL_GetAudioStreamQueued(stream) == 0; }));

    // Once paused (and any pull in progress finished, which the lock waits for) the data stays.
    EXPECT_TRUE(SDL_PauseAudioStreamDevice(stream));
    EXPECT_TRUE(SDL_LockAudioStream(stream));
    EXPECT_TRUE(SDL_UnlockAudioStream(stream));
    EXPECT_TRUE(SDL_PutAudioStreamData(stream, samples.data(), 400));
    SDL_Delay(20);
    EXPECT_EQ(SDL_GetAudioStreamQueued(stream), 400);
    SDL_DestroyAudioStream(stream);
}

TEST_F(PlatformSdl3, InvalidCallsFailCleanly) {
    EXPECT_EQ(SDL_GetAudioStreamQueued(nullptr), -1);
    EXPECT_FALSE(SDL_PutAudioStreamData(nullptr, "x", 1));
    EXPECT_FALSE(SDL_LockAudioStream(nullptr));
    EXPECT_FALSE(SDL_ClearAudioStream(nullptr));
    EXPECT_EQ(SDL_GetAudioStreamDevice(nullptr), 0u);
    SDL_DestroyAudioStream(nullptr);
    const SDL_AudioSpec bad{SDL_AUDIO_S16, 0, 44100};
    EXPECT_EQ(SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &bad, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(
        SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_RECORDING, nullptr, nullptr, nullptr),
        nullptr);
    EXPECT_NE(std::string(SDL_GetError()), "");

    SDL_AudioStream* stream =
        SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, nullptr, nullptr, nullptr);
    ASSERT_NE(stream, nullptr) << SDL_GetError();
    EXPECT_FALSE(SDL_PutAudioStreamData(stream, nullptr, 4));
    EXPECT_FALSE(SDL_PutAudioStreamData(stream, "abcd", -1));
    EXPECT_TRUE(SDL_PutAudioStreamData(stream, nullptr, 0));
    EXPECT_EQ(SDL_GetAudioStreamQueued(stream), 0);
    SDL_DestroyAudioStream(stream);
}

// The pull path: the get-callback is asked for what the device lacks and puts it into the stream
// from the audio thread, under the stream's lock.
struct Feed {
    std::atomic<int> calls{0};
    std::atomic<long> bytes{0};
    std::atomic<bool> bad_amounts{false};
    Uint8 next = 1;
};

void SDLCALL feed(void* userdata, SDL_AudioStream* stream, int additional, int total) {
    auto* f = static_cast<Feed*>(userdata);
    if (additional <= 0 || additional > total) f->bad_amounts = true;
    std::vector<Uint8> chunk(static_cast<size_t>(additional));
    for (Uint8& b : chunk) {
        b = f->next;
        f->next = f->next == 255 ? 1 : f->next + 1; // never 0, the silence of signed formats
    }
    SDL_PutAudioStreamData(stream, chunk.data(), additional);
    f->bytes += additional;
    f->calls++;
}

TEST_F(PlatformSdl3, GetCallbackFeedsTheDevice) {
    Feed f;
    const SDL_AudioSpec stream_format{SDL_AUDIO_S16, 2, 48000};
    SDL_AudioStream* stream =
        SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &stream_format, feed, &f);
    ASSERT_NE(stream, nullptr) << SDL_GetError();
    SDL_Delay(20);
    EXPECT_EQ(f.calls.load(), 0); // paused: no pulls
    ASSERT_TRUE(SDL_ResumeAudioStreamDevice(stream));
    EXPECT_TRUE(eventually([&] { return f.calls.load() >= 3; }));
    SDL_DestroyAudioStream(stream);
    EXPECT_FALSE(f.bad_amounts.load());
    EXPECT_GE(f.bytes.load(), 3 * 1024 * 4L);
}

// The disk driver writes what the device plays to a file, so the bytes can be checked: what the
// get-callback produced reaches the device whole and in order.
TEST(PlatformSdl3Disk, PlayedBytesAreTheStreamsBytesInOrder) {
    const fenwarp_test::TempDir dir("sdl3-disk");
    const std::string file = dir.path() / "played.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    ASSERT_TRUE(SDL_Init(SDL_INIT_AUDIO)) << SDL_GetError();
    Feed f;
    const SDL_AudioSpec stream_format{SDL_AUDIO_S16, 2, 48000};
    SDL_AudioStream* stream =
        SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &stream_format, feed, &f);
    ASSERT_NE(stream, nullptr) << SDL_GetError();
    ASSERT_TRUE(SDL_ResumeAudioStreamDevice(stream));
    EXPECT_TRUE(eventually([&] { return f.bytes.load() >= 64 * 1024; }));
    SDL_DestroyAudioStream(stream);
    SDL_Quit();
    use_dummy_drivers();

    std::ifstream in(file, std::ios::binary);
    const std::vector<Uint8> played((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    // Silence (zeros) while paused, then the counting bytes without a gap or a repeat.
    size_t i = 0;
    while (i < played.size() && played[i] == 0)
        ++i;
    ASSERT_LT(i + 4096, played.size());
    Uint8 expect = 1;
    size_t counted = 0;
    for (; i < played.size() && counted < 32768; ++i, ++counted) {
        ASSERT_EQ(played[i], expect) << "at byte " << i;
        expect = expect == 255 ? 1 : expect + 1;
    }
    EXPECT_EQ(counted, 32768u);
}

} // namespace

// The mod pad extension: the controller source (validation, rate-limited reports, release),
// the pad transform (registration, results, NeGcon frames), the resolver over a table of test
// callbacks, and the press-preserving digital reader.
#include "host/host_frame.h"
#include "host/host_keymap.h"
#include "host/host_local_mouse.h"
#include "host/host_pad_ext.h"
#include "host_input_fixture.h"
#include "host_vpad.h"
#include "psx/sio/sio_pad.h"

#include <array>
#include <regex>
#include <string>
#include <vector>

namespace {

// Exercises how a player's pad frame is made from a mod's controller source or the local input,
// then a mod's transform, then the mouse. The PadExt tests run the host's own callbacks over
// global state: stubs hand out s_answer and s_result, which a test fills beforehand, and record
// what they were given. The resolver tests use a table of lambdas instead, and the reader tests
// set press counts by hand. Pad frames hold buttons active low, so 0xFFFF is nothing pressed and
// 0xFFFE is bit 0 pressed, with 128 a centred stick; the digital reader's word sets a bit for a
// press.
PSXModControllerState s_answer;
// Counts the calls that reach answer_state, which shows whether a frame's answer was asked for
// again or reused.
int s_source_calls = 0;
int answer_state(PSXModControllerState* state) {
    ++s_source_calls;
    *state = s_answer;
    return 1;
}
int answer_nothing(PSXModControllerState*) {
    return 0;
}

PSXModPadOutput s_result;
int s_transform_answer = 1;
PSXModPadFrame s_seen_frame;
// Keeps a copy of the frame it was given, for the test to inspect. When s_transform_answer is 0 it
// leaves the output untouched and reports "no change".
int transform(const PSXModPadFrame* frame, PSXModPadOutput* output) {
    s_seen_frame = *frame;
    if (s_transform_answer) *output = s_result;
    return s_transform_answer;
}

size_t count_of(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

class PadExt : public InputTest {
  protected:
    void SetUp() override {
        InputTest::SetUp();
        // The stubs' counter and answer are globals and would carry over from the test before.
        // s_answer and s_result are not reset, so a test that lets a stub use them sets them
        // itself.
        s_source_calls = 0;
        s_transform_answer = 1;
        // Player 0 starts on the keyboard in analog mode: with no key down and no mod, frames are
        // of type PAD_MODE_ANALOG with centred sticks.
        player_input_fill(g_players[0], "keyboard", kPadModeAnalog, -1, kDefaultDeadzone);
        g_host_pad_mode.controller_mode_locked = 1;
        refresh();
    }
    // One host frame's resolution through the host's own callbacks.
    PsxNetPad frame() {
        // Opens a new host frame first. Without it the source's earlier answer would be delivered
        // again instead of the callback being asked.
        mod_controller_source_begin_frame();
        PsxNetPad pad{};
        last_result = pad_ext_resolve(pad_ext_host_table(), 0, &pad);
        return pad;
    }
    int last_result = 0;
};

TEST_F(PadExt, ATransformWithAWrongSizeIsRejectedWithItsFields) {
    // The fields are struct size, allowed types, initial type, a zero and the callback. 20 is
    // refused because the size must be exactly 24; the second transform has the right size but no
    // callback.
    const PSXModPadTransform bad{20, 0x3, 1, 0, transform};
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_mod_set_pad_transform(0, &bad), 0);
    const PSXModPadTransform no_callback{24, 0x1, 1, 0, nullptr};
    EXPECT_EQ(psx_mod_set_pad_transform(0, &no_callback), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "fenwarp: mod pad transform (player 0) rejected: struct_size 20 (expected 24), "
              "callback set, allowed_types 0x3, initial_type 1\n"
              "fenwarp: mod pad transform (player 0) rejected: struct_size 24 (expected 24), "
              "callback NULL, allowed_types 0x1, initial_type 1\n");
    // -1 means no transform is registered: neither refused call left anything behind.
    EXPECT_EQ(mod_pad_transform_initial_type(0), -1);
}

TEST_F(PadExt, TheInitialTypeMustBeAllowed) {
    const struct {
        uint32_t allowed, initial;
        int accepted;
    } cases[] = {{0x1, 1, 0}, {0x3, 1, 1}, {0x0, 0, 0}, {0x10, 4, 0}, {0xF, 3, 1}, {0x8, 2, 0}};
    for (const auto& c : cases) {
        // Starts each case without a transform, so an accepted one does not linger into the next.
        mod_pad_transform_reset();
        const PSXModPadTransform t{24, c.allowed, c.initial, 0, transform};
        testing::internal::CaptureStderr();
        EXPECT_EQ(psx_mod_set_pad_transform(0, &t), c.accepted) << c.allowed << " " << c.initial;
        testing::internal::GetCapturedStderr();
    }
    // For a player who has no transform, passing null returns 0.
    EXPECT_EQ(psx_mod_set_pad_transform(1, nullptr), 0);
    const PSXModPadTransform t{24, 0x3, 1, 0, transform};
    ASSERT_EQ(psx_mod_set_pad_transform(0, &t), 1);
    refresh();
    EXPECT_EQ(sio_get_pad_analog(0), PAD_MODE_ANALOG);
}

TEST_F(PadExt, TransformResultsReplaceTheFrameAndInvalidOnesAreNeutral) {
    // 0xB is binary 1011: types 0, 1 and 3 are allowed and 2 is not, which the invalid result
    // below relies on.
    const PSXModPadTransform t{24, 0xB, 1, 0, transform};
    ASSERT_EQ(psx_mod_set_pad_transform(0, &t), 1);
    // After size, buttons and type come four stick values and then I, II and L. A type 3 frame
    // takes only the first stick value, 10, as twist and fills the other axes from 53, 51 and 52;
    // 20, 30 and 40 are dropped.
    s_result = PSXModPadOutput{40, 0xFFFE, 3, 10, 20, 30, 40, 51, 52, 53};
    PsxNetPad pad = frame();
    EXPECT_EQ(pad.buttons, 0xFFFE);
    EXPECT_EQ(pad.type, 3);
    EXPECT_EQ((std::vector<int>{pad.lx, pad.ly, pad.rx, pad.ry}),
              (std::vector<int>{10, 53, 51, 52})); // twist, L, I, II
    EXPECT_EQ(s_seen_frame.struct_size, 44u);
    EXPECT_EQ(s_seen_frame.host_flags, 0u); // a keyboard source: no gamepad flags
    s_result = PSXModPadOutput{40, 0xFFFD, 0, 10, 20, 30, 40, 0, 0, 0};
    pad = frame();
    EXPECT_EQ((std::vector<int>{pad.lx, pad.ly, pad.rx, pad.ry}),
              (std::vector<int>{128, 128, 128, 128}));                  // digital: centred
    s_result = PSXModPadOutput{40, 0xFFFD, 2, 10, 20, 30, 40, 0, 0, 0}; // type 2 not allowed
    testing::internal::CaptureStderr();
    pad = frame();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "fenwarp: mod pad transform (player 0) returned an invalid frame (struct_size 40, "
              "type 2, buttons 0xfffd); delivering neutral (1 so far)\n");
    EXPECT_EQ(pad.buttons, 0xFFFF);
    // The callback still runs, but its 0 keeps the captured frame, so the type is the host's
    // analog again and not the neutral frame from before.
    s_transform_answer = 0; // "no change": the host's frame stands
    pad = frame();
    EXPECT_EQ(pad.type, PAD_MODE_ANALOG);
}

TEST_F(PadExt, RemovingATransformYieldsOneNeutralOutput) {
    const PSXModPadTransform t{24, 0x3, 1, 0, transform};
    ASSERT_EQ(psx_mod_set_pad_transform(0, &t), 1);
    // Returns 1 when it removed something and 0 when there was nothing left. The second call does
    // not cancel the neutral output still owed.
    EXPECT_EQ(mod_pad_transform_reset(), 1);
    EXPECT_EQ(mod_pad_transform_reset(), 0);
    // Buttons 0x0000 means everything held. The single output after the removal releases all of
    // it, so no button stays stuck, and the next run reports that there is no transform.
    const PSXModPadFrame f{44, 0, 0x0000, 1, 2, 3, 4, 1, 0, 0, 0};
    PSXModPadOutput out{};
    ASSERT_EQ(mod_pad_transform_run(0, &f, nullptr, &out), 1);
    EXPECT_EQ(out.buttons, 0xFFFFu);
    EXPECT_EQ(out.type, 1u);
    EXPECT_EQ(mod_pad_transform_run(0, &f, nullptr, &out), 0);
}

TEST_F(PadExt, AnInvalidSourceStateIsReportedOnTheFirstAndEvery600th) {
    ASSERT_EQ(psx_mod_set_controller_source(0, answer_state), 1);
    // 27 is one short of the required 28, so the state is refused although its other values are
    // neutral.
    s_answer = PSXModControllerState{27, 0xFFFF, 128, 128, 128, 128, 1};
    testing::internal::CaptureStderr();
    bool all_neutral = true;
    for (int i = 0; i < 1000; ++i) {
        const PsxNetPad pad = frame();
        // Gathers the result over all 1000 frames, so that a report being held back cannot hide a
        // frame that was not neutral.
        all_neutral &= pad.buttons == 0xFFFF && pad.lx == 128 && pad.rx == 128;
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(all_neutral);
    EXPECT_EQ(s_source_calls, 1000); // asked once per frame
    // Over 1000 bad frames the lines come at number 1 and number 600; the next would be due at
    // 1200.
    EXPECT_EQ(count_of(err, "\n"), 2u) << err;
    EXPECT_TRUE(err.starts_with(
        "fenwarp: mod controller source (player 0) returned an invalid state (struct_size 27, "
        "expected 28; buttons 0xffff lx 128 ly 128 rx 128 ry 128 analog 1); delivering neutral "
        "(1 so far)\n"))
        << err;
    EXPECT_TRUE(err.ends_with("(600 so far)\n")) << err;
}

TEST_F(PadExt, ASourceIsAskedOncePerFrame) {
    ASSERT_EQ(psx_mod_set_controller_source(0, answer_state), 1);
    s_answer = PSXModControllerState{28, 0xFFFE, 10, 20, 30, 40, 1};
    PSXModControllerState state{};
    int released = 0;
    mod_controller_source_begin_frame();
    ASSERT_EQ(mod_controller_source_sample(0, &state, &released), 1);
    // The source's answer changes within the frame, but the second sample still returns 0xFFFE:
    // both come from the one call.
    s_answer.buttons = 0;
    ASSERT_EQ(mod_controller_source_sample(0, &state, &released), 1);
    EXPECT_EQ(state.buttons, 0xFFFEu);
    EXPECT_EQ(s_source_calls, 1);
    // Player 1 has no source, so there is nothing to sample.
    EXPECT_EQ(mod_controller_source_sample(1, &state, &released), 0);
}

TEST_F(PadExt, AConnectedSourceDeliversItsStateAndTheLocalButtons) {
    ASSERT_EQ(psx_mod_set_controller_source(0, answer_state), 1);
    s_answer = PSXModControllerState{28, 0xFFFE, 10, 20, 30, 40, 1};
    PsxNetPad pad = frame();
    EXPECT_EQ(last_result, 1);
    EXPECT_EQ(pad.buttons, 0xFFFE);
    EXPECT_EQ((std::vector<int>{pad.lx, pad.ly, pad.rx, pad.ry}),
              (std::vector<int>{10, 20, 30, 40}));
    EXPECT_EQ(pad.type, PAD_MODE_ANALOG);
    EXPECT_EQ(pad.present, 1);
    // The source still fills 10, 20, 30 and 40, but with analog off they are replaced by 128 and
    // the pad type becomes digital.
    s_answer.analog = 0; // sticks centred even though filled
    pad = frame();
    EXPECT_EQ((std::vector<int>{pad.lx, pad.ly, pad.rx, pad.ry}),
              (std::vector<int>{128, 128, 128, 128}));
    EXPECT_EQ(pad.type, PAD_MODE_DIGITAL);
    ASSERT_EQ(psx_mod_set_controller_source_connected(0, 0), 1);
    // Only the call with 0 took effect: 2 is refused and leaves the pad disconnected, as the next
    // frame shows.
    EXPECT_EQ(psx_mod_set_controller_source_connected(0, 2), 0);
    pad = frame();
    EXPECT_EQ(pad.present, 0);
    EXPECT_EQ(sio_get_pad_connected(0), 0);
}

TEST_F(PadExt, ASourceAnsweringNothingDeliversNeutral) {
    // A source that returns 0 still owns the pad: the player gets a neutral frame and not the
    // keyboard's.
    ASSERT_EQ(psx_mod_set_controller_source(0, answer_nothing), 1);
    const PsxNetPad pad = frame();
    EXPECT_EQ(pad.buttons, 0xFFFF);
    EXPECT_EQ((std::vector<int>{pad.lx, pad.ly, pad.rx, pad.ry}),
              (std::vector<int>{128, 128, 128, 128}));
}

TEST_F(PadExt, RemovingTheSourceDeliversExactlyOneReleasedFrame) {
    ASSERT_EQ(psx_mod_set_controller_source(0, answer_state), 1);
    // All buttons are held when the source goes away, so without the released frame they would
    // stay pressed for the game.
    s_answer = PSXModControllerState{28, 0x0000, 10, 20, 30, 40, 1};
    EXPECT_EQ(frame().buttons, 0x0000);
    ASSERT_EQ(psx_mod_set_controller_source(0, nullptr), 1);
    const PsxNetPad released = frame();
    EXPECT_EQ(released.buttons, 0xFFFF);
    // The pad stays plugged in during the released frame; only its buttons are let go.
    EXPECT_EQ(released.present, 1);
    PSXModControllerState state{};
    int again = 0;
    mod_controller_source_begin_frame();
    EXPECT_EQ(mod_controller_source_sample(0, &state, &again), 0); // host input returns
}

TEST_F(PadExt, LiveNeedsEveryFlagClear) {
    PadLiveContext c{};
    EXPECT_EQ(pad_ext_live(&c), 1);
    EXPECT_EQ(pad_ext_live(nullptr), 0);
    int32_t* flags = &c.override_active;
    for (int i = 0; i < 11; ++i) {
        // Cleared on each pass, so that one flag alone has to be enough to make the context not
        // live.
        c = PadLiveContext{};
        flags[i] = 1;
        EXPECT_EQ(pad_ext_live(&c), 0) << i;
    }
}

// A resolver table of test callbacks: what the resolver does with each answer.
struct FakeHost {
    int guard = 0;
    int capture_ok = 1;
    int mouse_resets = 0;
    int folds = 0;
    uint16_t local_buttons = 0xFFFE;
};
// Lambdas that serve as plain function pointers cannot capture, so their settings and counters
// live here. A resolver test assigns a fresh FakeHost first, or the counts would carry over.
FakeHost s_fake;

// Builds a host table whose steps leave distinct marks: capture gives sticks 1 to 4, the transform
// 200 to 203, and the mouse fold 99 in rx. The final axes then tell which step wrote last.
PadExtHost fake_table() {
    PadExtHost h{};
    h.guard_active = [](void*) { return s_fake.guard; };
    h.capture_local = [](void*, int, PsxNetPad* pad, int neutral) {
        *pad = PsxNetPad{neutral ? uint16_t(0xFFFF) : s_fake.local_buttons, 1, 2, 3, 4, 1, 1};
        return s_fake.capture_ok;
    };
    h.mouse_reset = [](void*) { ++s_fake.mouse_resets; };
    h.mouse_fold = [](void*, int, int, uint16_t, uint8_t* rx, uint8_t*) {
        ++s_fake.folds;
        *rx = 99;
    };
    h.pad_transform = [](void*, int, const PSXModPadFrame* f, const PSXModPadOutput*,
                         PSXModPadOutput* out) {
        *out = PSXModPadOutput{40, f->buttons, 1, 200, 201, 202, 203, 0, 0, 0};
        return 1;
    };
    return h;
}

TEST(PadExtResolver, TheGuardNeutralisesTransformResultsAndSkipsTheMouse) {
    s_fake = FakeHost{};
    PadExtHost h = fake_table();
    PsxNetPad pad{};
    ASSERT_EQ(pad_ext_resolve(&h, 0, &pad), 1);
    // 202 from the transform became 99, so the fold runs after the transform. 1 to 4 from the
    // capture are gone.
    EXPECT_EQ((std::vector<int>{pad.lx, pad.ly, pad.rx, pad.ry}),
              (std::vector<int>{200, 201, 99, 203})); // the mouse folds into the right stick
    EXPECT_EQ(s_fake.folds, 1);
    // With the guard on, the transform still answers 200 to 203, yet the pad comes out centred
    // with no buttons. The mouse is reset instead of folded, so folds stays at 1.
    s_fake.guard = 1;
    ASSERT_EQ(pad_ext_resolve(&h, 0, &pad), 1);
    EXPECT_EQ(pad.buttons, 0xFFFF);
    EXPECT_EQ((std::vector<int>{pad.lx, pad.ly, pad.rx, pad.ry}),
              (std::vector<int>{128, 128, 128, 128}));
    EXPECT_EQ(s_fake.mouse_resets, 1);
    EXPECT_EQ(s_fake.folds, 1);
    s_fake.guard = 0;
    h.pad_transform = [](void*, int, const PSXModPadFrame*, const PSXModPadOutput*,
                         PSXModPadOutput* out) {
        *out = PSXModPadOutput{40, 0xFFFF, 3, 20, 0, 0, 0, 1, 2, 3};
        return 1;
    };
    ASSERT_EQ(pad_ext_resolve(&h, 0, &pad), 1); // a NeGcon frame: no mouse fold
    // In a type 3 frame the right-stick fields carry button pressures, which a mouse fold would
    // overwrite. The resolver resets the mouse there, as it does under the guard and when the
    // capture fails.
    EXPECT_EQ(pad.type, 3);
    EXPECT_EQ(s_fake.folds, 1);
    EXPECT_EQ(s_fake.mouse_resets, 2);
    s_fake.capture_ok = 0; // no input at all
    EXPECT_EQ(pad_ext_resolve(&h, 0, &pad), 0);
    EXPECT_EQ(s_fake.mouse_resets, 3);
    // A null table gives 0, the same answer as no input.
    EXPECT_EQ(pad_ext_resolve(nullptr, 0, &pad), 0);
}

// A transform's axis values past a byte are clamped to 255, not wrapped.
TEST(PadExtResolver, TransformAxesPastAByteAreClamped) {
    s_fake = FakeHost{};
    PadExtHost h = fake_table();
    h.pad_transform = [](void*, int, const PSXModPadFrame*, const PSXModPadOutput*,
                         PSXModPadOutput* out) {
        *out = PSXModPadOutput{40, 0xFFFF, 1, 300, 256, 255, 0, 0, 0, 0};
        return 1;
    };
    // The table may leave this step out; the fake one would overwrite rx with 99 and hide the
    // clamped value.
    h.mouse_fold = nullptr;
    PsxNetPad pad{};
    ASSERT_EQ(pad_ext_resolve(&h, 0, &pad), 1);
    EXPECT_EQ((std::vector<int>{pad.lx, pad.ly, pad.rx, pad.ry}),
              (std::vector<int>{255, 255, 255, 0}));
}

// The digital reader over hand-made resolved pads.
class DigitalReader : public ::testing::Test {
  protected:
    void SetUp() override {
        reader.struct_size = 152;
        resolved.generation = 7;
        // The first read of a zeroed reader only takes its starting point and returns 0. Frame 10
        // is used up here, so tests go on from 11.
        ASSERT_EQ(digital_pad_reader_read(&reader, &resolved, 10, 0, &word), 0); // restart
    }
    // For reads that must succeed: consecutive frames, or the same frame again. Reads that should
    // restart call the function directly.
    uint32_t read(uint64_t frame) {
        EXPECT_EQ(digital_pad_reader_read(&reader, &resolved, frame, 0, &word), 1);
        return word;
    }
    PSXModDigitalPadReader reader{};
    PSXResolvedDigitalPad resolved{};
    uint32_t word = 0;
};

TEST_F(DigitalReader, APressShorterThanAFrameShowsOnce) {
    // press_count is a running total that the tests leave in place; the reader remembers how much
    // of it has been shown, so the press is not repeated at frame 12.
    resolved.press_count[14] = 1; // pressed and released between reads
    EXPECT_EQ(read(11), 1u << 14);
    EXPECT_EQ(read(11), 1u << 14); // the same frame again
    EXPECT_EQ(read(12), 0u);
}

TEST_F(DigitalReader, PressReleasePressShowsOverThreeReads) {
    // Two presses in one frame are spread out as on, off, on. The empty read between them lets a
    // game that looks for changes see two presses instead of one long one.
    resolved.press_count[3] = 2;
    EXPECT_EQ(read(11), 1u << 3);
    EXPECT_EQ(read(12), 0u);
    EXPECT_EQ(read(13), 1u << 3);
    EXPECT_EQ(read(14), 0u);
}

TEST_F(DigitalReader, AHeldButtonStaysSet) {
    resolved.press_count[0] = 1;
    // The press starts the bit and the held mask keeps it set, with no gap at the second read.
    resolved.held_mask = 1;
    EXPECT_EQ(read(11), 1u);
    EXPECT_EQ(read(12), 1u);
}

TEST_F(DigitalReader, FivePressesAGapOrANewPadRestart) {
    // Five presses at once are too many to spread out, so the reader starts over and returns 0.
    // Going from frame 11 to 13 and changing the generation from 7 to 8 have the same effect.
    resolved.press_count[5] = 5;
    EXPECT_EQ(digital_pad_reader_read(&reader, &resolved, 11, 0, &word), 0);
    EXPECT_EQ(digital_pad_reader_read(&reader, &resolved, 13, 0, &word), 0); // a frame skipped
    resolved.generation = 8;
    EXPECT_EQ(digital_pad_reader_read(&reader, &resolved, 14, 0, &word), 0);
    // After a restart the next read works again, and the five old presses are not played back.
    EXPECT_EQ(read(15), 0u);
}

TEST_F(PadExt, TheModReaderAnswersOnlyForALiveLocalDigitalPad) {
    PSXModDigitalPadReader r{};
    uint32_t w = 0;
    // The size is checked before anything else can succeed: the zeroed reader has size 0 and needs
    // 152.
    EXPECT_EQ(psx_mod_read_digital_pad(0, &r, 0, &w), 0); // wrong size
    r.struct_size = 152;
    g_local_digital_reader_enabled = 0;
    EXPECT_EQ(psx_mod_read_digital_pad(0, &r, 0, &w), 0);
    EXPECT_EQ(r.valid, 0u);
    g_local_digital_reader_enabled = 1;
    ASSERT_EQ(psx_mod_set_controller_source(0, answer_nothing), 1);
    EXPECT_EQ(psx_mod_read_digital_pad(0, &r, 0, &w), 0); // a source is installed
    // The switch is global, so it is turned off again before the test ends.
    g_local_digital_reader_enabled = 0;
}

TEST_F(PadExt, LocalSticksComeFromTheKeyboardSource) {
    uint8_t sticks[4] = {};
    EXPECT_EQ(psx_mod_read_local_pad_sticks(0, sticks), 1);
    EXPECT_EQ((std::vector<int>{sticks[0], sticks[1], sticks[2], sticks[3]}),
              (std::vector<int>{128, 128, 128, 128}));
    EXPECT_EQ(psx_mod_read_local_pad_sticks(1, sticks), 0);
    EXPECT_EQ(psx_mod_read_local_pad_sticks(0, nullptr), 0);
    // Without an input source there are no sticks to report, even for a player who had them a
    // moment ago.
    g_players[0].source = kPlayerSourceNone;
    EXPECT_EQ(psx_mod_read_local_pad_sticks(0, sticks), 0);
}

TEST_F(PadExt, AGamepadsTriggersReachTheTransform) {
    VirtualPad vpad("Pad A");
    use_gamepad();
    vpad.axis(4, 32767);
    vpad.axis(5, 16384);
    const PSXModPadTransform t{24, 0x3, 1, 0, transform};
    ASSERT_EQ(psx_mod_set_pad_transform(0, &t), 1);
    // The transform is there only to record the frame; answering 0 keeps it from changing the
    // result.
    s_transform_answer = 0;
    frame();
    EXPECT_EQ(s_seen_frame.host_flags, 7u);
    EXPECT_EQ(s_seen_frame.left_trigger, 255u);
    const int v = SDL_GetGamepadAxis(g_players[0].gamepad, 5); // SDL rescales trigger axes
    // The value must lie strictly between the ends, where the formula below really has to round; 0
    // and 32767 would map to 0 and 255 in any case.
    ASSERT_GT(v, 0);
    ASSERT_LT(v, 32767);
    // Adding 16383, half of 32767, rounds to the nearest step: an axis of 16384 gives 4194303 /
    // 32767, which is 128.
    EXPECT_EQ(s_seen_frame.right_trigger, static_cast<uint32_t>((v * 255 + 16383) / 32767));
}

// Start-up's reset of the mods' input state forgets every hook a session's mods installed.
TEST_F(PadExt, StartUpResetForgetsEveryModInputHook) {
    constexpr int kCrossBind = 4;
    constexpr uint16_t kNoButtons = 0xFFFF;
    g_host_pad_mode.mod_controller_mode_override[0] = kPadModeAnalog;
    ASSERT_EQ(psx_mod_set_controller_source(0, answer_state), 1);
    const PSXModPadTransform t{24, 0x3, 1, 0, transform};
    ASSERT_EQ(psx_mod_set_pad_transform(0, &t), 1);
    g_host_hotkey_pads.direct_shortcut_allowed = 1;
    g_host_frame.p1_claimed_buttons = 0x0040;
    g_host_pad_mode.mod_controller_policy[0] =
        ModControllerPolicy{[](const PadPolicyQuery*) { return 1u; }, 1, 1};
    // Static, so the pointer handed over stays valid after this test returns.
    static const PSXModMousePolicy mouse{32, 0, [](uint32_t) { return 1; },
                                         [](const LocalMouseEvent*) {},
                                         [](uint64_t, LocalMouseSample*) {}};
    ASSERT_EQ(psx_mod_set_local_mouse_policy(&mouse), 1);
    int32_t session[kKeybindInputs] = {};
    // The other entries stay 0, which is SDL_SCANCODE_UNKNOWN, so P alone can press a button.
    session[kCrossBind] = SDL_SCANCODE_P;
    ASSERT_EQ(psx_keybinds_set_session_player(1, session), 1);
    std::array<uint8_t, SDL_NUM_SCANCODES> keys{};
    keys[SDL_SCANCODE_P] = 1;
    // Shows that the session's bind works before the reset. Without this the last check could pass
    // with a bind that never took effect.
    ASSERT_NE(psx_keybinds_pad_word(keys.data(), 1), kNoButtons) << "the session's bind";

    input_mods_state_reset();
    // -1 means no override, so the player's own controller mode applies.
    EXPECT_EQ(g_host_pad_mode.mod_controller_mode_override[0], -1);
    EXPECT_EQ(mod_controller_source_present(0), 0);
    EXPECT_LT(mod_pad_transform_initial_type(0), 0);
    EXPECT_EQ(g_host_hotkey_pads.direct_shortcut_allowed, 0u);
    EXPECT_EQ(g_host_frame.p1_claimed_buttons, 0u);
    EXPECT_EQ(g_host_pad_mode.mod_controller_policy[0].callback, nullptr);
    EXPECT_EQ(g_host_pad_mode.mod_controller_policy[0].initial_mode, 0);
    EXPECT_EQ(psx_local_mouse_installed(), 0);
    EXPECT_EQ(psx_keybinds_pad_word(keys.data(), 1), kNoButtons) << "the player's own binds again";
}

} // namespace

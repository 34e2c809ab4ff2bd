// The shared set-up of the input tests: SDL's gamepad subsystem (with virtual gamepads), the
// SIO port fresh, player slot 1 and every mod hook of the input reset, the default maps.
#pragma once

#include "host/host_input_map.h"
#include "host/host_keybinds.h"
#include "host/host_pad_ext.h"
#include "host/host_pad_mode.h"
#include "host/host_pad_sample.h"
#include "host/host_players.h"
#include "psx/sio/sio_port.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

class InputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_GAMEPAD)) << SDL_GetError();
        sio_init();
        load_input_file((scratch / "input.ini").string());
        reset_input();
    }
    void TearDown() override {
        reset_input();
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK);
    }
    static void reset_input() {
        close_player(g_players[0]);
        dev_gamepads_close_all();
        g_players[0] = PlayerInput{};
        input_mods_state_reset();
        consume_mod_releases();
        savestate_input_guard_disarm();
        g_host_pad_mode.controller_mode_locked = 0;
        controller_deadzone = kDefaultDeadzone;
        controller_anti_deadzone = 0;
        for (int p = 1; p <= kKeybindPlayers; ++p)
            psx_keybinds_reset_player(p);
        // The refresh remembers what it presented last; presenting "no source" makes the next
        // test's source a change it presents.
        refresh();
    }
    // A removed source or transform delivers one neutral frame; a fresh test starts without it.
    static void consume_mod_releases() {
        mod_controller_source_begin_frame();
        PSXModControllerState state{};
        int released = 0;
        mod_controller_source_sample(0, &state, &released);
        mod_controller_source_begin_frame();
        const PSXModPadFrame frame{44, 0, 0xFFFF, 0x80, 0x80, 0x80, 0x80, 0, 0, 0, 0};
        PSXModPadOutput out{};
        mod_pad_transform_run(0, &frame, nullptr, &out);
    }
    // Player slot 1 on any gamepad, with the port's mode locked unless asked otherwise.
    static void use_gamepad(int pad_mode = kPadModeAnalog, bool locked = true) {
        player_input_fill(g_players[0], "auto", pad_mode, -1, kDefaultDeadzone);
        g_host_pad_mode.controller_mode_locked = locked ? 1 : 0;
        refresh();
    }
    // A device refresh without its open lines.
    static void refresh() {
        testing::internal::CaptureStdout();
        refresh_player_devices();
        testing::internal::GetCapturedStdout();
    }
    fenwarp_test::TempDir scratch{"input"};
};

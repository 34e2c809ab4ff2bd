// The mod pad extension of port 1: a mod controller source that replaces the host's input, a
// pad transform that rewrites the finished frame, and two readers of the player's input (local
// sticks and a press-preserving digital word). The resolver runs every VBlank for the pad
// sampling through a table of host callbacks.
#pragma once

#include "host/host_pad_mode.h"
#include "host_base/host_netpad.h"
#include "psx/sio/sio_pad.h"

#include <cstdint>

struct PSXModControllerState {
    uint32_t struct_size; // 28
    uint32_t buttons;
    uint32_t left_x;
    uint32_t left_y;
    uint32_t right_x;
    uint32_t right_y;
    uint32_t analog;
};
using ModControllerSource = int (*)(PSXModControllerState* state);

using ModPadTransformCallback = int (*)(const struct PSXModPadFrame* frame,
                                        struct PSXModPadOutput* output);

struct PSXModPadTransform {
    uint32_t struct_size; // 24
    uint32_t allowed_types;
    uint32_t initial_type;
    uint32_t reserved;
    ModPadTransformCallback callback;
};
static_assert(sizeof(PSXModPadTransform) == 24);

enum PadFrameHostFlags : uint32_t {
    kPadFrameOwnGamepad = 1,
    kPadFrameLeftTrigger = 2,
    kPadFrameRightTrigger = 4,
    kPadFrameFromSource = 8,
};

struct PSXModPadFrame {
    uint32_t struct_size; // 44
    uint32_t slot;
    uint32_t buttons;
    uint32_t left_x;
    uint32_t left_y;
    uint32_t right_x;
    uint32_t right_y;
    uint32_t type;
    uint32_t host_flags;
    uint32_t left_trigger;
    uint32_t right_trigger;
};
static_assert(sizeof(PSXModPadFrame) == 44);

// For a NeGcon frame the three analog values go to the pad as I, II and L.
struct PSXModPadOutput {
    uint32_t struct_size; // 40
    uint32_t buttons;
    uint32_t type;
    uint32_t left_x;
    uint32_t left_y;
    uint32_t right_x;
    uint32_t right_y;
    uint32_t negcon_i;
    uint32_t negcon_ii;
    uint32_t negcon_l;
};
static_assert(sizeof(PSXModPadOutput) == 40);

struct PadExtHost {
    void* user;
    int (*guard_active)(void* user);
    int (*capture_local)(void* user, int slot, PsxNetPad* pad, int neutral);
    int (*source_sample)(void* user, int slot, PSXModControllerState* state, int* released);
    void (*source_release)(void* user, int slot, PsxNetPad* pad);
    void (*source_resolve)(void* user, int slot, const PSXModControllerState* state, int guard,
                           PsxNetPad* pad);
    void (*mouse_reset)(void* user);
    void (*mouse_fold)(void* user, int live, int analog, uint16_t buttons, uint8_t* right_x,
                       uint8_t* right_y);
    void (*host_extras)(void* user, int slot, uint32_t* flags, uint32_t* left_trigger,
                        uint32_t* right_trigger);
    int (*pad_transform)(void* user, int slot, const PSXModPadFrame* frame,
                         const PSXModPadOutput* default_output, PSXModPadOutput* output);
    int (*host_pad)(void* user, int slot, uint16_t* buttons, uint8_t sticks[4]);
};

struct PadLiveContext {
    int32_t override_active;
    int32_t headless;
    int32_t netplay_active;
    int32_t netplay_resimulating;
    int32_t selfcheck_input_locked;
    int32_t selfcheck_resim;
    int32_t render_pass_active;
    int32_t savestate_menu_open;
    int32_t rewind_open;
    int32_t input_guard;
    int32_t ui_capture;
};

struct PSXModDigitalPadReader {
    uint32_t struct_size; // 152
    uint32_t pad_identity;
    uint32_t current_word; // bit i set: button i pressed
    uint32_t valid;
    uint64_t last_frame;
    uint32_t last_counter[16];
    uint32_t pending[16];
};
static_assert(sizeof(PSXModDigitalPadReader) == 152);

// Mod-facing; 1 accepted, 0 refused.
int psx_mod_set_controller_source(int slot, ModControllerSource source);
int psx_mod_set_controller_source_connected(int slot, int connected);
int psx_mod_set_pad_transform(int slot, const PSXModPadTransform* registration);
int psx_mod_read_local_pad_sticks(int slot, uint8_t sticks[4]);
int psx_mod_read_digital_pad(int slot, PSXModDigitalPadReader* reader, uint32_t initial_word,
                             uint32_t* word);

// Host-facing.
int pad_ext_resolve(const PadExtHost* host, int slot, PsxNetPad* pad);
// Runs the mods' pad transform over `pad` (with the host's trigger values); with `guard` the
// result is released and centred. Type 0 centres the sticks, type 3 takes the NeGcon values.
void pad_ext_run_transform(const PadExtHost* host, int slot, int guard, bool from_source,
                           PsxNetPad* pad);
int pad_ext_live(const PadLiveContext* context);
// The live context of this frame with the given port-1 override word (-1 none).
PadLiveContext pad_live_context(int pad_override);
// Whether the local pad is live this frame (pad_ext_live of that context): the local mouse may
// act only then.
int local_mouse_live(int pad_override);
int mod_controller_source_connected(int slot);
int mod_controller_source_present(int slot);
void mod_controller_source_reset();
int mod_pad_transform_reset();
void mod_controller_source_begin_frame();
int mod_controller_source_sample(int slot, PSXModControllerState* state, int* released);
int mod_pad_transform_initial_type(int slot);
int mod_pad_transform_run(int slot, const PSXModPadFrame* frame,
                          const PSXModPadOutput* default_output, PSXModPadOutput* output);
int digital_pad_reader_read(PSXModDigitalPadReader* reader, const PSXResolvedDigitalPad* resolved,
                            uint64_t frame, uint32_t initial_word, uint32_t* word);
// Start-up's switch for the local digital pad reader.
extern uint8_t g_local_digital_reader_enabled;
// The host's callback table for the resolver.
const PadExtHost* pad_ext_host_table();

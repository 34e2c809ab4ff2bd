// The N64 port's input.cfg: two bindings for each of 18 inputs on two devices, the keyboard
// ("kb") and every gamepad together ("pad"), one line "<dev>.<input>.<idx>=<field>" for each set
// binding. The table is loaded on first use (again when another path is asked for) and the file
// is rewritten whole on every change. A null or empty path means "input.cfg".
#pragma once

#include <cstddef>

inline constexpr int kN64BindDeviceKb = 0;
inline constexpr int kN64BindDevicePad = 1;
inline constexpr int kN64BindInputs = 18;

// Binding kinds; a number of -1 goes with kind 0.
enum N64BindKind : int {
    kN64BindUnset = 0,
    kN64BindKey = 1,
    kN64BindButton = 2,
    kN64BindAxisPlus = 3,
    kN64BindAxisMinus = 4,
    kN64BindJoyButton = 5,
    kN64BindJoyAxisPlus = 6,
    kN64BindJoyAxisMinus = 7,
};

// Loads the table again (defaults, then the file's lines); a missing file is not created here.
void rui_n64_binds_init(const char* path);
// Kind 0 and number -1 first, then the binding; devices and indices above 1 and inputs above 17
// answer that.
void rui_n64_binds_get(const char* path, int dev, int input, int idx, int* kind, int* number);
void rui_n64_binds_set(const char* path, int dev, int input, int idx, int kind, int number);
// The device's defaults, written.
void rui_n64_binds_reset_device(const char* path, int dev);
// The text a binding is shown as ("Q", "D-Pad Up", "L-Stick Left", "Btn 3" ...; "—" unset).
void rui_n64_binds_label(int kind, int number, char* out, size_t cap);

// Tests: nothing loaded, as in a fresh process.
void rui_n64_binds_forget_for_test();

// Gamepad profiles file (input.ini for the PS1): a base [mapping] of console inputs to SDL
// gamepad sources, one [mapping.<guid>] per known device with its deadzone and name flag, the
// device names under [gamepads], and every other section kept as the game's runtime wrote it.
// The engine is console-neutral and driven by a pad spec; each spec gets one store for the life
// of the process. Every change rewrites the file at once. A null or empty path means "input.ini".
#pragma once

#include <cstddef>
#include <cstdint>

struct RuiPadSpec {
    const char* const* keys;         // the file's input keys, in input order
    const char* const* defaults;     // default source of each input (null or empty: unbound)
    int count;                       // inputs; at most 24 are used
    int cardinal_count;              // d-pad inputs guarded against swapped defaults
    int default_deadzone;            // percent, for a new device mapping
    int key_width;                   // key column when writing; <= 0: max(11, longest key)
    const char* seed;                // the text of a file with nothing of its own to keep
    const char* const* legacy_probe; // null-terminated line prefixes; none found: rewrite
    int cardinal_first;              // first d-pad input (negative counts as 0)
};

inline constexpr int RUI_PAD_MAX_STORES = 4;
inline constexpr int kRuiPadMaxInputs = 24;
inline constexpr int kRuiPadMaxDevices = 16;

extern const RuiPadSpec kPsxPadSpec;

void rui_pad_binds_init(const RuiPadSpec* spec, const char* path);
void rui_pad_binds_remember(const RuiPadSpec* spec, const char* path, const char* guid,
                            const char* device_name, int deadzone);
void rui_pad_binds_save_profile(const RuiPadSpec* spec, const char* path, const char* guid,
                                const char* name, int name_custom, int deadzone);
void rui_pad_binds_rename(const RuiPadSpec* spec, const char* path, const char* guid,
                          const char* name);
void rui_pad_binds_delete(const RuiPadSpec* spec, const char* path, const char* guid);
// kind 1: button `which`; kind 2: axis `which` with the sign of `direction`; else unbound.
void rui_pad_binds_set(const RuiPadSpec* spec, const char* path, const char* guid, int input,
                       int kind, int which, int direction);
void rui_pad_binds_reset(const RuiPadSpec* spec, const char* path, const char* guid);
void rui_pad_binds_label(const RuiPadSpec* spec, const char* path, const char* guid, int input,
                         char* buffer, size_t size);
int rui_pad_binds_known_count(const RuiPadSpec* spec, const char* path);
int rui_pad_binds_known_at(const RuiPadSpec* spec, const char* path, int n, char* guid_buffer,
                           size_t guid_size, char* label_buffer, size_t label_size);
void rui_pad_binds_name(const RuiPadSpec* spec, const char* path, const char* guid, char* buffer,
                        size_t size);
int rui_pad_binds_name_is_custom(const RuiPadSpec* spec, const char* path, const char* guid);
int rui_pad_binds_deadzone(const RuiPadSpec* spec, const char* path, const char* guid);
// The folder part of `path` (through its last "/") followed by `file_name`; an empty `file_name`
// gives an empty text.
void rui_pad_binds_sibling_path(const char* path, const char* file_name, char* buffer, size_t size);

// The PS1's forwarders: the engine with kPsxPadSpec.
void rui_psx_pad_binds_init(const char* path);
void rui_psx_pad_binds_label(const char* path, const char* guid, int input, char* buffer,
                             size_t size);
void rui_psx_pad_binds_set(const char* path, const char* guid, int input, int kind, int which,
                           int direction);
void rui_psx_pad_binds_reset(const char* path, const char* guid);
void rui_psx_pad_binds_remember(const char* path, const char* guid, const char* device_name,
                                int deadzone);
void rui_psx_pad_binds_save_profile(const char* path, const char* guid, const char* name,
                                    int name_custom, int deadzone);
void rui_psx_pad_binds_rename(const char* path, const char* guid, const char* name);
void rui_psx_pad_binds_delete(const char* path, const char* guid);
int rui_psx_pad_binds_known_count(const char* path);
int rui_psx_pad_binds_known_at(const char* path, int n, char* guid_buffer, size_t guid_size,
                               char* label_buffer, size_t label_size);
void rui_psx_pad_binds_name(const char* path, const char* guid, char* buffer, size_t size);
int rui_psx_pad_binds_name_is_custom(const char* path, const char* guid);
int rui_psx_pad_binds_deadzone(const char* path, const char* guid);

// Tests: releases every store, as in a fresh process.
void rui_pad_binds_forget_for_test();

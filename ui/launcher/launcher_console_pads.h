// The gamepad-profile files of the SNES and N64 consoles, run by the pad-profile engine with a
// spec of their own: the same operations as the PS1's forwarders. The SNES side also maps the
// older source names some files still carry and the Controls page's rows to its inputs.
#pragma once

#include "launcher/launcher_pad_binds.h"

#include <cstddef>

extern const RuiPadSpec kSnesPadSpec;
extern const RuiPadSpec kN64PadSpec;

void rui_snes_pad_binds_init(const char* path);
void rui_snes_pad_binds_label(const char* path, const char* guid, int input, char* buffer,
                              size_t size);
void rui_snes_pad_binds_set(const char* path, const char* guid, int input, int kind, int which,
                            int direction);
void rui_snes_pad_binds_reset(const char* path, const char* guid);
void rui_snes_pad_binds_remember(const char* path, const char* guid, const char* device_name,
                                 int deadzone);
void rui_snes_pad_binds_save_profile(const char* path, const char* guid, const char* name,
                                     int name_custom, int deadzone);
void rui_snes_pad_binds_rename(const char* path, const char* guid, const char* name);
void rui_snes_pad_binds_delete(const char* path, const char* guid);
int rui_snes_pad_binds_known_count(const char* path);
int rui_snes_pad_binds_known_at(const char* path, int n, char* guid_buffer, size_t guid_size,
                                char* label_buffer, size_t label_size);
void rui_snes_pad_binds_name(const char* path, const char* guid, char* buffer, size_t size);
int rui_snes_pad_binds_name_is_custom(const char* path, const char* guid);
int rui_snes_pad_binds_deadzone(const char* path, const char* guid);
// The gamepad name of an older source name ("dpadup", "l1", "rb" ...), lower-cased; null for a
// token of 24 characters or more or one that has no such name.
const char* rui_snes_pad_binds_legacy_token(const char* token);
// The pad-profile input of a row of the SNES controller page (0..11); -1 for any other row.
int rui_snes_pad_binds_index_from_ui(int row);

void rui_n64_pad_binds_init(const char* path);
void rui_n64_pad_binds_source(const char* path, const char* guid, int input, char* buffer,
                              size_t size);
void rui_n64_pad_binds_set(const char* path, const char* guid, int input, int kind, int which,
                           int direction);
void rui_n64_pad_binds_reset(const char* path, const char* guid);
void rui_n64_pad_binds_remember(const char* path, const char* guid, const char* device_name,
                                int deadzone);
void rui_n64_pad_binds_save_profile(const char* path, const char* guid, const char* name,
                                    int name_custom, int deadzone);
void rui_n64_pad_binds_rename(const char* path, const char* guid, const char* name);
void rui_n64_pad_binds_delete(const char* path, const char* guid);
int rui_n64_pad_binds_known_count(const char* path);
int rui_n64_pad_binds_known_at(const char* path, int n, char* guid_buffer, size_t guid_size,
                               char* label_buffer, size_t label_size);
void rui_n64_pad_binds_name(const char* path, const char* guid, char* buffer, size_t size);
int rui_n64_pad_binds_name_is_custom(const char* path, const char* guid);
int rui_n64_pad_binds_deadzone(const char* path, const char* guid);
// "input.ini" beside `path`.
void rui_n64_pad_binds_path(const char* path, char* out, size_t cap);

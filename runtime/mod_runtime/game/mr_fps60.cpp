// marrowline.fps60: holds the game's frame pacing flag unlocked (or, with "unlock" = "false", at
// the stock rate) every VBlank while the game runs.
#include "mr_registrars.h"

namespace {

constexpr uint32_t kPacingWord = 0x800A0F9C;
constexpr int kOptionBytes = 8;

int32_t s_unlock = 1;

void read_unlock() {
    s_unlock = 1;
    if (mr::option("unlock", kOptionBytes) == "false") s_unlock = 0;
}

void mr_activate() {
    read_unlock();
}

int mr_option_changed(const char*, const char*) {
    read_unlock();
    return 1;
}

void mr_vblank() {
    if (!mr::in_game()) return;
    const uint32_t pacing = psx_mod_read_word(kPacingWord);
    if (s_unlock == 1 && pacing == 1) psx_mod_write_word(kPacingWord, 0);
    if (s_unlock == 0 && pacing == 0) psx_mod_write_word(kPacingWord, 1);
}

} // namespace

void mr_register_fps60_plugin() {
    psx_mod_register_activation_plugin("marrowline.fps60", mr_activate);
    psx_mod_register_option_changed_plugin("marrowline.fps60", mr_option_changed);
    psx_mod_register_vblank_plugin("marrowline.fps60", mr_vblank);
}

static const bool kRegistered = (mr_register_fps60_plugin(), true);

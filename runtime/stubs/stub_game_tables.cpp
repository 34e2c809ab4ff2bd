// Inert compiled game text: no address belongs to it.
#include "psx/core/psx_game_tables.h"
#include "psx_guest_calls.h"

int psx_game_address_in_text(uint32_t) {
    return 0;
}
int psx_game_text_native_ok(uint32_t) {
    return 0;
}

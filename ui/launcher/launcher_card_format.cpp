/*
 * Reduces the card writer's result to 0 for success and -1 for anything else.
 */
#include "launcher/launcher_card_format.h"

#include "psx/sio/memcard_file.h"

int recompui_memcard_format_file(const char* path) {
    return memcard_create_formatted_file(path) == 0 ? 0 : -1;
}

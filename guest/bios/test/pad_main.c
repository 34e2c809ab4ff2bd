/* PAD_init2 and its button word: waits for each VBlank by clearing the word and polling it until
   the pad handler stores PAD_dr's value there, and prints a "PAD:" line with its own VBlank count
   whenever the value changes. */
#include "kcalls.h"

volatile unsigned buttons;
volatile unsigned untouched = 0x12345678u;

void calls_main(void) {
    unsigned refused = k_pad_init2(0x20000002u, &untouched, 0, 0);
    unsigned ok = k_pad_init2(0x20000000u, &buttons, 0, 0);
    unsigned last = 0;
    for (unsigned vblanks = 1;; ++vblanks) {
        buttons = 0;
        while (buttons == 0) {
        }
        if (vblanks == 1)
            k_printf("PAD: init refused %u ok %u untouched %08X\n", refused, ok, untouched);
        if (buttons != last) {
            last = buttons;
            k_printf("PAD: vblank %u buttons %08X\n", vblanks, last);
        }
    }
}

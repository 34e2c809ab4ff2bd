/* Exercises the BIOS calls a program makes: strings, printf, events, threads and files. Every
   result is printed to the TTY as a "CALLS:" line for the test to compare. */
#include "kcalls.h"

volatile int shared;

void thread_b(void) {
    shared = 42;
    k_change_thread(0xFF000000u);
    for (;;) {
    }
}

void calls_main(void) {
    k_printf("CALLS: strlen %d strcmp %d pad [%5d] [%-4x] [%08X] %s %c\n", k_strlen("hello"),
             k_strcmp("abc", "abd") < 0, -42, 0xAB, 0xBEEF, "str", 'z');

    unsigned ev = k_open_event(0xF4000001u, 2, 0x2000, 0);
    k_enable_event(ev);
    int before = k_test_event(ev);
    k_deliver_event(0xF4000001u, 2);
    int after = k_test_event(ev);
    int again = k_test_event(ev);
    k_close_event(ev);
    k_printf("CALLS: event %x before %d after %d again %d\n", ev, before, after, again);

    /* A handle outside the table (index 0xFFFF) must not reach the word it would name. */
    volatile unsigned* beyond = (volatile unsigned*)(0x80004000u + 0xFFFFu * 28 + 4);
    *beyond = 0x12345678u;
    int closed = k_close_event(0xF100FFFFu);
    int enabled = k_enable_event(0xF100FFFFu);
    k_printf("CALLS: outside close %d enable %d test %d word %x\n", closed, enabled,
             k_test_event(0xF100FFFFu), *beyond);

    unsigned t = k_open_thread((unsigned)thread_b, 0x801F0000u, 0);
    int switched = k_change_thread(t);
    k_printf("CALLS: thread %x switched %d shared %d bad %d\n", t, switched, shared,
             k_change_thread(0xFF00000Fu));
    k_close_thread(t);

    unsigned char buf[16];
    int fd = k_open("cdrom:\\DATA.BIN;1", 1);
    k_seek(fd, 2040, 0);
    int n = k_read(fd, buf, sizeof buf);
    k_close(fd);
    k_printf("CALLS: file %d read %d first %02x last %02x missing %d\n", fd, n, buf[0], buf[15],
             k_open("cdrom:\\NOPE.BIN;1", 1));
    k_printf("CALLS: done\n");
}

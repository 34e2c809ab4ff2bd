/* String, memory and console helpers of the A0 table. No division instructions anywhere in the
   BIOS: the compiler guards them with a BREAK, which is a fatal host trap in ROM code, so
   quotients come from bios_udiv. */
#include <stdarg.h>

#include "bios_kernel.h"

void* memcpy(void* dst, const void* src, unsigned n) {
    unsigned char* d = dst;
    const unsigned char* s = src;
    while (n--)
        *d++ = *s++;
    return dst;
}

void* memset(void* dst, int c, unsigned n) {
    unsigned char* d = dst;
    while (n--)
        *d++ = (unsigned char)c;
    return dst;
}

void* memmove(void* dst, const void* src, unsigned n) {
    unsigned char* d = dst;
    const unsigned char* s = src;
    if (d <= s || d >= s + n) return memcpy(dst, src, n);
    while (n--)
        d[n] = s[n];
    return dst;
}

int memcmp(const void* a, const void* b, unsigned n) {
    const unsigned char* x = a;
    const unsigned char* y = b;
    for (; n; --n, ++x, ++y)
        if (*x != *y) return *x - *y;
    return 0;
}

/* n / d by shift and subtract (d nonzero); the remainder goes to rem when given. */
unsigned bios_udiv(unsigned n, unsigned d, unsigned* rem) {
    unsigned q = 0, r = 0;
    for (int bit = 31; bit >= 0; --bit) {
        r = (r << 1) | ((n >> bit) & 1);
        if (r >= d) {
            r -= d;
            q |= 1u << bit;
        }
    }
    if (rem) *rem = r;
    return q;
}

/* A0 0x28. */
void bios_bzero(void* dst, unsigned n) {
    memset(dst, 0, n);
}

unsigned strlen(const char* s) {
    unsigned n = 0;
    if (!s) return 0;
    while (s[n])
        ++n;
    return n;
}

int strcmp(const char* a, const char* b) {
    while (*a && *a == *b)
        ++a, ++b;
    return (unsigned char)*a - (unsigned char)*b;
}

int strncmp(const char* a, const char* b, unsigned n) {
    for (; n; --n, ++a, ++b) {
        if (*a != *b) return (unsigned char)*a - (unsigned char)*b;
        if (!*a) break;
    }
    return 0;
}

char* strcpy(char* dst, const char* src) {
    char* d = dst;
    while ((*d++ = *src++)) {
    }
    return dst;
}

char* strcat(char* dst, const char* src) {
    strcpy(dst + strlen(dst), src);
    return dst;
}

char* strchr(const char* s, int c) {
    for (; *s; ++s)
        if (*s == (char)c) return (char*)s;
    return c == 0 ? (char*)s : 0;
}

int toupper(int c) {
    return c >= 'a' && c <= 'z' ? c - 32 : c;
}

int tolower(int c) {
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

int abs(int v) {
    return v < 0 ? -v : v;
}

/* A0 0x2F and 0x30: the classic linear congruential generator, 15 bits out. */
int bios_rand(void) {
    KV->rand_seed = KV->rand_seed * 1103515245u + 12345u;
    return (KV->rand_seed >> 16) & 0x7FFF;
}

void bios_srand(unsigned seed) {
    KV->rand_seed = seed;
}

#define TAB_STOP 8u

static void tty_raw(unsigned char c) {
    W8(TTY_PORT) = c;
}

/* A0 3Ch / B0 3Dh: a tab becomes spaces up to the next multiple of eight columns and a line feed
   CR LF, as a terminal on the port expects. */
int bios_putchar(int c) {
    unsigned char ch = (unsigned char)c;
    if (ch == '\t') {
        do {
            tty_raw(' ');
            ++KV->tty_column;
        } while (KV->tty_column & (TAB_STOP - 1));
        return c;
    }
    if (ch == '\n') tty_raw('\r');
    tty_raw(ch);
    if (ch == '\n' || ch == '\r')
        KV->tty_column = 0;
    else if (ch == '\b')
        KV->tty_column -= KV->tty_column != 0;
    else
        ++KV->tty_column;
    return c;
}

static void put_text(const char* s) {
    while (*s)
        bios_putchar(*s++);
}

/* A0 3Eh / B0 3Fh: the string and a line feed; a null pointer prints "<NULL>" alone. */
int bios_puts(const char* s) {
    if (!s) {
        put_text("<NULL>");
        return 0;
    }
    put_text(s);
    bios_putchar('\n');
    return 0;
}

/* printf's flags. */
#define PF_LEFT 0x01u
#define PF_PLUS 0x02u
#define PF_SPACE 0x04u
#define PF_ALT 0x08u
#define PF_ZERO 0x10u
#define PF_SHORT 0x20u
#define NO_PRECISION (-1)
#define DIGITS_MAX 11 /* 32 bits in octal */

struct pf_spec {
    unsigned flags;
    int width;
    int precision;
};

static int put_repeat(char c, int n) {
    for (int i = 0; i < n; ++i)
        bios_putchar(c);
    return n > 0 ? n : 0;
}

/* The digits of v in base 8, 10 or 16, most significant first; none for 0. */
static int unsigned_digits(char* buf, unsigned v, unsigned base, int upper) {
    char tmp[DIGITS_MAX];
    int n = 0;
    while (v) {
        unsigned d;
        if (base == 10) {
            v = bios_udiv(v, 10, &d);
        } else {
            d = v & (base - 1);
            v >>= base == 8 ? 3 : 4;
        }
        tmp[n++] = (char)(d < 10 ? '0' + d : (upper ? 'A' : 'a') + d - 10);
    }
    for (int i = 0; i < n; ++i)
        buf[i] = tmp[n - 1 - i];
    return n;
}

/* One integer conversion as C lays it out: sign or "0x" prefix, zeros up to the precision (at
   least one digit unless the precision is 0), then padding to the width with spaces, or with
   zeros after the prefix for the 0 flag without a precision. */
static int put_integer(const struct pf_spec* sp, unsigned magnitude, const char* prefix,
                       unsigned base, int upper) {
    char digits[DIGITS_MAX];
    int n = unsigned_digits(digits, magnitude, base, upper);
    int precision = sp->precision == NO_PRECISION ? 1 : sp->precision;
    int zeros = precision > n ? precision - n : 0;
    if ((sp->flags & PF_ALT) && base == 8 && zeros == 0) zeros = 1; /* a leading 0 */
    int body = (int)strlen(prefix) + zeros + n;
    int fill = sp->width - body;
    int zero_fill =
        (sp->flags & PF_ZERO) && !(sp->flags & PF_LEFT) && sp->precision == NO_PRECISION;
    int out = 0;
    if (!(sp->flags & PF_LEFT) && !zero_fill) out += put_repeat(' ', fill);
    put_text(prefix);
    if (zero_fill) out += put_repeat('0', fill);
    put_repeat('0', zeros);
    for (int i = 0; i < n; ++i)
        bios_putchar(digits[i]);
    if (sp->flags & PF_LEFT) out += put_repeat(' ', fill);
    return out + body;
}

static int put_padded(const struct pf_spec* sp, const char* text, int len) {
    int fill = sp->width - len;
    int out = 0;
    if (!(sp->flags & PF_LEFT)) out += put_repeat(' ', fill);
    for (int i = 0; i < len; ++i)
        bios_putchar(text[i]);
    if (sp->flags & PF_LEFT) out += put_repeat(' ', fill);
    return out + len;
}

/* The flag a format character names, 0 for none. */
static unsigned printf_flag(char c) {
    return c == '-'   ? PF_LEFT
           : c == '+' ? PF_PLUS
           : c == ' ' ? PF_SPACE
           : c == '#' ? PF_ALT
           : c == '0' ? PF_ZERO
                      : 0;
}

/* A number from the format (at most the digits that follow). */
static int format_number(const char** fmt) {
    int v = 0;
    while (**fmt >= '0' && **fmt <= '9')
        v = v * 10 + (*(*fmt)++ - '0');
    return v;
}

/* A0 3Fh: %d %i %D, %u %U, %o %O, %x %X %p (%p as %x, without "0x"), %c, %s, %n and %%; the flags
   - + space # 0, a width and a precision (digits or *), in any order, and h (16 bits: signed values
   and, as on the console, unsigned ones sign-extended from bit 15; %hn stores a halfword), l and L
   (no effect). Returns the number of characters written, which %n stores. */
int bios_printf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int out = 0;
    for (; *fmt; ++fmt) {
        if (*fmt != '%') {
            bios_putchar(*fmt);
            ++out;
            continue;
        }
        ++fmt;
        struct pf_spec sp = {0, 0, NO_PRECISION};
        /* The prefixes, in any order, up to the conversion: a flag may follow the width or the
           precision ("%4-d" is left-justified). A width starts with 1-9: a 0 before it is the
           flag. */
        for (;;) {
            char p = *fmt;
            unsigned f = printf_flag(p);
            if (f) {
                sp.flags |= f;
                ++fmt;
            } else if (p >= '1' && p <= '9') {
                sp.width = format_number(&fmt);
            } else if (p == '*') {
                ++fmt;
                sp.width = va_arg(ap, int);
                if (sp.width < 0) {
                    sp.flags |= PF_LEFT;
                    sp.width = -sp.width;
                }
            } else if (p == '.') {
                if (*++fmt == '*') {
                    ++fmt;
                    sp.precision = va_arg(ap, int);
                    if (sp.precision < 0) sp.precision = NO_PRECISION;
                } else {
                    sp.precision = format_number(&fmt);
                }
            } else if (p == 'h' || p == 'l' || p == 'L') {
                if (p == 'h') sp.flags |= PF_SHORT;
                ++fmt;
            } else {
                break;
            }
        }
        char c = *fmt;
        if (c == '\0') break;
        if (c == 'c') {
            char ch = (char)va_arg(ap, int);
            out += put_padded(&sp, &ch, 1);
        } else if (c == 's') {
            const char* text = va_arg(ap, const char*);
            if (!text) text = "<NULL>";
            int len = (int)strlen(text);
            if (sp.precision != NO_PRECISION && sp.precision < len) len = sp.precision;
            out += put_padded(&sp, text, len);
        } else if (c == 'n') {
            void* at = va_arg(ap, void*);
            if (sp.flags & PF_SHORT)
                *(short*)at = (short)out;
            else
                *(int*)at = out;
        } else if (c == 'd' || c == 'i' || c == 'D' || c == 'u' || c == 'U' || c == 'o' ||
                   c == 'O' || c == 'x' || c == 'X' || c == 'p') {
            unsigned v = va_arg(ap, unsigned);
            if (sp.flags & PF_SHORT) v = (unsigned)(int)(short)v;
            const char* prefix = "";
            if (c == 'd' || c == 'i' || c == 'D') {
                int negative = (int)v < 0;
                if (negative) v = 0u - v;
                prefix = negative ? "-" : sp.flags & PF_PLUS ? "+" : sp.flags & PF_SPACE ? " " : "";
                out += put_integer(&sp, v, prefix, 10, 0);
            } else if (c == 'u' || c == 'U') {
                out += put_integer(&sp, v, prefix, 10, 0);
            } else if (c == 'o' || c == 'O') {
                out += put_integer(&sp, v, prefix, 8, 0);
            } else {
                if ((sp.flags & PF_ALT) && v != 0) prefix = c == 'X' ? "0X" : "0x";
                out += put_integer(&sp, v, prefix, 16, c == 'X');
            }
        } else {
            bios_putchar(c); /* %% and unknown conversions print the character */
            ++out;
        }
    }
    va_end(ap);
    return out;
}

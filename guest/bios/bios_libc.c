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

int bios_putchar(int c) {
    W8(TTY_PORT) = (unsigned char)c;
    return c;
}

int bios_puts(const char* s) {
    if (!s) s = "<NULL>";
    while (*s)
        bios_putchar(*s++);
    bios_putchar('\n');
    return 0;
}

/* Digits of v in base 10 or 16, most significant first, into buf; returns the count. */
static int format_unsigned(char* buf, unsigned v, int hex, int upper) {
    char tmp[12];
    int n = 0;
    do {
        unsigned d;
        if (hex) {
            d = v & 15;
            v >>= 4;
        } else {
            v = bios_udiv(v, 10, &d);
        }
        tmp[n++] = (char)(d < 10 ? '0' + d : (upper ? 'A' : 'a') + d - 10);
    } while (v);
    for (int i = 0; i < n; ++i)
        buf[i] = tmp[n - 1 - i];
    return n;
}

static void pad(int count, char c) {
    while (count-- > 0)
        bios_putchar(c);
}

/* A0 0x3F: %d %i %u %x %X %p %c %s %% with flags '-' and '0', a width and an ignored 'l'. */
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
        int left = 0, zero = 0, width = 0;
        for (;; ++fmt) {
            if (*fmt == '-')
                left = 1;
            else if (*fmt == '0')
                zero = 1;
            else
                break;
        }
        while (*fmt >= '0' && *fmt <= '9')
            width = width * 10 + (*fmt++ - '0');
        while (*fmt == 'l' || *fmt == 'h')
            ++fmt;
        char buf[16];
        const char* text = buf;
        int len = 0, negative = 0;
        switch (*fmt) {
        case 'd':
        case 'i': {
            int v = va_arg(ap, int);
            negative = v < 0;
            len = format_unsigned(buf, negative ? 0u - (unsigned)v : (unsigned)v, 0, 0);
            break;
        }
        case 'u':
            len = format_unsigned(buf, va_arg(ap, unsigned), 0, 0);
            break;
        case 'x':
        case 'p':
            len = format_unsigned(buf, va_arg(ap, unsigned), 1, 0);
            break;
        case 'X':
            len = format_unsigned(buf, va_arg(ap, unsigned), 1, 1);
            break;
        case 'c':
            buf[0] = (char)va_arg(ap, int);
            len = 1;
            break;
        case 's':
            text = va_arg(ap, const char*);
            if (!text) text = "<NULL>";
            len = (int)strlen(text);
            break;
        case '\0':
            --fmt;
            continue;
        default:
            buf[0] = *fmt;
            len = 1;
            break;
        }
        int fill = width - len - negative;
        if (!left && !zero) pad(fill, ' ');
        if (negative) bios_putchar('-');
        if (!left && zero) pad(fill, '0');
        for (int i = 0; i < len; ++i)
            bios_putchar(text[i]);
        if (left) pad(fill, ' ');
        out += len + negative + (fill > 0 ? fill : 0);
    }
    va_end(ap);
    return out;
}

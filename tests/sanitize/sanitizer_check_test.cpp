// Runs only in the sanitizer build: a read one byte past a heap buffer must be reported.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>

namespace {

// The size comes through a volatile so the compiler cannot see the read is out of bounds.
volatile std::size_t g_buffer_size = 16;

char read_one_past_the_end() {
    const std::size_t size = g_buffer_size;
    const auto buffer = std::make_unique<char[]>(size);
    const volatile char* bytes = buffer.get();
    return bytes[size];
}

TEST(SanitizerCheck, AReadOnePastAHeapBufferIsReported) {
    EXPECT_DEATH(read_one_past_the_end(), "heap-buffer-overflow");
}

} // namespace

// Calling the netplay back end's table from the lobby screens: each slot under its function type,
// a missing slot answering 0 or the empty text, records zero-filled before each call and sealed
// after it, and texts copied no further than the bound the caller gives.
#pragma once

#include "launcher/launcher_netplay_callbacks.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace rui {

class NpTable {
  public:
    explicit NpTable(const RecompLauncherCNetplayCallbacks* table) : t_(table) {}

    const RecompLauncherCNetplayCallbacks* operator->() const { return t_; }
    explicit operator bool() const { return t_ != nullptr; }

    // A getter's answer; `fallback` without the slot.
    int32_t ask(LauncherNetplaySlot slot, int32_t fallback = 0) const {
        if (!slot) return fallback;
        return reinterpret_cast<int32_t (*)(void*)>(slot)(data());
    }
    int32_t ask(LauncherNetplaySlot slot, int32_t argument, int32_t fallback) const {
        if (!slot) return fallback;
        return reinterpret_cast<int32_t (*)(void*, int32_t)>(slot)(data(), argument);
    }
    int32_t ask(LauncherNetplaySlot slot, int32_t a, int32_t b, int32_t fallback) const {
        if (!slot) return fallback;
        return reinterpret_cast<int32_t (*)(void*, int32_t, int32_t)>(slot)(data(), a, b);
    }
    int32_t ask_text(LauncherNetplaySlot slot, const char* text, int32_t fallback) const {
        if (!slot) return fallback;
        return reinterpret_cast<int32_t (*)(void*, const char*)>(slot)(data(), text);
    }
    void tell(LauncherNetplaySlot slot) const {
        if (slot) reinterpret_cast<void (*)(void*)>(slot)(data());
    }
    void tell(LauncherNetplaySlot slot, int32_t value) const {
        if (slot) reinterpret_cast<void (*)(void*, int32_t)>(slot)(data(), value);
    }
    void tell(LauncherNetplaySlot slot, int32_t a, int32_t b) const {
        if (slot) reinterpret_cast<void (*)(void*, int32_t, int32_t)>(slot)(data(), a, b);
    }
    void tell_text(LauncherNetplaySlot slot, const char* text) const {
        if (slot) reinterpret_cast<void (*)(void*, const char*)>(slot)(data(), text);
    }
    // A text getter's answer, at most `max_chars` of it.
    std::string text(LauncherNetplaySlot slot, size_t max_chars) const {
        return bounded(slot ? reinterpret_cast<const char* (*)(void*)>(slot)(data()) : nullptr,
                       max_chars);
    }
    std::string text(const char* (*fn)(void*), size_t max_chars) const {
        return bounded(fn ? fn(data()) : nullptr, max_chars);
    }
    // A getter that writes a text into a buffer of `size` bytes; the empty text unless it answers
    // non-zero with a non-empty text.
    std::string filled_text(LauncherNetplaySlot slot, size_t size) const {
        if (!slot) return {};
        std::string buffer(size, '\0');
        const auto fn = reinterpret_cast<int32_t (*)(void*, char*, int32_t)>(slot);
        if (!fn(data(), buffer.data(), static_cast<int32_t>(size))) return {};
        return bounded(buffer.c_str(), size - 1);
    }
    // An indexed record getter: `out` is zero-filled first; false without the slot or when the
    // back end did not write it.
    template <typename Record>
    bool get(LauncherNetplaySlot slot, int32_t index, Record* out) const {
        *out = Record{};
        if (!slot) return false;
        const auto fn = reinterpret_cast<int32_t (*)(void*, int32_t, Record*)>(slot);
        return fn(data(), index, out) != 0;
    }
    template <typename Record> bool get(LauncherNetplaySlot slot, Record* out) const {
        *out = Record{};
        if (!slot) return false;
        return reinterpret_cast<int32_t (*)(void*, Record*)>(slot)(data(), out) != 0;
    }

    static std::string bounded(const char* text, size_t max_chars) {
        return text ? std::string(text, strnlen(text, max_chars)) : std::string();
    }

  private:
    void* data() const { return t_->back_end_data; }
    const RecompLauncherCNetplayCallbacks* t_;
};

// A record text field as a string, read no further than its field.
template <size_t N> std::string field_text(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// Copies `text` into a fixed field, cut to fit.
template <size_t N> void copy_field(char (&field)[N], const std::string& text) {
    const size_t n = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

} // namespace rui

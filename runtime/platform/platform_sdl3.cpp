/*
 * Translates SDL3-shaped calls into SDL2 ones, turning status codes into bools and display indices
 * into ids that start at 1. The largest part is audio: an opened stream owns a paused SDL2 device
 * and a byte ring. Puts append to the ring, and once the device is resumed its audio thread drains
 * it through pull, which asks the get-callback for a shortfall and pads with silence. Program
 * threads and the audio thread share the ring, so the device lock guards it. The define must
 * precede the include, or the SDL3 macros would replace the SDL2 names called below.
 */
#define FENWARP_SDL3_IMPLEMENTATION
#include "platform/platform_sdl3.h"

#include <algorithm>
#include <cstring>
#include <vector>

// The unread bytes start at head and run for fill bytes, wrapping at ring.size(); the write
// position is derived from these two, never stored. The other fields are set while opening and
// stay fixed.
struct FenwarpSdl3AudioStream {
    SDL_AudioDeviceID device = 0;
    SDL_AudioStreamCallback get_callback = nullptr;
    void* userdata = nullptr;
    // Taken from the format SDL2 opened, since silence is not zero everywhere: unsigned 8-bit
    // samples rest at 0x80.
    Uint8 silence = 0;
    // Circular byte ring; grows to the next power of two when a put does not fit.
    std::vector<Uint8> ring;
    size_t head = 0; // first unread byte
    size_t fill = 0; // unread bytes
};

namespace {

// The device buffer size SDL3 picks for a rate when the program gives no hint.
Uint16 default_sample_frames(int freq) {
    // Doubling the buffer with the rate keeps the delay similar: 1024 frames at 48000 Hz last
    // about 21 ms, as do 2048 at 96000 Hz.
    if (freq <= 22050) return 512;
    if (freq <= 48000) return 1024;
    if (freq <= 96000) return 2048;
    return 4096;
}

// Callers hold the device lock.
void ring_append(FenwarpSdl3AudioStream& s, const Uint8* data, size_t bytes) {
    // Also keeps an empty put on a new stream away from the modulo below, where ring.size() would
    // still be 0.
    if (bytes == 0) return;
    if (s.fill + bytes > s.ring.size()) {
        // Capacity starts at 4096 or the present size and doubles until all fits: a 4096-byte ring
        // holding 3000 bytes that gets 6000 more needs 9000, so it grows to 16384.
        size_t capacity = std::max<size_t>(s.ring.size(), 4096);
        while (capacity < s.fill + bytes)
            capacity *= 2;
        std::vector<Uint8> grown(capacity);
        // Unwraps the unread bytes to the front of the new ring in playing order, which is why
        // head becomes 0. On a new stream fill is 0, so the modulo by an empty ring's size is
        // never reached.
        for (size_t i = 0; i < s.fill; ++i)
            grown[i] = s.ring[(s.head + i) % s.ring.size()];
        s.ring.swap(grown);
        s.head = 0;
    }
    // First free byte. In a 4096-byte ring with head 4000 and fill 50 it is 4050; a put of 100
    // bytes then copies 46 up to the end and 54 from offset 0.
    size_t tail = (s.head + s.fill) % s.ring.size();
    size_t left = bytes;
    while (left > 0) {
        const size_t run = std::min(left, s.ring.size() - tail);
        std::memcpy(s.ring.data() + tail, data, run);
        data += run;
        left -= run;
        tail = (tail + run) % s.ring.size();
    }
    s.fill += bytes;
}

// Moves out the oldest bytes, in two runs when they wrap, and returns how many there were, which
// may be fewer than asked. An empty ring gives 0 without entering the loop, so its size may be 0.
// Callers hold the device lock here too.
size_t ring_take(FenwarpSdl3AudioStream& s, Uint8* out, size_t bytes) {
    const size_t taken = std::min(bytes, s.fill);
    size_t left = taken;
    while (left > 0) {
        const size_t run = std::min(left, s.ring.size() - s.head);
        std::memcpy(out, s.ring.data() + s.head, run);
        out += run;
        left -= run;
        s.head = (s.head + run) % s.ring.size();
    }
    s.fill -= taken;
    return taken;
}

// SDL2's pull callback, on its audio thread with the device lock held.
void SDLCALL pull(void* userdata, Uint8* out, int len) {
    auto* s = static_cast<FenwarpSdl3AudioStream*>(userdata);
    const size_t wanted = static_cast<size_t>(len);
    // The callback is asked only for what is missing: with 8192 bytes wanted and 3000 queued it
    // gets 5192 and 8192. It may put more, less or nothing; ring_take reads fill afresh
    // afterwards.
    if (s->get_callback != nullptr && s->fill < wanted)
        s->get_callback(s->userdata, s, static_cast<int>(wanted - s->fill), len);
    const size_t got = ring_take(*s, out, wanted);
    // SDL2 expects the callback to fill the whole buffer, so after an underrun the remainder must
    // be written too, or stale bytes would be heard.
    std::memset(out + got, s->silence, wanted - got);
}

// Returns false so that the bool calls can return it directly; calls with another failure value
// ignore the result.
bool invalid_stream() {
    SDL_SetError("Parameter 'stream' is invalid");
    return false;
}

} // namespace

bool fenwarp_sdl3_init(SDL_InitFlags flags) {
    // SDL2 reads this hint when its event handling starts, so setting it after the init call would
    // be too late.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return SDL_Init(flags) == 0;
}

// Sets the hint again because either init call may be the first one the program makes.
bool fenwarp_sdl3_init_subsystem(SDL_InitFlags flags) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return SDL_InitSubSystem(flags) == 0;
}

// SDL2 takes the bit depth as a separate argument; deriving it from the format (32 for ARGB8888)
// keeps the two in agreement. The pixels are not copied, so they must outlive the surface.
SDL_Surface* SDL_CreateSurfaceFrom(int width, int height, Uint32 format, void* pixels, int pitch) {
    return SDL_CreateRGBSurfaceWithFormatFrom(
        pixels, width, height, static_cast<int>(SDL_BITSPERPIXEL(format)), pitch, format);
}

void SDL_DestroySurface(SDL_Surface* surface) {
    SDL_FreeSurface(surface);
}

// The 64-bit counter does not wrap after about 49 days as a 32-bit one would.
Uint64 fenwarp_sdl3_get_ticks() {
    return SDL_GetTicks64();
}

FenwarpSdl3AudioStream* SDL_OpenAudioDeviceStream(SDL_AudioDeviceID devid,
                                                  const FenwarpSdl3AudioSpec* wanted_format,
                                                  SDL_AudioStreamCallback callback,
                                                  void* userdata) {
    // The id is only checked, not passed on: the null device name below is what selects SDL2's
    // default output.
    if (devid != SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK) {
        SDL_SetError("Only the default playback device can be opened");
        return nullptr;
    }
    const FenwarpSdl3AudioSpec format =
        wanted_format != nullptr ? *wanted_format : FenwarpSdl3AudioSpec{SDL_AUDIO_F32, 2, 48000};
    // Checked before channels is narrowed to Uint8, where 257 would turn into 1.
    if (format.channels < 1 || format.channels > 8 || format.freq <= 0) {
        SDL_SetError("Invalid audio format");
        return nullptr;
    }
    // Callback and userdata are filled in before the device exists, because the device is given
    // this stream as pull's userdata.
    auto* stream = new FenwarpSdl3AudioStream;
    stream->get_callback = callback;
    stream->userdata = userdata;

    SDL_AudioSpec want{};
    want.freq = format.freq;
    want.format = format.format;
    want.channels = static_cast<Uint8>(format.channels);
    // Counted in sample frames, not bytes: 1024 frames of stereo float make pull's len 8192.
    want.samples = default_sample_frames(format.freq);
    want.callback = pull;
    want.userdata = stream;
    SDL_AudioSpec have{};
    // No changes allowed: SDL2 converts from exactly the stream's format to the hardware.
    stream->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    // No device means no audio thread can hold the stream, so it is freed at once; SDL2 has
    // already set the error.
    if (stream->device == 0) {
        delete stream;
        return nullptr;
    }
    // Can be stored after opening because the device starts paused and pull is not called until it
    // is resumed.
    stream->silence = have.silence;
    return stream;
}

SDL_AudioDeviceID SDL_GetAudioStreamDevice(FenwarpSdl3AudioStream* stream) {
    if (stream == nullptr) {
        invalid_stream();
        return 0;
    }
    return stream->device;
}

bool SDL_ResumeAudioStreamDevice(FenwarpSdl3AudioStream* stream) {
    if (stream == nullptr) return invalid_stream();
    // SDL2's call returns nothing, so true here means only that the stream was not null.
    SDL_PauseAudioDevice(stream->device, 0);
    return true;
}

// While paused, pull is not called: queued bytes stay in the ring, and further puts make it grow.
bool SDL_PauseAudioStreamDevice(FenwarpSdl3AudioStream* stream) {
    if (stream == nullptr) return invalid_stream();
    SDL_PauseAudioDevice(stream->device, 1);
    return true;
}

// The bytes are copied, so the caller may reuse buf on return. A null buf is accepted with length
// 0.
bool SDL_PutAudioStreamData(FenwarpSdl3AudioStream* stream, const void* buf, int len) {
    if (stream == nullptr) return invalid_stream();
    if (len < 0 || (buf == nullptr && len > 0)) {
        SDL_SetError("Parameter 'buf' is invalid");
        return false;
    }
    // SDL2's device lock is recursive, so a get-callback may put from inside the pull.
    SDL_LockAudioDevice(stream->device);
    ring_append(*stream, static_cast<const Uint8*>(buf), static_cast<size_t>(len));
    SDL_UnlockAudioDevice(stream->device);
    return true;
}

int SDL_GetAudioStreamData(FenwarpSdl3AudioStream* stream, void* buf, int len) {
    if (stream == nullptr) {
        invalid_stream();
        return -1;
    }
    if (len < 0 || (buf == nullptr && len > 0)) {
        SDL_SetError("Parameter 'buf' is invalid");
        return -1;
    }
    // Bytes taken here will not be played; the lock keeps pull from moving head during the copy.
    SDL_LockAudioDevice(stream->device);
    const size_t got = ring_take(*stream, static_cast<Uint8*>(buf), static_cast<size_t>(len));
    SDL_UnlockAudioDevice(stream->device);
    return static_cast<int>(got);
}

int SDL_GetAudioStreamQueued(FenwarpSdl3AudioStream* stream) {
    if (stream == nullptr) {
        invalid_stream();
        return -1;
    }
    SDL_LockAudioDevice(stream->device);
    const size_t fill = stream->fill;
    SDL_UnlockAudioDevice(stream->device);
    // Counts the ring alone, not what pull has already handed to the device. The clamp keeps a
    // huge count from turning negative as an int.
    return static_cast<int>(std::min<size_t>(fill, SDL_MAX_SINT32));
}

// Drops the unread bytes but keeps the ring's memory for later puts.
bool SDL_ClearAudioStream(FenwarpSdl3AudioStream* stream) {
    if (stream == nullptr) return invalid_stream();
    SDL_LockAudioDevice(stream->device);
    stream->head = 0;
    stream->fill = 0;
    SDL_UnlockAudioDevice(stream->device);
    return true;
}

// Holds pull off until the matching unlock, so several puts can reach the device as one. The lock
// is recursive, so the other stream calls still work in between.
bool SDL_LockAudioStream(FenwarpSdl3AudioStream* stream) {
    if (stream == nullptr) return invalid_stream();
    SDL_LockAudioDevice(stream->device);
    return true;
}

bool SDL_UnlockAudioStream(FenwarpSdl3AudioStream* stream) {
    if (stream == nullptr) return invalid_stream();
    SDL_UnlockAudioDevice(stream->device);
    return true;
}

// Must not be called from the get-callback, which runs on the very thread that closing waits for.
void SDL_DestroyAudioStream(FenwarpSdl3AudioStream* stream) {
    if (stream == nullptr) return;
    // Closing waits for the audio thread, so no pull can run on the freed stream.
    SDL_CloseAudioDevice(stream->device);
    delete stream;
}

SDL_Window* fenwarp_sdl3_create_window(const char* title, int w, int h, Uint32 flags) {
    return SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h, flags);
}

// Finds SDL2's driver index by exact, case-sensitive name. An unknown name fails instead of
// falling back; a null name leaves -1, which lets SDL2 choose.
SDL_Renderer* fenwarp_sdl3_create_renderer(SDL_Window* window, const char* name) {
    int index = -1;
    if (name != nullptr) {
        for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
            SDL_RendererInfo info;
            if (SDL_GetRenderDriverInfo(i, &info) == 0 && std::strcmp(info.name, name) == 0)
                index = i;
        }
        if (index < 0) {
            SDL_SetError("Couldn't find render driver named %s", name);
            return nullptr;
        }
    }
    return SDL_CreateRenderer(window, index, 0);
}

const char* SDL_GetRendererName(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    if (renderer == nullptr || SDL_GetRendererInfo(renderer, &info) != 0) return nullptr;
    // The record is local, but its name points to a string SDL holds, so it outlives this call.
    return info.name;
}

bool SDL_SetRenderVSync(SDL_Renderer* renderer, int vsync) {
    // SDL2 knows only off and on, so intervals such as 2 or -1 become 1.
    return SDL_RenderSetVSync(renderer, vsync != 0 ? 1 : 0) == 0;
}

bool SDL_SetRenderLogicalPresentation(SDL_Renderer* renderer, int w, int h,
                                      SDL_RendererLogicalPresentation mode) {
    // SDL2 turns logical scaling off when given a size of 0 by 0, so the caller's sizes are
    // dropped.
    if (mode == SDL_LOGICAL_PRESENTATION_DISABLED) w = h = 0;
    return SDL_RenderSetLogicalSize(renderer, w, h) == 0;
}

// SDL2 keeps no mode, so it is inferred from the size. The outputs are written even for a null
// renderer, and each pointer may be null.
bool SDL_GetRenderLogicalPresentation(SDL_Renderer* renderer, int* w, int* h,
                                      SDL_RendererLogicalPresentation* mode) {
    int lw = 0, lh = 0;
    if (renderer != nullptr) SDL_RenderGetLogicalSize(renderer, &lw, &lh);
    if (w != nullptr) *w = lw;
    if (h != nullptr) *h = lh;
    if (mode != nullptr)
        *mode = lw > 0 && lh > 0 ? SDL_LOGICAL_PRESENTATION_LETTERBOX
                                 : SDL_LOGICAL_PRESENTATION_DISABLED;
    return renderer != nullptr;
}

bool SDL_GetRenderOutputSize(SDL_Renderer* renderer, int* w, int* h) {
    return SDL_GetRendererOutputSize(renderer, w, h) == 0;
}

bool SDL_RenderTexture(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_FRect* src,
                       const SDL_FRect* dst) {
    // Position and size are rounded separately, halves away from zero: x 10.5 and w 3.4 give 11
    // and 3.
    auto to_rect = [](const SDL_FRect& f) {
        return SDL_Rect{static_cast<int>(SDL_lroundf(f.x)), static_cast<int>(SDL_lroundf(f.y)),
                        static_cast<int>(SDL_lroundf(f.w)), static_cast<int>(SDL_lroundf(f.h))};
    };
    SDL_Rect s{}, d{};
    if (src != nullptr) s = to_rect(*src);
    if (dst != nullptr) d = to_rect(*dst);
    // Null is passed on as null, meaning the whole texture or the whole target; a zeroed rectangle
    // would not mean that.
    return SDL_RenderCopy(renderer, texture, src ? &s : nullptr, dst ? &d : nullptr) == 0;
}

SDL_DisplayID SDL_GetDisplayForWindow(SDL_Window* window) {
    // A failure is negative and must be caught before the cast to an unsigned id.
    const int index = SDL_GetWindowDisplayIndex(window);
    return index < 0 ? 0 : static_cast<SDL_DisplayID>(index) + 1;
}

// SDL2's primary display has index 0, hence id 1.
SDL_DisplayID SDL_GetPrimaryDisplay() {
    return SDL_GetNumVideoDisplays() > 0 ? 1 : 0;
}

namespace {

// The pixel format is dropped; SDL_SetWindowFullscreenMode recovers one from the desktop mode
// through the stored id.
FenwarpSdl3DisplayMode to_sdl3_mode(SDL_DisplayID id, const SDL_DisplayMode& mode) {
    return FenwarpSdl3DisplayMode{id, mode.w, mode.h, static_cast<float>(mode.refresh_rate)};
}

} // namespace

const FenwarpSdl3DisplayMode* fenwarp_sdl3_get_current_display_mode(SDL_DisplayID id) {
    // One record serves all displays, so copy it before asking about another. A failed call leaves
    // it unchanged.
    static FenwarpSdl3DisplayMode current;
    SDL_DisplayMode mode;
    if (id == 0 || SDL_GetCurrentDisplayMode(static_cast<int>(id) - 1, &mode) != 0) return nullptr;
    current = to_sdl3_mode(id, mode);
    return &current;
}

const FenwarpSdl3DisplayMode* fenwarp_sdl3_get_desktop_display_mode(SDL_DisplayID id) {
    // Separate from the current mode's record, so both pointers can be held and compared.
    static FenwarpSdl3DisplayMode desktop;
    SDL_DisplayMode mode;
    if (id == 0 || SDL_GetDesktopDisplayMode(static_cast<int>(id) - 1, &mode) != 0) return nullptr;
    desktop = to_sdl3_mode(id, mode);
    return &desktop;
}

bool SDL_GetClosestFullscreenDisplayMode(SDL_DisplayID id, int w, int h, float refresh_rate, bool,
                                         FenwarpSdl3DisplayMode* closest) {
    // The format stays 0, which lets SDL2 use the desktop's.
    SDL_DisplayMode want{};
    want.w = w;
    want.h = h;
    // SDL2 rates are whole numbers; adding a half rounds instead of truncating, so 59.94 becomes
    // 60.
    want.refresh_rate = static_cast<int>(refresh_rate + 0.5f);
    SDL_DisplayMode found;
    if (id == 0 || closest == nullptr ||
        SDL_GetClosestDisplayMode(static_cast<int>(id) - 1, &want, &found) == nullptr)
        return false;
    *closest = to_sdl3_mode(id, found);
    return true;
}

bool fenwarp_sdl3_get_display_bounds(SDL_DisplayID id, SDL_Rect* rect) {
    // Id 0 stops here and never reaches SDL2 as index -1.
    return id != 0 && SDL_GetDisplayBounds(static_cast<int>(id) - 1, rect) == 0;
}

bool fenwarp_sdl3_get_display_usable_bounds(SDL_DisplayID id, SDL_Rect* rect) {
    return id != 0 && SDL_GetDisplayUsableBounds(static_cast<int>(id) - 1, rect) == 0;
}

bool SDL_SetWindowFullscreenMode(SDL_Window* window, const FenwarpSdl3DisplayMode* mode) {
    if (mode == nullptr) return SDL_SetWindowDisplayMode(window, nullptr) == 0;
    SDL_DisplayMode m{};
    // Starts from the desktop mode for its pixel format, which the SDL3 record lacks, then
    // overwrites size and rate. Id 0 becomes index -1, which SDL2 refuses, giving false.
    if (SDL_GetDesktopDisplayMode(static_cast<int>(mode->displayID) - 1, &m) != 0) return false;
    m.w = mode->w;
    m.h = mode->h;
    m.refresh_rate = static_cast<int>(mode->refresh_rate + 0.5f);
    return SDL_SetWindowDisplayMode(window, &m) == 0;
}

bool fenwarp_sdl3_set_window_fullscreen(SDL_Window* window, bool fullscreen) {
    return SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN : 0) == 0;
}

FenwarpSdl3DisplayMode** SDL_GetFullscreenDisplayModes(SDL_DisplayID id, int* count) {
    if (count != nullptr) *count = 0;
    // Id 0 shares the failure path with an SDL2 error and returns null; a display without modes
    // instead returns a list holding only the terminator.
    const int n = id == 0 ? -1 : SDL_GetNumDisplayModes(static_cast<int>(id) - 1);
    if (n < 0) return nullptr;
    // One block: the pointer array (null-terminated) followed by the records.
    const size_t bytes = (static_cast<size_t>(n) + 1) * sizeof(FenwarpSdl3DisplayMode*) +
                         static_cast<size_t>(n) * sizeof(FenwarpSdl3DisplayMode);
    auto** list = static_cast<FenwarpSdl3DisplayMode**>(SDL_malloc(bytes));
    if (list == nullptr) return nullptr;
    // The records start right after the n + 1 pointers. For 3 modes with 8-byte pointers that is
    // offset 32, followed by 48 bytes of records. SDL_free on the list therefore frees both.
    auto* records = reinterpret_cast<FenwarpSdl3DisplayMode*>(list + n + 1);
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        SDL_DisplayMode mode;
        // Unreadable modes are skipped and the rest stay packed, so the count returned can be
        // below n.
        if (SDL_GetDisplayMode(static_cast<int>(id) - 1, i, &mode) != 0) continue;
        records[kept] = to_sdl3_mode(id, mode);
        list[kept] = &records[kept];
        ++kept;
    }
    list[kept] = nullptr;
    if (count != nullptr) *count = kept;
    return list;
}

bool SDL_GetGamepadButton(SDL_Gamepad* gamepad, int button) {
    if (gamepad == nullptr || button < 0 || button >= SDL_CONTROLLER_BUTTON_MAX) return false;
    return SDL_GameControllerGetButton(gamepad, static_cast<SDL_GameControllerButton>(button)) != 0;
}

Sint16 SDL_GetGamepadAxis(SDL_Gamepad* gamepad, int axis) {
    if (gamepad == nullptr || axis < 0 || axis >= SDL_CONTROLLER_AXIS_MAX) return 0;
    return SDL_GameControllerGetAxis(gamepad, static_cast<SDL_GameControllerAxis>(axis));
}

bool SDL_RumbleGamepad(SDL_Gamepad* gamepad, Uint16 low_frequency, Uint16 high_frequency,
                       Uint32 duration_ms) {
    return SDL_GameControllerRumble(gamepad, low_frequency, high_frequency, duration_ms) == 0;
}

int SDL_GetGamepadButtonFromString(const char* name) {
    if (name == nullptr) return -1;
    static constexpr struct {
        const char* sdl3;
        const char* sdl2;
    } kFaceNames[] = {{"south", "a"}, {"east", "b"}, {"west", "x"}, {"north", "y"}};
    // Maps SDL3's positions to SDL2's letters, so "West" becomes "x". A replaced name matches no
    // later entry, and others such as "dpup" pass through unchanged.
    for (const auto& face : kFaceNames)
        if (SDL_strcasecmp(name, face.sdl3) == 0) name = face.sdl2;
    const SDL_GameControllerButton b = SDL_GameControllerGetButtonFromString(name);
    return b == SDL_CONTROLLER_BUTTON_INVALID ? -1 : static_cast<int>(b);
}

int SDL_GetGamepadAxisFromString(const char* name) {
    if (name == nullptr) return -1;
    const SDL_GameControllerAxis a = SDL_GameControllerGetAxisFromString(name);
    return a == SDL_CONTROLLER_AXIS_INVALID ? -1 : static_cast<int>(a);
}

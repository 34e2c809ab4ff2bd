// The SDL3 calls the program uses, given over SDL2 (2.26). The program is written against SDL3's
// names and behaviour; this header is the only SDL header it includes. Calls whose SDL3 form is
// the same as SDL2's (SDL_Quit, SDL_QuitSubSystem, SDL_WasInit, SDL_GetError, SDL_Delay,
// SDL_GetPerformanceCounter, SDL_GetPerformanceFrequency) come straight from SDL2.
//
// Where SDL3 reuses an SDL2 name with another meaning (SDL_Init returns true on success,
// SDL_GetTicks counts in 64 bits, SDL_AudioSpec and SDL_AudioStream are other records), the
// SDL3 name is a macro for a function or type of ours.
//
// Audio: an SDL3 audio stream bound to a device is an SDL2 audio device whose pull callback
// drains a byte ring of ours. SDL_PutAudioStreamData appends to the ring; the stream's
// get-callback, when given, is asked for the bytes the ring lacks. The device is opened with the
// stream's own format, so SDL2 converts to the hardware format. The stream's lock is the
// device's lock (SDL_LockAudioDevice), which SDL2 also holds while the pull callback runs.
#pragma once

#include "platform/platform_sdl_calls.h"

// ---- Initialisation ----

typedef Uint32 SDL_InitFlags;
#define SDL_INIT_GAMEPAD SDL_INIT_GAMECONTROLLER
// A window whose drawable has the display's own pixels.
#define SDL_WINDOW_HIGH_PIXEL_DENSITY SDL_WINDOW_ALLOW_HIGHDPI

// Both set SDL_HINT_NO_SIGNAL_HANDLERS first: SIGINT and SIGTERM stay the program's own, never
// quit events.
bool fenwarp_sdl3_init(SDL_InitFlags flags);
bool fenwarp_sdl3_init_subsystem(SDL_InitFlags flags);

// ---- Time ----

// Milliseconds since SDL was initialised, in 64 bits.
Uint64 fenwarp_sdl3_get_ticks();

// ---- Audio ----

#define SDL_AUDIO_UNKNOWN ((SDL_AudioFormat)0x0000u)
#define SDL_AUDIO_U8 ((SDL_AudioFormat)0x0008u)
#define SDL_AUDIO_S8 ((SDL_AudioFormat)0x8008u)
#define SDL_AUDIO_S16LE ((SDL_AudioFormat)0x8010u)
#define SDL_AUDIO_S16BE ((SDL_AudioFormat)0x9010u)
#define SDL_AUDIO_S32LE ((SDL_AudioFormat)0x8020u)
#define SDL_AUDIO_S32BE ((SDL_AudioFormat)0x9020u)
#define SDL_AUDIO_F32LE ((SDL_AudioFormat)0x8120u)
#define SDL_AUDIO_F32BE ((SDL_AudioFormat)0x9120u)
#if SDL_BYTEORDER == SDL_LIL_ENDIAN
#define SDL_AUDIO_S16 SDL_AUDIO_S16LE
#define SDL_AUDIO_S32 SDL_AUDIO_S32LE
#define SDL_AUDIO_F32 SDL_AUDIO_F32LE
#else
#define SDL_AUDIO_S16 SDL_AUDIO_S16BE
#define SDL_AUDIO_S32 SDL_AUDIO_S32BE
#define SDL_AUDIO_F32 SDL_AUDIO_F32BE
#endif

#define SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK ((SDL_AudioDeviceID)0xFFFFFFFFu)
#define SDL_AUDIO_DEVICE_DEFAULT_RECORDING ((SDL_AudioDeviceID)0xFFFFFFFEu)

struct FenwarpSdl3AudioSpec {
    SDL_AudioFormat format;
    int channels;
    int freq;
};

struct FenwarpSdl3AudioStream;

typedef void(SDLCALL* SDL_AudioStreamCallback)(void* userdata, FenwarpSdl3AudioStream* stream,
                                               int additional_amount, int total_amount);

// Opens the default playback device (the only one supported) paused, with a stream in the
// wanted format (48 kHz stereo float when null). Null on failure, with SDL_GetError() set.
FenwarpSdl3AudioStream* SDL_OpenAudioDeviceStream(SDL_AudioDeviceID devid,
                                                  const FenwarpSdl3AudioSpec* wanted_format,
                                                  SDL_AudioStreamCallback callback, void* userdata);
SDL_AudioDeviceID SDL_GetAudioStreamDevice(FenwarpSdl3AudioStream* stream);
bool SDL_ResumeAudioStreamDevice(FenwarpSdl3AudioStream* stream);
bool SDL_PauseAudioStreamDevice(FenwarpSdl3AudioStream* stream);
bool SDL_PutAudioStreamData(FenwarpSdl3AudioStream* stream, const void* buf, int len);
// Takes up to `len` queued bytes out of the stream (what the device has not pulled yet); the
// bytes taken, or -1 on failure.
int SDL_GetAudioStreamData(FenwarpSdl3AudioStream* stream, void* buf, int len);
// Bytes in the stream not yet played; -1 for a null stream.
int SDL_GetAudioStreamQueued(FenwarpSdl3AudioStream* stream);
bool SDL_ClearAudioStream(FenwarpSdl3AudioStream* stream);
bool SDL_LockAudioStream(FenwarpSdl3AudioStream* stream);
bool SDL_UnlockAudioStream(FenwarpSdl3AudioStream* stream);
// Closes the device and frees the stream.
void SDL_DestroyAudioStream(FenwarpSdl3AudioStream* stream);

// ---- Video: windows, displays and the 2D renderer ----

// SDL3 window creation: no position arguments (SDL2 centres it where undefined).
SDL_Window* fenwarp_sdl3_create_window(const char* title, int w, int h, Uint32 flags);
// SDL3 renderer creation by driver name (null: SDL's default choice).
SDL_Renderer* fenwarp_sdl3_create_renderer(SDL_Window* window, const char* name);
bool SDL_SetRenderVSync(SDL_Renderer* renderer, int vsync);
// The renderer's driver name ("opengl", "software", ...); null for a null renderer.
const char* SDL_GetRendererName(SDL_Renderer* renderer);

typedef enum SDL_RendererLogicalPresentation {
    SDL_LOGICAL_PRESENTATION_DISABLED = 0,
    SDL_LOGICAL_PRESENTATION_LETTERBOX = 2,
} SDL_RendererLogicalPresentation;

// SDL2 has letterboxing only; DISABLED clears the logical size.
bool SDL_SetRenderLogicalPresentation(SDL_Renderer* renderer, int w, int h,
                                      SDL_RendererLogicalPresentation mode);
// Zero sizes and DISABLED when no logical size is set.
bool SDL_GetRenderLogicalPresentation(SDL_Renderer* renderer, int* w, int* h,
                                      SDL_RendererLogicalPresentation* mode);
bool SDL_GetRenderOutputSize(SDL_Renderer* renderer, int* w, int* h);
// Float rectangles, drawn through SDL2's integer copy (rounded to the nearest pixel).
bool SDL_RenderTexture(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_FRect* src,
                       const SDL_FRect* dst);

#define SDL_SCALEMODE_NEAREST SDL_ScaleModeNearest
#define SDL_SCALEMODE_LINEAR SDL_ScaleModeLinear

// Displays. SDL3 display ids are never 0; here an id is SDL2's display index plus one, so 0
// still means failure.
typedef Uint32 SDL_DisplayID;
SDL_DisplayID SDL_GetDisplayForWindow(SDL_Window* window);
SDL_DisplayID SDL_GetPrimaryDisplay();

struct FenwarpSdl3DisplayMode {
    SDL_DisplayID displayID;
    int w;
    int h;
    float refresh_rate; // 0 when unknown (the dummy driver and Xvfb report 0)
};
// The display's current mode, valid until the next call; null on failure.
const FenwarpSdl3DisplayMode* fenwarp_sdl3_get_current_display_mode(SDL_DisplayID id);
// The display's fullscreen modes as a null-terminated array to free with SDL_free.
FenwarpSdl3DisplayMode** SDL_GetFullscreenDisplayModes(SDL_DisplayID id, int* count);
// The display's desktop mode, valid until the next call; null on failure.
const FenwarpSdl3DisplayMode* fenwarp_sdl3_get_desktop_display_mode(SDL_DisplayID id);
// The fullscreen mode closest to w x h at the refresh rate (0: the desktop's); false when none.
// SDL2 has no pixel density, so `include_high_density_modes` changes nothing.
bool SDL_GetClosestFullscreenDisplayMode(SDL_DisplayID id, int w, int h, float refresh_rate,
                                         bool include_high_density_modes,
                                         FenwarpSdl3DisplayMode* closest);
bool fenwarp_sdl3_get_display_bounds(SDL_DisplayID id, SDL_Rect* rect);
// Xvfb has no window manager: its usable bounds are the whole screen.
bool fenwarp_sdl3_get_display_usable_bounds(SDL_DisplayID id, SDL_Rect* rect);

// Windows. The exclusive fullscreen mode (null: the window's own size at the desktop rate) and
// entering or leaving fullscreen with it; SDL2's desktop fullscreen is never used.
bool SDL_SetWindowFullscreenMode(SDL_Window* window, const FenwarpSdl3DisplayMode* mode);
bool fenwarp_sdl3_set_window_fullscreen(SDL_Window* window, bool fullscreen);

// ---- Gamepads ----

typedef SDL_GameController SDL_Gamepad;
// Buttons SDL2 does not have (21 and above) never read as pressed.
bool SDL_GetGamepadButton(SDL_Gamepad* gamepad, int button);
#define SDL_UpdateGamepads SDL_GameControllerUpdate
#define SDL_GamepadConnected SDL_GameControllerGetAttached
#define SDL_OpenGamepad SDL_GameControllerOpen
#define SDL_CloseGamepad SDL_GameControllerClose
#define SDL_GetGamepadJoystick SDL_GameControllerGetJoystick
#define SDL_GetGamepadName SDL_GameControllerName
#define SDL_IsGamepad SDL_IsGameController
// The axis value, 0 for a null gamepad or an axis SDL2 does not have.
Sint16 SDL_GetGamepadAxis(SDL_Gamepad* gamepad, int axis);
// SDL2's rumble; true on success.
bool SDL_RumbleGamepad(SDL_Gamepad* gamepad, Uint16 low_frequency, Uint16 high_frequency,
                       Uint32 duration_ms);
// SDL's button and axis numbers for a name (case as SDL accepts it), with SDL3's face-button
// names south, east, west and north for a, b, x and y; -1 for a name SDL does not know.
int SDL_GetGamepadButtonFromString(const char* name);
int SDL_GetGamepadAxisFromString(const char* name);
#define SDL_GAMEPAD_BUTTON_INVALID SDL_CONTROLLER_BUTTON_INVALID
// SDL's names of a button and an axis ("a", "dpup", "leftx" ...); null beyond button 20 and axis 5.
#define SDL_GetGamepadStringForButton SDL_GameControllerGetStringForButton
#define SDL_GetGamepadStringForAxis SDL_GameControllerGetStringForAxis

// Window events and icons.
#define SDL_EVENT_QUIT SDL_QUIT
// A surface over caller-owned pixels, destroyed with SDL_DestroySurface.
SDL_Surface* SDL_CreateSurfaceFrom(int width, int height, Uint32 format, void* pixels, int pitch);
void SDL_DestroySurface(SDL_Surface* surface);

// The SDL3 names for the calls and records above whose SDL2 names mean something else. The
// implementation file itself needs the SDL2 meanings (the SDL2 calls' table entries).
#ifndef FENWARP_SDL3_IMPLEMENTATION
#undef SDL_Init
#undef SDL_InitSubSystem
#undef SDL_CreateWindow
#undef SDL_CreateRenderer
#undef SDL_GetCurrentDisplayMode
#undef SDL_GetDesktopDisplayMode
#undef SDL_GetDisplayBounds
#undef SDL_GetDisplayUsableBounds
#undef SDL_SetWindowFullscreen
#define SDL_Init fenwarp_sdl3_init
#define SDL_InitSubSystem fenwarp_sdl3_init_subsystem
#define SDL_GetTicks fenwarp_sdl3_get_ticks
#define SDL_AudioSpec FenwarpSdl3AudioSpec
#define SDL_AudioStream FenwarpSdl3AudioStream
#define SDL_CreateWindow fenwarp_sdl3_create_window
#define SDL_CreateRenderer fenwarp_sdl3_create_renderer
#define SDL_DisplayMode FenwarpSdl3DisplayMode
#define SDL_GetCurrentDisplayMode fenwarp_sdl3_get_current_display_mode
#define SDL_GetDesktopDisplayMode fenwarp_sdl3_get_desktop_display_mode
#define SDL_GetDisplayBounds fenwarp_sdl3_get_display_bounds
#define SDL_GetDisplayUsableBounds fenwarp_sdl3_get_display_usable_bounds
#define SDL_SetWindowFullscreen fenwarp_sdl3_set_window_fullscreen
#endif

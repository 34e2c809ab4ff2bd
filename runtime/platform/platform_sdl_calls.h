// SDL2 loaded when the program first calls it rather than when the program starts: the library and
// the tree it pulls in (X11, Wayland, PulseAudio, ALSA, D-Bus and more, some fifty libraries) cost
// the dynamic linker about nine million instructions, which a run that never opens a window, an
// audio device or a pad need not pay. SDL's own header gives the types, constants and each call's
// type; every call the program makes goes through one table of entry points, which the first call
// fills. Each SDL2 call name below stands for its entry, so callers write plain SDL calls (and a
// test may set an entry through the name).
#pragma once

#include <SDL.h>

#include <atomic>

// The list in platform_sdl_calls.def is expanded here to declare the entries and again in
// platform_sdl_calls.cpp to look them up, so the two cannot drift apart. A new SDL call needs a
// line in that list and a matching define below. With only the define, its use does not compile,
// because the struct has no such member. With only the list line, callers reach SDL's own
// declaration and need the library at link time.
struct PlatformSdlCalls {
// The leading :: picks SDL's global function rather than the member being declared with the same
// name. Taking the type from SDL's prototype keeps parameters, return type and any variadic tail
// exact. The SDL names must still be plain here, which is why the defines come after the struct.
#define PLATFORM_SDL_CALL(name) decltype(&::name) name;
#include "platform/platform_sdl_calls.def"
#undef PLATFORM_SDL_CALL
};

// Zero-initialised, so each entry is null until the load fills it. The pointers are not atomic: a
// reader must first see g_platform_sdl_loaded true, or go through platform_sdl_calls().
extern PlatformSdlCalls g_platform_sdl_calls;
// Stored with release order after the last entry is filled. A failed lookup ends the process
// before that store, so true means a complete table. It says nothing about SDL_Init having run.
extern std::atomic<bool> g_platform_sdl_loaded;

// Loads SDL2 and fills every entry, once for all threads. A program that cannot load it says why
// on stderr and ends as the dynamic linker would have ended it at start-up.
void platform_sdl_load();

// The table, loaded on first use.
inline PlatformSdlCalls& platform_sdl_calls() {
    // The acquire load pairs with that release store, so a thread that sees true also sees the
    // filled pointers. Threads that see false together meet in call_once: one loads and the others
    // wait for it. After the first load each call costs one atomic read and an indirect call.
    if (!g_platform_sdl_loaded.load(std::memory_order_acquire)) platform_sdl_load();
    return g_platform_sdl_calls;
}

// Asking about or quitting an SDL never loaded needs no library: nothing was initialised. Exit
// paths quit SDL whether or not a window ever opened.
inline Uint32 platform_sdl_was_init(Uint32 flags) {
    // Zero is also SDL's own answer when none of the asked subsystems is up, so a caller testing
    // SDL_INIT_VIDEO needs no special case for a library not yet loaded.
    if (!g_platform_sdl_loaded.load(std::memory_order_acquire)) return 0;
    // The member name stays SDL's own only because the define that turns SDL_WasInit into this
    // function comes further down. Moving the defines above these three functions would break
    // their member accesses.
    return g_platform_sdl_calls.SDL_WasInit(flags);
}
// With the library loaded the flags pass through unchanged, and SDL's own subsystem counts decide
// what really shuts down.
inline void platform_sdl_quit_subsystem(Uint32 flags) {
    if (g_platform_sdl_loaded.load(std::memory_order_acquire))
        g_platform_sdl_calls.SDL_QuitSubSystem(flags);
}
// Loading from here would be worse than wasted work: if the library were missing, cannot_load
// would call exit with status 127 in the middle of the program's own exit path.
inline void platform_sdl_quit() {
    if (g_platform_sdl_loaded.load(std::memory_order_acquire)) g_platform_sdl_calls.SDL_Quit();
}

// The file that fills the table names its entries, so it sees SDL's own names.
#ifndef PLATFORM_SDL_CALLS_IMPLEMENTATION
#define PLATFORM_SDL(name) (platform_sdl_calls().name)
// clang-format off
#define SDL_CaptureMouse PLATFORM_SDL(SDL_CaptureMouse)
// Each define has no parameters, so it replaces the bare name as well as a call. The name inside
// its own expansion is not expanded again, which leaves it as the member name:
// SDL_CloseAudioDevice(id) becomes (platform_sdl_calls().SDL_CloseAudioDevice)(id). Assigning to
// the name writes the shared entry, and because the load runs first it cannot overwrite that value
// later.
#define SDL_CloseAudioDevice PLATFORM_SDL(SDL_CloseAudioDevice)
#define SDL_CreateRGBSurfaceWithFormatFrom PLATFORM_SDL(SDL_CreateRGBSurfaceWithFormatFrom)
#define SDL_CreateRenderer PLATFORM_SDL(SDL_CreateRenderer)
#define SDL_CreateSystemCursor PLATFORM_SDL(SDL_CreateSystemCursor)
#define SDL_CreateTexture PLATFORM_SDL(SDL_CreateTexture)
#define SDL_CreateWindow PLATFORM_SDL(SDL_CreateWindow)
// If this is the program's first SDL call, the wait begins after the load, so SDL_Delay(5) then
// takes the load time plus 5 ms.
#define SDL_Delay PLATFORM_SDL(SDL_Delay)
#define SDL_DestroyRenderer PLATFORM_SDL(SDL_DestroyRenderer)
#define SDL_DestroyTexture PLATFORM_SDL(SDL_DestroyTexture)
#define SDL_DestroyWindow PLATFORM_SDL(SDL_DestroyWindow)
#define SDL_FlushEvent PLATFORM_SDL(SDL_FlushEvent)
#define SDL_FlushEvents PLATFORM_SDL(SDL_FlushEvents)
#define SDL_FreeCursor PLATFORM_SDL(SDL_FreeCursor)
#define SDL_FreeSurface PLATFORM_SDL(SDL_FreeSurface)
#define SDL_GL_CreateContext PLATFORM_SDL(SDL_GL_CreateContext)
#define SDL_GL_DeleteContext PLATFORM_SDL(SDL_GL_DeleteContext)
#define SDL_GL_GetDrawableSize PLATFORM_SDL(SDL_GL_GetDrawableSize)
#define SDL_GL_GetProcAddress PLATFORM_SDL(SDL_GL_GetProcAddress)
#define SDL_GL_GetSwapInterval PLATFORM_SDL(SDL_GL_GetSwapInterval)
#define SDL_GL_MakeCurrent PLATFORM_SDL(SDL_GL_MakeCurrent)
#define SDL_GL_SetAttribute PLATFORM_SDL(SDL_GL_SetAttribute)
#define SDL_GL_SetSwapInterval PLATFORM_SDL(SDL_GL_SetSwapInterval)
#define SDL_GL_SwapWindow PLATFORM_SDL(SDL_GL_SwapWindow)
#define SDL_GameControllerClose PLATFORM_SDL(SDL_GameControllerClose)
#define SDL_GameControllerGetAttached PLATFORM_SDL(SDL_GameControllerGetAttached)
#define SDL_GameControllerGetAxis PLATFORM_SDL(SDL_GameControllerGetAxis)
#define SDL_GameControllerGetAxisFromString PLATFORM_SDL(SDL_GameControllerGetAxisFromString)
#define SDL_GameControllerGetButton PLATFORM_SDL(SDL_GameControllerGetButton)
#define SDL_GameControllerGetButtonFromString PLATFORM_SDL(SDL_GameControllerGetButtonFromString)
#define SDL_GameControllerGetJoystick PLATFORM_SDL(SDL_GameControllerGetJoystick)
#define SDL_GameControllerGetSensorData PLATFORM_SDL(SDL_GameControllerGetSensorData)
#define SDL_GameControllerGetStringForAxis PLATFORM_SDL(SDL_GameControllerGetStringForAxis)
#define SDL_GameControllerGetStringForButton PLATFORM_SDL(SDL_GameControllerGetStringForButton)
#define SDL_GameControllerHasAxis PLATFORM_SDL(SDL_GameControllerHasAxis)
#define SDL_GameControllerHasSensor PLATFORM_SDL(SDL_GameControllerHasSensor)
#define SDL_GameControllerMapping PLATFORM_SDL(SDL_GameControllerMapping)
#define SDL_GameControllerName PLATFORM_SDL(SDL_GameControllerName)
#define SDL_GameControllerNameForIndex PLATFORM_SDL(SDL_GameControllerNameForIndex)
#define SDL_GameControllerOpen PLATFORM_SDL(SDL_GameControllerOpen)
#define SDL_GameControllerRumble PLATFORM_SDL(SDL_GameControllerRumble)
#define SDL_GameControllerSetSensorEnabled PLATFORM_SDL(SDL_GameControllerSetSensorEnabled)
#define SDL_GameControllerUpdate PLATFORM_SDL(SDL_GameControllerUpdate)
#define SDL_GetBasePath PLATFORM_SDL(SDL_GetBasePath)
#define SDL_GetClipboardText PLATFORM_SDL(SDL_GetClipboardText)
#define SDL_GetClosestDisplayMode PLATFORM_SDL(SDL_GetClosestDisplayMode)
#define SDL_GetCurrentDisplayMode PLATFORM_SDL(SDL_GetCurrentDisplayMode)
#define SDL_GetCurrentVideoDriver PLATFORM_SDL(SDL_GetCurrentVideoDriver)
#define SDL_GetDesktopDisplayMode PLATFORM_SDL(SDL_GetDesktopDisplayMode)
#define SDL_GetDisplayBounds PLATFORM_SDL(SDL_GetDisplayBounds)
#define SDL_GetDisplayMode PLATFORM_SDL(SDL_GetDisplayMode)
#define SDL_GetDisplayUsableBounds PLATFORM_SDL(SDL_GetDisplayUsableBounds)
// Never reports a failed load, because that ends the program before any entry can be called. What
// it returns concerns calls SDL itself carried out.
#define SDL_GetError PLATFORM_SDL(SDL_GetError)
#define SDL_GetGlobalMouseState PLATFORM_SDL(SDL_GetGlobalMouseState)
#define SDL_GetKeyFromName PLATFORM_SDL(SDL_GetKeyFromName)
#define SDL_GetKeyFromScancode PLATFORM_SDL(SDL_GetKeyFromScancode)
#define SDL_GetKeyName PLATFORM_SDL(SDL_GetKeyName)
#define SDL_GetKeyboardFocus PLATFORM_SDL(SDL_GetKeyboardFocus)
#define SDL_GetKeyboardState PLATFORM_SDL(SDL_GetKeyboardState)
#define SDL_GetModState PLATFORM_SDL(SDL_GetModState)
#define SDL_GetMouseFocus PLATFORM_SDL(SDL_GetMouseFocus)
#define SDL_GetMouseState PLATFORM_SDL(SDL_GetMouseState)
#define SDL_GetNumDisplayModes PLATFORM_SDL(SDL_GetNumDisplayModes)
#define SDL_GetNumRenderDrivers PLATFORM_SDL(SDL_GetNumRenderDrivers)
#define SDL_GetNumVideoDisplays PLATFORM_SDL(SDL_GetNumVideoDisplays)
#define SDL_GetPerformanceCounter PLATFORM_SDL(SDL_GetPerformanceCounter)
#define SDL_GetPerformanceFrequency PLATFORM_SDL(SDL_GetPerformanceFrequency)
#define SDL_GetRenderDriverInfo PLATFORM_SDL(SDL_GetRenderDriverInfo)
#define SDL_GetRendererInfo PLATFORM_SDL(SDL_GetRendererInfo)
#define SDL_GetRendererOutputSize PLATFORM_SDL(SDL_GetRendererOutputSize)
#define SDL_GetRevision PLATFORM_SDL(SDL_GetRevision)
#define SDL_GetScancodeFromKey PLATFORM_SDL(SDL_GetScancodeFromKey)
#define SDL_GetScancodeFromName PLATFORM_SDL(SDL_GetScancodeFromName)
#define SDL_GetScancodeName PLATFORM_SDL(SDL_GetScancodeName)
#define SDL_GetTicks64 PLATFORM_SDL(SDL_GetTicks64)
#define SDL_GetVersion PLATFORM_SDL(SDL_GetVersion)
#define SDL_GetWindowBordersSize PLATFORM_SDL(SDL_GetWindowBordersSize)
#define SDL_GetWindowDisplayIndex PLATFORM_SDL(SDL_GetWindowDisplayIndex)
#define SDL_GetWindowFlags PLATFORM_SDL(SDL_GetWindowFlags)
#define SDL_GetWindowFromID PLATFORM_SDL(SDL_GetWindowFromID)
#define SDL_GetWindowID PLATFORM_SDL(SDL_GetWindowID)
#define SDL_GetWindowPosition PLATFORM_SDL(SDL_GetWindowPosition)
#define SDL_GetWindowSize PLATFORM_SDL(SDL_GetWindowSize)
// The load looks up each listed name, used or not. An installed SDL2 that lacks just this one
// would therefore end the program at its first SDL call, so adding an entry can raise the SDL2
// release the program needs.
#define SDL_GetWindowSizeInPixels PLATFORM_SDL(SDL_GetWindowSizeInPixels)
#define SDL_GetWindowTitle PLATFORM_SDL(SDL_GetWindowTitle)
#define SDL_HapticClose PLATFORM_SDL(SDL_HapticClose)
#define SDL_HapticNewEffect PLATFORM_SDL(SDL_HapticNewEffect)
#define SDL_HapticOpenFromJoystick PLATFORM_SDL(SDL_HapticOpenFromJoystick)
#define SDL_HapticQuery PLATFORM_SDL(SDL_HapticQuery)
#define SDL_HapticRunEffect PLATFORM_SDL(SDL_HapticRunEffect)
#define SDL_HapticStopAll PLATFORM_SDL(SDL_HapticStopAll)
#define SDL_HapticStopEffect PLATFORM_SDL(SDL_HapticStopEffect)
#define SDL_HapticUpdateEffect PLATFORM_SDL(SDL_HapticUpdateEffect)
// A failed SDL_Init still leaves the library loaded, so a later SDL_Quit goes through to SDL
// instead of returning early.
#define SDL_Init PLATFORM_SDL(SDL_Init)
#define SDL_InitSubSystem PLATFORM_SDL(SDL_InitSubSystem)
#define SDL_IsGameController PLATFORM_SDL(SDL_IsGameController)
#define SDL_JoystickAttachVirtualEx PLATFORM_SDL(SDL_JoystickAttachVirtualEx)
#define SDL_JoystickClose PLATFORM_SDL(SDL_JoystickClose)
#define SDL_JoystickDetachVirtual PLATFORM_SDL(SDL_JoystickDetachVirtual)
#define SDL_JoystickGetDeviceGUID PLATFORM_SDL(SDL_JoystickGetDeviceGUID)
#define SDL_JoystickGetDeviceInstanceID PLATFORM_SDL(SDL_JoystickGetDeviceInstanceID)
#define SDL_JoystickGetGUID PLATFORM_SDL(SDL_JoystickGetGUID)
#define SDL_JoystickGetGUIDString PLATFORM_SDL(SDL_JoystickGetGUIDString)
#define SDL_JoystickInstanceID PLATFORM_SDL(SDL_JoystickInstanceID)
#define SDL_JoystickOpen PLATFORM_SDL(SDL_JoystickOpen)
#define SDL_JoystickSetVirtualAxis PLATFORM_SDL(SDL_JoystickSetVirtualAxis)
#define SDL_JoystickSetVirtualButton PLATFORM_SDL(SDL_JoystickSetVirtualButton)
#define SDL_JoystickUpdate PLATFORM_SDL(SDL_JoystickUpdate)
#define SDL_LockAudioDevice PLATFORM_SDL(SDL_LockAudioDevice)
#define SDL_LockTexture PLATFORM_SDL(SDL_LockTexture)
#define SDL_MaximizeWindow PLATFORM_SDL(SDL_MaximizeWindow)
#define SDL_NumJoysticks PLATFORM_SDL(SDL_NumJoysticks)
// By the time SDL runs an audio callback on its own thread the table is filled, so SDL calls made
// there take the short path and never wait for a load.
#define SDL_OpenAudioDevice PLATFORM_SDL(SDL_OpenAudioDevice)
#define SDL_OpenURL PLATFORM_SDL(SDL_OpenURL)
#define SDL_PauseAudioDevice PLATFORM_SDL(SDL_PauseAudioDevice)
#define SDL_PeepEvents PLATFORM_SDL(SDL_PeepEvents)
#define SDL_PollEvent PLATFORM_SDL(SDL_PollEvent)
// Macros from SDL's header expand where they are used, so SDL_QuitRequested(), which is built from
// SDL_PumpEvents and SDL_PeepEvents, goes through the table too.
#define SDL_PumpEvents PLATFORM_SDL(SDL_PumpEvents)
#define SDL_PushEvent PLATFORM_SDL(SDL_PushEvent)
// Goes to the wrapper rather than the entry, so quitting never triggers a load. The name is then a
// real function: it can be passed to atexit, but it cannot be assigned to as the table names can.
#define SDL_Quit platform_sdl_quit
// A wrapper for the same reason as SDL_Quit. Through PLATFORM_SDL, a clean-up that shuts down
// audio never opened would load the whole library first.
#define SDL_QuitSubSystem platform_sdl_quit_subsystem
#define SDL_RaiseWindow PLATFORM_SDL(SDL_RaiseWindow)
#define SDL_RenderClear PLATFORM_SDL(SDL_RenderClear)
#define SDL_RenderCopy PLATFORM_SDL(SDL_RenderCopy)
#define SDL_RenderGetLogicalSize PLATFORM_SDL(SDL_RenderGetLogicalSize)
#define SDL_RenderPresent PLATFORM_SDL(SDL_RenderPresent)
#define SDL_RenderReadPixels PLATFORM_SDL(SDL_RenderReadPixels)
#define SDL_RenderSetLogicalSize PLATFORM_SDL(SDL_RenderSetLogicalSize)
#define SDL_RenderSetVSync PLATFORM_SDL(SDL_RenderSetVSync)
#define SDL_RestoreWindow PLATFORM_SDL(SDL_RestoreWindow)
#define SDL_SetClipboardText PLATFORM_SDL(SDL_SetClipboardText)
#define SDL_SetCursor PLATFORM_SDL(SDL_SetCursor)
#define SDL_SetError PLATFORM_SDL(SDL_SetError)
// A hint may come before SDL_Init. It then triggers the load, and SDL_Init later finds it in the
// same loaded library.
#define SDL_SetHint PLATFORM_SDL(SDL_SetHint)
#define SDL_SetHintWithPriority PLATFORM_SDL(SDL_SetHintWithPriority)
#define SDL_SetMainReady PLATFORM_SDL(SDL_SetMainReady)
#define SDL_SetRelativeMouseMode PLATFORM_SDL(SDL_SetRelativeMouseMode)
#define SDL_SetRenderDrawColor PLATFORM_SDL(SDL_SetRenderDrawColor)
#define SDL_SetTextureBlendMode PLATFORM_SDL(SDL_SetTextureBlendMode)
#define SDL_SetTextureScaleMode PLATFORM_SDL(SDL_SetTextureScaleMode)
#define SDL_SetWindowBordered PLATFORM_SDL(SDL_SetWindowBordered)
#define SDL_SetWindowDisplayMode PLATFORM_SDL(SDL_SetWindowDisplayMode)
#define SDL_SetWindowFullscreen PLATFORM_SDL(SDL_SetWindowFullscreen)
#define SDL_SetWindowIcon PLATFORM_SDL(SDL_SetWindowIcon)
#define SDL_SetWindowPosition PLATFORM_SDL(SDL_SetWindowPosition)
#define SDL_SetWindowResizable PLATFORM_SDL(SDL_SetWindowResizable)
#define SDL_SetWindowSize PLATFORM_SDL(SDL_SetWindowSize)
#define SDL_SetWindowTitle PLATFORM_SDL(SDL_SetWindowTitle)
#define SDL_ShowCursor PLATFORM_SDL(SDL_ShowCursor)
#define SDL_ShowSimpleMessageBox PLATFORM_SDL(SDL_ShowSimpleMessageBox)
#define SDL_UnlockAudioDevice PLATFORM_SDL(SDL_UnlockAudioDevice)
#define SDL_UnlockTexture PLATFORM_SDL(SDL_UnlockTexture)
#define SDL_UpdateTexture PLATFORM_SDL(SDL_UpdateTexture)
#define SDL_WaitEventTimeout PLATFORM_SDL(SDL_WaitEventTimeout)
#define SDL_WarpMouseInWindow PLATFORM_SDL(SDL_WarpMouseInWindow)
// The third name that bypasses PLATFORM_SDL, so a check for a running subsystem stays cheap in a
// run without SDL.
#define SDL_WasInit platform_sdl_was_init
// Memory that SDL hands out, such as the text from SDL_GetClipboardText, must go back through this
// entry so that the library that allocated it also frees it.
#define SDL_free PLATFORM_SDL(SDL_free)
// Even a small helper like this loads the library when it is the first SDL call. Code meant to run
// without SDL should use the C library's version.
#define SDL_getenv PLATFORM_SDL(SDL_getenv)
#define SDL_lroundf PLATFORM_SDL(SDL_lroundf)
#define SDL_malloc PLATFORM_SDL(SDL_malloc)
#define SDL_strcasecmp PLATFORM_SDL(SDL_strcasecmp)
// clang-format on
#endif

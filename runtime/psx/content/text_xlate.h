// Run-time text translation: translation tables read from the "translations" folder beside the
// game configuration, applied while the game runs (argument texts redirected to translated
// copies, fixed labels and messages rewritten in RAM, font glyphs replaced in VRAM), and the
// capture of untranslated texts for translators.
#pragma once

#include "psx_cpu_state.h"

#include <atomic>
#include <cstdint>

// Chooses the language (PSX_LANG wins over `default_language`) and the tables' folder
// (`base_folder` joined with "translations"), reads PSX_XLATE_CAPTURE and loads the tables.
// Either text may be null or empty; the earlier choice then stays.
void text_xlate_init(const char* base_folder, const char* default_language);
// Switches to `language` (PSX_LANG wins; null counts as empty) and reloads the tables unless the
// language is unchanged.
void text_xlate_set_language(const char* language);
// Translation applied (set by every load) and untranslated texts captured; read without the
// tables' lock.
extern std::atomic<bool> g_xlate_apply_armed;
extern std::atomic<bool> g_xlate_capture_on;
// The work of a dispatch while capture or application is on.
void text_xlate_on_dispatch_armed(CPUState* cpu, uint32_t function_address, bool capture_on,
                                  bool apply);
// Called at every guest function entry: patches fixed texts every 512th call, captures new
// texts and redirects argument registers that point at a translated text. The flags are tested
// here so that a dispatch with both off makes no call.
inline void text_xlate_on_dispatch(CPUState* cpu, uint32_t function_address) {
    const bool capture_on = g_xlate_capture_on.load();
    const bool apply = g_xlate_apply_armed.load();
    if (capture_on || apply) text_xlate_on_dispatch_armed(cpu, function_address, capture_on, apply);
}
// Called after every CPU-to-VRAM upload with its destination rectangle: replaces the glyph
// rectangles whose expected pixels have just arrived.
void text_xlate_vram_upload(int x, int y, int w, int h);
// The debug report for `sub` ("stats" when null; "glyph", "reload", "vpatch", "todo", else the
// captured list) written into `buf`, cut to fit; the number of characters written.
int text_xlate_debug_json(const char* sub, char* buf, int size);

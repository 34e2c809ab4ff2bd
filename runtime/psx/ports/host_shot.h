// Screenshots of the next presented image, asked for by a debug client. The request is a bare
// file name in the diagnostics folder; whichever presenter presents next takes it (the software
// path here, the OpenGL renderer through present_shot_take/present_shot_done) and the sequence
// number advances once per finished attempt.
#pragma once

#include "platform/platform_sdl3.h"

#include <cstdint>
#include <vector>

// 1 when accepted: a bare name (see diag_file_name_ok), not while headless or with Vulkan
// active. A request still pending is replaced.
int present_shot_request(const char* name);
// The same request for the video telemetry's capture command.
int psx_video_telemetry_capture(const char* name);
// Takes a pending request: its full path (diagnostics folder and name) cut to `size`; 1 when
// one was pending.
int present_shot_take(char* out, int size);
void present_shot_done(int ok);
uint32_t present_shot_seq();
int present_shot_ok();
// The software path: when a request is pending, reads the renderer's output back and writes it.
void present_shot_take_software(SDL_Renderer* renderer);
// The renderer's whole output as RGB rows (bars beside a letterboxed picture included), with
// its size; false when it cannot be read.
bool present_read_output_rgb(SDL_Renderer* renderer, std::vector<uint8_t>* rgb, int* w, int* h);

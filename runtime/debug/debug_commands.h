// The handlers of the built debug commands, bound to their names in the command table.
#pragma once

// ping: the frame counter and the dispatch-miss counts.
void debug_cmd_ping(int id, const char* line);
// frame: the debug frame counter.
void debug_cmd_frame(int id, const char* line);
// Registers, guest memory and VRAM.
void debug_cmd_get_registers(int id, const char* line);
void debug_cmd_read_ram(int id, const char* line);
void debug_cmd_write_ram(int id, const char* line);
void debug_cmd_write_bulk(int id, const char* line);
void debug_cmd_mem_words(int id, const char* line);
void debug_cmd_vram_peek(int id, const char* line);
// quit: replies, then ends the process as a window close does.
void debug_cmd_quit(int id, const char* line);

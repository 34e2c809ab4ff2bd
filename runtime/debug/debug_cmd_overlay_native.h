// The debug commands of native overlay code: the loader's switches and dumps, the overlay
// capture and autocompile.
#pragma once

// Every handler here has the signature void(int id, const char* line), so one function pointer
// type fits them all and a new command should keep to it. Nothing is returned, so the signature
// gives a caller no sign of failure; handlers of this shape in the debug command sources answer
// with a reply that carries id and read their arguments out of line. Switching on and switching
// off are separate commands.
void debug_cmd_overlay_candidates(int id, const char* line);
void debug_cmd_overlay_native_ring(int id, const char* line);
void debug_cmd_overlay_irq_suppress_on(int id, const char* line);
void debug_cmd_overlay_irq_suppress_off(int id, const char* line);
void debug_cmd_overlay_irq_ratelimit(int id, const char* line);
void debug_cmd_overlay_native_event_granularity(int id, const char* line);
void debug_cmd_overlay_static_entries(int id, const char* line);
void debug_cmd_overlay_fp_dump(int id, const char* line);
void debug_cmd_overlay_diff_on(int id, const char* line);
void debug_cmd_overlay_diff_off(int id, const char* line);
void debug_cmd_overlay_shadow_dump(int id, const char* line);
void debug_cmd_overlay_shadow_detail(int id, const char* line);
void debug_cmd_overlay_native_on(int id, const char* line);
void debug_cmd_overlay_native_off(int id, const char* line);
void debug_cmd_overlay_native_block(int id, const char* line);
void debug_cmd_overlay_cps_probe(int id, const char* line);
void debug_cmd_overlay_capture_dump(int id, const char* line);
void debug_cmd_autocompile_status(int id, const char* line);
void debug_cmd_autocompile_run(int id, const char* line);
void debug_cmd_overlay_rescan(int id, const char* line);
void debug_cmd_overlay_loader_status(int id, const char* line);
void debug_cmd_overlay_dump(int id, const char* line);

// The handlers of the built debug commands, bound to their names in the command table.
#pragma once

// ping: the frame counter and the dispatch-miss counts.
void debug_cmd_ping(int id, const char* line);
// The phase sampler's shares per window of seconds and its most sampled code addresses.
void debug_cmd_phase_profile(int id, const char* line);
void debug_cmd_phase_hot(int id, const char* line);
// The (empty) starvation ring and the guest cycle profile's ring, CSV and groups.
void debug_cmd_starv_ring(int id, const char* line);
void debug_cmd_gcp_ring(int id, const char* line);
// The freeze check, the watched word's write ring, the interrupt context ring and statistics,
// the GPU DMA holds and the stack-domain and dispatch tails.
void debug_cmd_freeze_check(int id, const char* line);
void debug_cmd_d44_ring(int id, const char* line);
void debug_cmd_irqctx_ring(int id, const char* line);
void debug_cmd_irq_exc_stats(int id, const char* line);
void debug_cmd_dma_hold_stats(int id, const char* line);
void debug_cmd_dma_hold_ring(int id, const char* line);
void debug_cmd_sp_ring(int id, const char* line);
void debug_cmd_disp_ring(int id, const char* line);
// The cycle watch, the program-counter probes, the MMIO traces with the read trace's ranges and
// the capture-freeze frame.
void debug_cmd_cyc_watch(int id, const char* line);
void debug_cmd_cyc_watch_dump(int id, const char* line);
void debug_cmd_cyc_watch_clear(int id, const char* line);
void debug_cmd_pc_probe_arm(int id, const char* line);
void debug_cmd_pc_probe_dump(int id, const char* line);
void debug_cmd_pc_probe_clear(int id, const char* line);
void debug_cmd_mmio_dump(int id, const char* line);
void debug_cmd_mmio_clear(int id, const char* line);
void debug_cmd_capture_freeze(int id, const char* line);
void debug_cmd_rtrace_dump(int id, const char* line);
void debug_cmd_rtrace_clear(int id, const char* line);
void debug_cmd_rtrace_arm(int id, const char* line);
void debug_cmd_rtrace_ranges(int id, const char* line);
void debug_cmd_rtrace_stats(int id, const char* line);
// The frame latency ring and the game options' report (they need the host frame and the mod
// runtime, so they live beside the other host commands).
void debug_cmd_latency(int id, const char* line);
void debug_cmd_game_options(int id, const char* line);
// Switches and statistics of the guest-execution shortcuts, the lockstep verifiers, the stack
// profile, the cross-mode call probe and the (empty) Vulkan timings.
void debug_cmd_data_shards(int id, const char* line);
void debug_cmd_vsync_query_hle(int id, const char* line);
void debug_cmd_warm_cd_route(int id, const char* line);
void debug_cmd_idle_skip(int id, const char* line);
void debug_cmd_lockstep(int id, const char* line);
void debug_cmd_lockstep_func(int id, const char* line);
void debug_cmd_vk_perf(int id, const char* line);
void debug_cmd_stack_profile(int id, const char* line);
void debug_cmd_xprobe(int id, const char* line);
void debug_cmd_xprobe_arm(int id, const char* line);
void debug_cmd_xprobe_watch(int id, const char* line);
// The compiled-entry profile and the run-time text translation's reports.
void debug_cmd_ce_profile(int id, const char* line);
void debug_cmd_xlate(int id, const char* line);
// The debug frame counter, fingerprints, the access records and the capture mark.
void debug_cmd_frame(int id, const char* line);
void debug_cmd_frame_fingerprint(int id, const char* line);
void debug_cmd_record_frame(int id, const char* line);
void debug_cmd_record_frame_dump(int id, const char* line);
void debug_cmd_record_reads_dump(int id, const char* line);
void debug_cmd_capture_mark(int id, const char* line);
// The HD texture session's report and its switches (replacements, dumping, reload).
void debug_cmd_hd_textures(int id, const char* line);
// Video settings and dynamic resolution (the host commands).
void debug_cmd_video_info(int id, const char* line);
void debug_cmd_video_set(int id, const char* line);
void debug_cmd_display_timing(int id, const char* line);
void debug_cmd_dynres(int id, const char* line);
void debug_cmd_dynres_force(int id, const char* line);
void debug_cmd_dynres_check(int id, const char* line);
// The GPU's command history and the GTE's state and trace rings.
void debug_cmd_gpu_opcodes(int id, const char* line);
void debug_cmd_gpu_ring_stats(int id, const char* line);
void debug_cmd_gpu_frame_dump(int id, const char* line);
void debug_cmd_a0_history(int id, const char* line);
void debug_cmd_c0_history(int id, const char* line);
void debug_cmd_capture_quads(int id, const char* line);
void debug_cmd_get_quads(int id, const char* line);
void debug_cmd_gte_state(int id, const char* line);
void debug_cmd_gte_ring_dump(int id, const char* line);
void debug_cmd_gte_intpl_dump(int id, const char* line);
void debug_cmd_gte_frame_stats(int id, const char* line);
void debug_cmd_gte_latch_dump(int id, const char* line);
// The video decoder, FMV settings, the GP1 trace and the CD sector timing.
void debug_cmd_gp1_dump(int id, const char* line);
void debug_cmd_mdec_state(int id, const char* line);
void debug_cmd_mdec_trace(int id, const char* line);
void debug_cmd_mdec_trace_clear(int id, const char* line);
void debug_cmd_fmv_state(int id, const char* line);
void debug_cmd_cdrom_timing_dump(int id, const char* line);
// The presented-image ring, the GPU timeline and the renderer's state.
void debug_cmd_render_thread(int id, const char* line);
void debug_cmd_batch_sites(int id, const char* line);
void debug_cmd_present_image_ring_stats(int id, const char* line);
void debug_cmd_present_image_ring_get(int id, const char* line);
void debug_cmd_gpu_timeline(int id, const char* line);
// GPU state, geometry correction, PGXP switches and trace rings, NCLIP statistics.
void debug_cmd_gpu_state(int id, const char* line);
void debug_cmd_geom_correction(int id, const char* line);
void debug_cmd_pgxp(int id, const char* line);
void debug_cmd_nclip_stats(int id, const char* line);
void debug_cmd_pgxp_tri_ring(int id, const char* line);
void debug_cmd_pgxp_store_ring(int id, const char* line);
void debug_cmd_pgxp_shadow(int id, const char* line);
void debug_cmd_pgxp_miss_ring(int id, const char* line);
// Widescreen tuning and probes.
void debug_cmd_ws_aspect_cone_site(int id, const char* line);
void debug_cmd_ws_margin(int id, const char* line);
void debug_cmd_ws_hud_mode(int id, const char* line);
void debug_cmd_ws_tag_stats(int id, const char* line);
void debug_cmd_ws_aspect(int id, const char* line);
void debug_cmd_ws_backdrop_ring(int id, const char* line);
void debug_cmd_ws_ui_groups(int id, const char* line);
void debug_cmd_ws_backdrop_margin(int id, const char* line);
void debug_cmd_ws_backdrop_stretch(int id, const char* line);
void debug_cmd_ws_dbg_stretch(int id, const char* line);
void debug_cmd_ws_far_threshold(int id, const char* line);
void debug_cmd_ws_dome(int id, const char* line);
void debug_cmd_ws_dome_probe(int id, const char* line);
void debug_cmd_ws_census(int id, const char* line);
void debug_cmd_tkp9_freshfix(int id, const char* line);
// Presentation rings, renderer state and frame timing.
void debug_cmd_frame_gen(int id, const char* line);
void debug_cmd_hd_uploads(int id, const char* line);
void debug_cmd_fmv_hd(int id, const char* line);
void debug_cmd_gl_coh_ring(int id, const char* line);
void debug_cmd_gl_present_ring(int id, const char* line);
void debug_cmd_present_ring(int id, const char* line);
void debug_cmd_frame_perf(int id, const char* line);
// Render switches and GL probes.
void debug_cmd_post_aa(int id, const char* line);
void debug_cmd_post_shader(int id, const char* line);
void debug_cmd_fmv_chroma(int id, const char* line);
void debug_cmd_texture_lod(int id, const char* line);
void debug_cmd_accurate_blending(int id, const char* line);
void debug_cmd_texture_filter(int id, const char* line);
void debug_cmd_bloom(int id, const char* line);
void debug_cmd_dithering(int id, const char* line);
void debug_cmd_gl_ws_ablate(int id, const char* line);
void debug_cmd_gl_wide_fast(int id, const char* line);
void debug_cmd_gl_texwin_batch(int id, const char* line);
void debug_cmd_gl_interp(int id, const char* line);
void debug_cmd_gl_fbo_peek(int id, const char* line);
void debug_cmd_gl_vram_diff(int id, const char* line);
// The frame history, its snapshot regions and the display ring.
void debug_cmd_get_frame(int id, const char* line);
void debug_cmd_frame_range(int id, const char* line);
void debug_cmd_frame_timeseries(int id, const char* line);
void debug_cmd_first_failure(int id, const char* line);
void debug_cmd_read_frame_ram(int id, const char* line);
void debug_cmd_set_snapshot(int id, const char* line);
void debug_cmd_get_snapshots(int id, const char* line);
void debug_cmd_display_ring_get(int id, const char* line);
void debug_cmd_display_ring_aux(int id, const char* line);
void debug_cmd_display_ring_stats(int id, const char* line);
// Registers, guest memory and VRAM.
void debug_cmd_get_registers(int id, const char* line);
void debug_cmd_read_ram(int id, const char* line);
void debug_cmd_write_ram(int id, const char* line);
void debug_cmd_write_bulk(int id, const char* line);
void debug_cmd_mem_words(int id, const char* line);
void debug_cmd_vram_peek(int id, const char* line);
// quit: replies, then ends the process as a window close does.
void debug_cmd_quit(int id, const char* line);
// Input injection and input routes.
void debug_cmd_set_input(int id, const char* line);
void debug_cmd_press(int id, const char* line);
void debug_cmd_clear_input(int id, const char* line);
void debug_cmd_pad_status(int id, const char* line);
void debug_cmd_input_route_clear(int id, const char* line);
void debug_cmd_input_route_append(int id, const char* line);
void debug_cmd_input_route_start(int id, const char* line);
void debug_cmd_input_route_stop(int id, const char* line);
void debug_cmd_input_route_status(int id, const char* line);
void debug_cmd_turbo(int id, const char* line);
void debug_cmd_turbo_state(int id, const char* line);
// Run control, save states and overlay status.
void debug_cmd_pause(int id, const char* line);
void debug_cmd_continue(int id, const char* line);
void debug_cmd_step(int id, const char* line);
void debug_cmd_run_to_frame(int id, const char* line);
void debug_cmd_savestate(int id, const char* line);
void debug_cmd_savestate_status(int id, const char* line);
void debug_cmd_snapshot_status(int id, const char* line);
void debug_cmd_rewind_status(int id, const char* line);
void debug_cmd_overlay_status(int id, const char* line);
void debug_cmd_overlay_image(int id, const char* line);
void debug_cmd_history(int id, const char* line);
void debug_cmd_dirty_break_range(int id, const char* line);
void debug_cmd_dirty_break_clear(int id, const char* line);
void debug_cmd_dirty_break_state(int id, const char* line);
// Screenshots and picture dumps.
void debug_cmd_screenshot(int id, const char* line);
void debug_cmd_screenshot_file(int id, const char* line);
void debug_cmd_screenshot_hires(int id, const char* line);
void debug_cmd_dump_buffer(int id, const char* line);
void debug_cmd_wide_full(int id, const char* line);
void debug_cmd_screenshot_wide_hires(int id, const char* line);
void debug_cmd_wide_shot(int id, const char* line);
// Device state: interrupts, video timing, timers, CD-ROM, memory cards.
void debug_cmd_irq_state(int id, const char* line);
void debug_cmd_vblank_rate(int id, const char* line);
void debug_cmd_cycles_to_next_event(int id, const char* line);
void debug_cmd_timers_state(int id, const char* line);
void debug_cmd_cdrom_state(int id, const char* line);
void debug_cmd_mc_status(int id, const char* line);
void debug_cmd_card_buffer_dump(int id, const char* line);
// The CD-ROM drive's rings.
void debug_cmd_cdrom_sector_dump(int id, const char* line);
void debug_cmd_cdrom_sector_history(int id, const char* line);
void debug_cmd_cdrom_command_history(int id, const char* line);
void debug_cmd_cdrom_trace_dump(int id, const char* line);
void debug_cmd_cdrom_sector_history_clear(int id, const char* line);
void debug_cmd_cdrom_command_history_clear(int id, const char* line);
void debug_cmd_cdrom_trace_clear(int id, const char* line);
// The controller and memory-card port: registers, pacing, acknowledge audit and byte trace.
void debug_cmd_sio_state(int id, const char* line);
void debug_cmd_sio_arm_audit(int id, const char* line);
void debug_cmd_sio_burst_stats(int id, const char* line);
void debug_cmd_pace_state(int id, const char* line);
void debug_cmd_sio_trace(int id, const char* line);
void debug_cmd_sio_trace_window(int id, const char* line);
void debug_cmd_sio_pc_trace(int id, const char* line);
void debug_cmd_sio_ctrl_reg_trace(int id, const char* line);
void debug_cmd_sio_pc_window(int id, const char* line);
void debug_cmd_sio_ctrl_reg_window(int id, const char* line);
void debug_cmd_sio_ctrl_reg_clear(int id, const char* line);
// Traces of the guest's threads that keep no records.
void debug_cmd_chain_trace(int id, const char* line);
// The parity and device traces.
void debug_cmd_parity_ctl(int id, const char* line);
void debug_cmd_devtrace_ctl(int id, const char* line);
void debug_cmd_parity_dump(int id, const char* line);
void debug_cmd_devtrace_dump(int id, const char* line);
// Thread context switches, and thread traces that keep no records.
void debug_cmd_restore_trace_window(int id, const char* line);
void debug_cmd_thread_trace(int id, const char* line);
void debug_cmd_ok(int id, const char* line);
void debug_cmd_synth_recurse(int id, const char* line);
void debug_cmd_thread_ctx_ring(int id, const char* line);
// Watchpoints, the write-trace range table and its trace rings.
void debug_cmd_watch(int id, const char* line);
void debug_cmd_unwatch(int id, const char* line);
void debug_cmd_wtrace_add(int id, const char* line);
void debug_cmd_wtrace_del(int id, const char* line);
void debug_cmd_wtrace_disarm_all(int id, const char* line);
void debug_cmd_wtrace_range(int id, const char* line);
void debug_cmd_wtrace_ranges(int id, const char* line);
void debug_cmd_wtrace_clear(int id, const char* line);
void debug_cmd_wtrace_dump(int id, const char* line);
void debug_cmd_wtrace_stats(int id, const char* line);
void debug_cmd_wtrace_boot_dump(int id, const char* line);
void debug_cmd_wtrace_boot_summary(int id, const char* line);
void debug_cmd_wtrace_boot_stats(int id, const char* line);
void debug_cmd_wtrace_boot_reset(int id, const char* line);
void debug_cmd_wtrace_all_dump(int id, const char* line);
void debug_cmd_wtrace_all_stats(int id, const char* line);
void debug_cmd_wtrace_all_reset(int id, const char* line);
void debug_cmd_wtrace_trans_dump(int id, const char* line);
void debug_cmd_wtrace_trans_stats(int id, const char* line);
void debug_cmd_wtrace_trans_reset(int id, const char* line);
void debug_cmd_call_focus_dump(int id, const char* line);
void debug_cmd_call_focus_stats(int id, const char* line);
void debug_cmd_call_focus_reset(int id, const char* line);
// BIOS, HLE, dispatch-miss and kernel-event dumps.
void debug_cmd_unknown_dispatch_log(int id, const char* line);
void debug_cmd_bioscall_dump(int id, const char* line);
void debug_cmd_guest_tty_dump(int id, const char* line);
void debug_cmd_bios_info(int id, const char* line);
void debug_cmd_hle_dump(int id, const char* line);
void debug_cmd_evcb_snapshot(int id, const char* line);
void debug_cmd_evcb_walk_dump(int id, const char* line);
void debug_cmd_evcb_walk_stats(int id, const char* line);
void debug_cmd_imask_trace(int id, const char* line);
// Memory-card and SIO traces.
void debug_cmd_card_trace_dump(int id, const char* line);
void debug_cmd_card_txn_dump(int id, const char* line);
void debug_cmd_card_read_summary(int id, const char* line);
void debug_cmd_card_read_summary_reset(int id, const char* line);
void debug_cmd_card_data_writes(int id, const char* line);
void debug_cmd_card_data_writes_reset(int id, const char* line);
void debug_cmd_sio_irq_dump(int id, const char* line);
void debug_cmd_sio_irq_window(int id, const char* line);
void debug_cmd_card_handoff(int id, const char* line);
// Dirty-RAM interpreter logs and the retired register traces.
void debug_cmd_dirty_ram_stats(int id, const char* line);
void debug_cmd_dirty_ram_unsupported(int id, const char* line);
void debug_cmd_dirty_block_log(int id, const char* line);
void debug_cmd_dirty_flow_log(int id, const char* line);
void debug_cmd_dirty_insn_log(int id, const char* line);
void debug_cmd_dirty_insn_dump_file(int id, const char* line);
void debug_cmd_dirty_block_dump_file(int id, const char* line);
void debug_cmd_sreg_trace_dump(int id, const char* line);
void debug_cmd_sreg_trace_find(int id, const char* line);
void debug_cmd_sreg_trace_stats(int id, const char* line);
void debug_cmd_probe_trace(int id, const char* line);
// The function-entry trace.
void debug_cmd_fntrace_arm(int id, const char* line);
void debug_cmd_fntrace_arm_clear(int id, const char* line);
void debug_cmd_fntrace_armed(int id, const char* line);
void debug_cmd_fntrace_clear(int id, const char* line);
void debug_cmd_fntrace_dump(int id, const char* line);
// Dispatch counters and misses, the function rings and the event ring.
void debug_cmd_dispatch_stats(int id, const char* line);
void debug_cmd_segment_misses(int id, const char* line);
void debug_cmd_dispatch_check(int id, const char* line);
void debug_cmd_dispatch_tail(int id, const char* line);
void debug_cmd_card_mgr_trace(int id, const char* line);
void debug_cmd_fn_filter(int id, const char* line);
void debug_cmd_fn_disable(int id, const char* line);
void debug_cmd_fn_clear(int id, const char* line);
void debug_cmd_fn_stats(int id, const char* line);
void debug_cmd_fn_entry_dump(int id, const char* line);
void debug_cmd_fn_exit_dump(int id, const char* line);
void debug_cmd_fn_entry_tail(int id, const char* line);
void debug_cmd_event_ring_dump(int id, const char* line);
void debug_cmd_event_ring_tail(int id, const char* line);
void debug_cmd_event_ring_clear(int id, const char* line);
// Instruction freeze, call/return watch and register probes.
void debug_cmd_dirty_insn_gate(int id, const char* line);
void debug_cmd_insn_freeze(int id, const char* line);
void debug_cmd_insn_freeze_status(int id, const char* line);
void debug_cmd_insn_freeze_target(int id, const char* line);
void debug_cmd_insn_freeze_snapshot(int id, const char* line);
void debug_cmd_s3_smear_watch(int id, const char* line);
void debug_cmd_ra_load_watch(int id, const char* line);
void debug_cmd_callret_watch(int id, const char* line);
// CD-ROM loading: the DMA transfer log, read bursts and drive timing.
void debug_cmd_cd_read_log(int id, const char* line);
void debug_cmd_cdrom_instant_rate(int id, const char* line);
void debug_cmd_cd_overwrite(int id, const char* line);
void debug_cmd_cdrom_bursts(int id, const char* line);
void debug_cmd_cdrom_timing(int id, const char* line);
// The DMA controller and its trace rings.
void debug_cmd_dma_state(int id, const char* line);
void debug_cmd_dma_trace_dump(int id, const char* line);
void debug_cmd_dma_trace_clear(int id, const char* line);
void debug_cmd_dma_cdrom_history(int id, const char* line);
// Host input, pause, window and display settings. These use the host frame, which sits above the
// console: they are built in their own library (fenwarp_debug_host), linked into every program
// with the console.
void debug_cmd_host_key(int id, const char* line);
void debug_cmd_host_button(int id, const char* line);
void debug_cmd_host_mouse(int id, const char* line);
void debug_cmd_host_pause(int id, const char* line);
void debug_cmd_debug_key(int id, const char* line);
void debug_cmd_menu_host(int id, const char* line);
void debug_cmd_window_size(int id, const char* line);
void debug_cmd_scanline(int id, const char* line);
void debug_cmd_display_aspect(int id, const char* line);
// The presenter's screenshot and the on-screen-display picture (host frame too).
void debug_cmd_present_shot(int id, const char* line);
void debug_cmd_present_shot_seq(int id, const char* line);
void debug_cmd_host_osd_shot(int id, const char* line);
// Sound RAM, the SPU events, the audio trace and the host audio output (host frame too).
void debug_cmd_spu_status(int id, const char* line);
void debug_cmd_spu_voices(int id, const char* line);
void debug_cmd_spu_ram(int id, const char* line);
void debug_cmd_audio_wav(int id, const char* line);
void debug_cmd_spu_events(int id, const char* line);
void debug_cmd_spu_events_reset(int id, const char* line);
void debug_cmd_audio_events(int id, const char* line);
void debug_cmd_audio_stats(int id, const char* line);
// The disc tray, the Game menu and the loading switches (host frame too).
void debug_cmd_disc_select(int id, const char* line);
void debug_cmd_cd_reinsert(int id, const char* line);
void debug_cmd_disc_tray_log(int id, const char* line);
void debug_cmd_runtime_menu(int id, const char* line);
void debug_cmd_turbo_loads(int id, const char* line);
void debug_cmd_turbo_audio_sink(int id, const char* line);
void debug_cmd_load_transitions(int id, const char* line);
// Where host time goes: code samples, timing spans, frame wall-clock stamps and launch stages
// (host frame too).
void debug_cmd_host_profile(int id, const char* line);
void debug_cmd_host_span_ring(int id, const char* line);
void debug_cmd_frame_wall_ring(int id, const char* line);
void debug_cmd_host_launch_timings(int id, const char* line);
// The mods' counters and commands, the guest-function overrides, the kernel-code blessing, the
// resident disc-file cache and the netplay status.
void debug_cmd_mod_counters(int id, const char* line);
void debug_cmd_mod_cmd(int id, const char* line);
void debug_cmd_resident_status(int id, const char* line);
void debug_cmd_netplay_status(int id, const char* line);
void debug_cmd_resident_events(int id, const char* line);
void debug_cmd_kernel_bless(int id, const char* line);
void debug_cmd_func_override(int id, const char* line);
// The swap cadence and native-wide rendering (host frame too).
void debug_cmd_perf(int id, const char* line);
void debug_cmd_ws_nw(int id, const char* line);
// Render passes, stereo pairs, OpenXR and the frame trace (host commands).
void debug_cmd_render_pass_stats(int id, const char* line);
void debug_cmd_openxr_stats(int id, const char* line);
void debug_cmd_openxr_views(int id, const char* line);
void debug_cmd_openxr_control(int id, const char* line);
void debug_cmd_openxr_input(int id, const char* line);
void debug_cmd_openxr_hands(int id, const char* line);
void debug_cmd_stereo_stats(int id, const char* line);
void debug_cmd_frame_trace(int id, const char* line);
void debug_cmd_stereo_dump(int id, const char* line);
void debug_cmd_render_pass_dump(int id, const char* line);
void debug_cmd_render_pass_refuse(int id, const char* line);

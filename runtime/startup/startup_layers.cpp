/*
 * Installs the tables of the upper layers by calling their register functions one after another,
 * with the host's save-state front end passed in as an argument. Nothing is returned, so callers
 * get no result to check.
 */
#include "startup/startup_layers.h"

#include "debug/debug_host_register.h"
#include "debug/debug_server_register.h"
#include "gl/gl_renderer.h"
#include "host/host_savestate_notice.h"
#include "overlay_loader/overlay_loader.h"
#include "psx/ports/mod_core_hooks.h"
#include "renderpass/api/render_pass.h"
#include "savestate/savestate_register.h"
#include "startup/startup_exit.h"
#include "startup/startup_netplay.h"

void startup_register_console_layers() {
    overlay_loader_register();
    gl_renderer_register();
    gl_hd_register();
    session_exit_register();
    render_pass_register();
    mod_runtime_register();
    netplay_glue_register();
    savestate_register(host_savestate_frontend());
    debug_host_register();
    debug_server_register();
}

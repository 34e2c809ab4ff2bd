#include "host/host_diagnostics.h"

#include "host/host_frame_count.h"
#include "host/host_openxr_ready.h"

void host_frame_diagnostics_tick() {
    openxr_ready_report_tick(s_frame_count);
}

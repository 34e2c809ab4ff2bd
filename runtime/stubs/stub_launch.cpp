// Start-up and session launch without a launcher window.
#include "stubs/stub_launch.h"

#include "config/startup_disc_choice.h"

int launcher_handoff_run() {
    return 2;
}

void launcher_warning(const char* title, const char* text) {
    startup_report(ReportKind::warning, title, text);
}

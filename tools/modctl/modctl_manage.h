// The manager's operations behind modctl: resolution, selection changes, archives, migration and
// donor media. Each returns the process exit code.
#pragma once

namespace modctl {

int run_resolve(int argc, char** argv);
// enable, option, select, set-enabled, resource: one change, saved only when it succeeds.
int run_change(int argc, char** argv);
int run_install(int argc, char** argv);
int run_remove(int argc, char** argv);
int run_migrate(int argc, char** argv);
int run_media(int argc, char** argv);

} // namespace modctl

// The memory-card service behind the launcher's card manager: per slot a card file, the bytes last
// read from or written to it, and a draft the manager edits (copy, delete, import and export of
// single saves). A draft reaches its file only on request, after verified backups in two folders.
#pragma once

#include "config/startup_launcher_records.h"

// The service's function table (version 1). Its state lives in the handles `open` returns.
const RecompLauncherCCardApi* card_service_table();

// The memory-card service behind the launcher's card manager: per slot a card file, the bytes last
// read from or written to it, and a draft the manager edits (copy, delete, import and export of
// single saves). A draft reaches its file only on request, after verified backups in two folders.
#pragma once

#include "config/config_launcher_records.h"

#include <filesystem>
#include <string_view>

// The service's function table (version 1). Its state lives in the handles `open` returns; the
// backup folders the player chose are kept in memcard-backups.cfg in `config_folder` (the
// program's own folder), read by each later `open`.
const RecompLauncherCCardApi* card_service_table(const std::filesystem::path& config_folder);

// The disks a mount table (the /proc/self/mounts format) holds: distinct devices under /dev
// mounted writable. Backups need two folders on distinct volumes, unless the machine has one disk.
int card_disk_volumes(std::string_view mounts);

// The same for this machine's mounts; 0 when they cannot be read.
int card_local_disk_volumes();

// The launcher's mod failures and resource prompts: the provider's last failure turned into the
// status line's sentence, and the files and folders a mod feature needs, chosen through the pickers
// and handed to the provider. The lobby screens call the three unqualified functions too.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct LauncherModel;
struct RecompLauncherCModResource;

// The completion of a resource pick: the chosen path (null when the player cancelled) and whether
// the provider accepted it. May be empty.
using ModResourceDone = std::function<void(const char* path, bool applied)>;

// Writes a sentence explaining the provider's last failure into the status line (`mod_notice`),
// followed by the provider's own text as a technical detail. `model` must not be null.
void mod_note_error(LauncherModel* model);
// Asks, one after another, for the required resources of the feature from `start_index` on whose
// path is still empty; each accepted choice asks for the next one.
void prompt_missing_mod_resources(LauncherModel* model, const char* package_id,
                                  const char* feature_id, int start_index);
// Opens a file or folder picker for one resource and stores the choice through the provider (or
// queues its import); `done` is called once the picker answered.
void pick_mod_feature_resource(LauncherModel* model, const char* package_id, const char* feature_id,
                               const RecompLauncherCModResource& resource, ModResourceDone done);

namespace rui {

// The pickers a resource prompt opens, as `ui_pick_file` and `ui_pick_folder` take them.
using ModFilePicker = void (*)(LauncherModel* model, const char* title,
                               std::vector<std::string> filters, const char* description,
                               std::function<void(const char*)> on_pick);
using ModFolderPicker = void (*)(LauncherModel* model, const char* title,
                                 std::function<void(const char*)> on_pick);

// True when the resource's kind is exactly "directory" or "folder"; any other kind is a file.
bool mod_resource_is_directory(const RecompLauncherCModResource& resource);
// The picker filters of a comma-separated pattern list: every non-empty piece as it stands.
std::vector<std::string> mod_resource_filters(const char* patterns);
// Test seam: the pickers resource prompts open (null: the launcher's own pickers).
void mod_resource_set_pickers(ModFilePicker file, ModFolderPicker folder);

} // namespace rui

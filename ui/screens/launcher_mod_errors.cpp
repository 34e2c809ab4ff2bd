/*
 * Turns a failed mod operation into a translated sentence in `mod_notice`, and asks the player for
 * the files or folders a feature still lacks. Failures are recognised by words inside the
 * provider's text, so the provider's wording decides which sentence appears. The prompts form a
 * chain of callbacks: one picker opens, its answer goes to the provider, and an accepted answer
 * resumes the search at the next index. Two file-level pointers, shared by every prompt, decide
 * which pickers open.
 */
#include "screens/launcher_mod_errors.h"

#include "screens/launcher_mod_slots.h"

#include "launcher/launcher_jobs.h"
#include "launcher/launcher_mod_provider.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_text.h"
#include "launcher/launcher_texts.h"
#include "screens/launcher_pick.h"

#include <cstring>
#include <string>
#include <utility>

namespace {

constexpr const char* kGenericFailure = "The mod operation failed.";
constexpr const char* kPluginPhrase = "trusted plugin is unavailable";

rui::ModFilePicker s_file_picker = nullptr;
rui::ModFolderPicker s_folder_picker = nullptr;

using rui::mod_provider_of;
using rui::mod_slot;

// The provider's last failure, or the generic text when it gives none.
std::string raw_error(const LauncherModel* model) {
    // Only null is replaced here; an empty text passes through as it is.
    const char* text = rui::mod_provider_error(mod_provider_of(model));
    return text ? text : kGenericFailure;
}

// The enhancement id: what follows the first ':' after the phrase, without leading spaces.
std::string enhancement_id(const std::string& raw, size_t phrase_at) {
    // The search starts behind the phrase so that an earlier colon is ignored: "load: trusted
    // plugin is unavailable: abc" gives "abc". Everything up to the end of the text belongs to the
    // id.
    const size_t colon = raw.find(':', phrase_at + std::strlen(kPluginPhrase));
    if (colon == std::string::npos) return {};
    const size_t first = raw.find_first_not_of(' ', colon + 1);
    return first == std::string::npos ? std::string() : raw.substr(first);
}

// The explanation of a failure text, or "" when none applies.
std::string explanation(const std::string& raw) {
    // The plugin phrase is tested first because its text could also contain the looser words
    // tested below. All these searches are case-sensitive.
    const size_t phrase_at = raw.find(kPluginPhrase);
    if (phrase_at != std::string::npos) {
        return std::string(launcher_i18n_pair("The enhancement \"", "O aprimoramento \"")) +
               enhancement_id(raw, phrase_at) +
               launcher_with_program_name(launcher_i18n_pair(
                   "\" is not part of this game executable. This happens when an old {program} "
                   "is opened next to newer files. Download the latest release and open the new "
                   "executable.",
                   "\" não faz parte deste executável. Isso acontece quando um {program} antigo "
                   "é aberto junto de arquivos novos. Baixe a versão mais recente e abra o "
                   "executável novo."));
    }
    // Both words may stand anywhere and in either order, and "cannot" also counts as "not".
    if (raw.find("disc") != std::string::npos && raw.find("not") != std::string::npos) {
        return launcher_i18n_pair(
            "The disc image was not accepted. Use your own Marrowline (USA, SLUS-07719) image in "
            ".cue/.bin or .chd format.",
            "A imagem do disco não foi aceita. Use a sua própria imagem do Marrowline (USA, "
            "SLUS-07719) em .cue/.bin ou .chd.");
    }
    // A text that also meets the disc test never gets here, so it is explained as a disc problem.
    if (raw.find("BIOS") != std::string::npos || raw.find("bios") != std::string::npos) {
        return launcher_i18n_pair("The BIOS could not be used. Press \"Use OpenBIOS\" on the "
                                  "Settings page or pick your own BIOS file.",
                                  "Não foi possível usar a BIOS. Use o botão \"Usar OpenBIOS\" em "
                                  "Configurações ou escolha o seu arquivo de BIOS.");
    }
    return {};
}

void set_status(LauncherModel* model, const std::string& text) {
    // `sizeof` gives the buffer's size only while `mod_notice` is an array member; with a pointer
    // it would give the pointer's size.
    lm_copy_text(model->mod_notice, sizeof(model->mod_notice), text.c_str());
}

// "<label> <what>", the status line of a resource pick.
void set_status_about(LauncherModel* model, const std::string& label, const char* what) {
    set_status(model, label + what);
}

} // namespace

void mod_note_error(LauncherModel* model) {
    const std::string raw = raw_error(model);
    const std::string why = explanation(raw);
    if (why.empty()) {
        set_status(model, raw);
        return;
    }
    set_status(model,
               why + "\n" + launcher_i18n_pair("Technical detail: ", "Detalhe técnico: ") + raw);
}

void prompt_missing_mod_resources(LauncherModel* model, const char* package_id,
                                  const char* feature_id, int start_index) {
    const RecompLauncherCModProvider* p = mod_provider_of(model);
    // The setter is checked although it is not called here: without it pick_mod_feature_resource
    // returns without opening a picker.
    if (!p || !p->feature_resource_count || !p->feature_resource_get ||
        !p->feature_resource_set_path)
        return;
    const int count = mod_slot<LauncherModResourceCountFn>(p->feature_resource_count)(
        p->context, package_id, feature_id);
    const auto get = mod_slot<LauncherModResourceGetFn>(p->feature_resource_get);
    for (int i = start_index < 0 ? 0 : start_index; i < count; ++i) {
        // Zeroed for each index, so no field of the previous resource remains if the provider
        // fills only some.
        RecompLauncherCModResource resource{};
        if (!get(p->context, package_id, feature_id, i, &resource)) continue;
        if (!resource.required || resource.path[0]) continue;
        // The callback runs when the picker answers, when the caller's strings may be gone, so it
        // owns copies. A std::string must not be built from null, hence "".
        std::string package = package_id ? package_id : "";
        std::string feature = feature_id ? feature_id : "";
        std::string label = resource.label;
        pick_mod_feature_resource(
            model, package_id, feature_id, resource,
            [model, package = std::move(package), feature = std::move(feature), i,
             label = std::move(label)](const char* path, bool applied) {
                // With resources 0 and 2 missing, accepting 0 resumes at 1, passes over it and
                // asks for 2. A path that came back unapplied, rejected or sent to import, matches
                // neither branch and ends the chain without touching the notice.
                if (applied)
                    prompt_missing_mod_resources(model, package.c_str(), feature.c_str(), i + 1);
                else if (!path)
                    set_status_about(model, label,
                                     " not selected. Select it under Files before PLAY.");
            });
        // One picker at a time: the callback, not this loop, continues with the later resources.
        return;
    }
}

// When the provider or its setter is absent, this returns without a picker and without calling
// `done`.
void pick_mod_feature_resource(LauncherModel* model, const char* package_id, const char* feature_id,
                               const RecompLauncherCModResource& resource, ModResourceDone done) {
    const RecompLauncherCModProvider* p = mod_provider_of(model);
    if (!p || !p->feature_resource_set_path) return;
    std::vector<std::string> filters = rui::mod_resource_filters(resource.file_patterns);
    const bool import = resource.importable && p->import_resource;
    // `resource` may be a local of the caller, so its id and label are copied. `model` and `p` are
    // captured as plain pointers and must outlive the open picker.
    auto on_pick = [model, p, package = std::string(package_id ? package_id : ""),
                    feature = std::string(feature_id ? feature_id : ""),
                    id = std::string(resource.id), label = std::string(resource.label), import,
                    done = std::move(done)](const char* path) {
        bool applied = false;
        if (path && import) {
            // `applied` stays false on this branch, so `done` receives the path together with
            // false.
            launcher_model_import_mod_resource(model, package.c_str(), feature.c_str(), id.c_str(),
                                               path);
        } else if (path) {
            applied = mod_slot<LauncherModResourceSetPathFn>(p->feature_resource_set_path)(
                          p->context, package.c_str(), feature.c_str(), id.c_str(), path) != 0;
            // The notice is written before `done` runs, so a follow-up prompt can replace it with
            // its own.
            if (applied)
                set_status_about(model, label, " verified. Changes apply on PLAY.");
            else
                mod_note_error(model);
        }
        // Calling an empty std::function would throw, and callers may pass none.
        if (done) done(path, applied);
    };
    const char* title = resource.label;
    if (rui::mod_resource_is_directory(resource)) {
        (s_folder_picker ? s_folder_picker : ui_pick_folder)(model, title, std::move(on_pick));
        return;
    }
    const char* description = resource.file_description[0] ? resource.file_description : nullptr;
    (s_file_picker ? s_file_picker : ui_pick_file)(model, title, std::move(filters), description,
                                                   std::move(on_pick));
}

namespace rui {

bool mod_resource_is_directory(const RecompLauncherCModResource& resource) {
    return std::strcmp(resource.format, "directory") == 0 ||
           std::strcmp(resource.format, "folder") == 0;
}

std::vector<std::string> mod_resource_filters(const char* patterns) {
    std::vector<std::string> out;
    if (!patterns) return out;
    const std::string all = patterns;
    size_t begin = 0;
    // `<=` admits a last empty piece, and the final round sets `begin` to size + 1, which ends the
    // loop. For "*.cue,,*.chd" the pieces start at 0, 6 and 7; the one at 6 is empty and dropped.
    while (begin <= all.size()) {
        size_t end = all.find(',', begin);
        if (end == std::string::npos) end = all.size();
        // Spaces are kept: "*.cue, *.chd" gives " *.chd" as its second filter.
        if (end > begin) out.push_back(all.substr(begin, end - begin));
        begin = end + 1;
    }
    return out;
}

// The setting stays for the whole process until the next call; each null restores just that one
// picker.
void mod_resource_set_pickers(ModFilePicker file, ModFolderPicker folder) {
    s_file_picker = file;
    s_folder_picker = folder;
}

} // namespace rui

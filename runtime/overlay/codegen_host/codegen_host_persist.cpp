/*
 * Keeps the player's disc and BIOS choices in small text files and mirrors them in the shared
 * CodegenHostState. The launcher callbacks update the state where needed and pass the value to
 * codegen_write_sidecars, which repeats it in each distinct folder so that a later run can find it
 * from any of them. BIOS names are resolved to full paths first, while disc paths are stored as
 * they were given.
 */
#include "overlay/codegen_host/codegen_host_persist.h"

#include "config/config_atomic_write.h"
#include "overlay/codegen_host/codegen_host_paths.h"
#include "overlay/codegen_host/codegen_host_state.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {

constexpr const char* kDiscSidecar = "disc.cfg";
constexpr const char* kBiosSidecar = "bios.cfg";
constexpr size_t kDiscSetTextMax = 8238;
constexpr size_t kDiscPathMax = 1023;

void write_sidecar(const std::string& folder, const char* name, const std::string& value) {
    std::string path;
    // A folder that is missing or has an empty name, such as an unset build folder, is skipped
    // without a message. Nothing is created here.
    if (!codegen_is_dir(folder) || !codegen_join_path(path, kCodegenPathBytes, folder, name))
        return;
    if (value.empty()) {
        std::remove(path.c_str());
        return;
    }
    std::string error;
    // A failed write is only logged, so one read-only folder does not keep the others from being
    // written.
    if (!psx::atomic_write_file(path, value + "\n", &error))
        std::fprintf(stderr, "fenwarp-codegen: cannot write %s: %s\n", path.c_str(), error.c_str());
}

} // namespace

std::string codegen_absolutize_existing_file(const std::string& name) {
    const CodegenHostState& s = codegen_host_state();
    std::vector<std::string> candidates = {name};
    // An absolute name has a single candidate. A relative one is tried from the working folder
    // first, since the unchanged name heads the list.
    if (!name.empty() && name[0] != '/') {
        std::string joined;
        if (codegen_join_path(joined, kCodegenPathBytes, s.project_root, name))
            candidates.push_back(joined);
        if (!s.exe_path.empty() &&
            codegen_join_path(joined, kCodegenPathBytes, codegen_parent_folder(s.exe_path), name))
            candidates.push_back(joined);
    }
    for (const std::string& candidate : candidates) {
        if (!codegen_is_file(candidate)) continue;
        std::error_code error;
        const std::filesystem::path full = std::filesystem::absolute(candidate, error);
        // If the full path cannot be formed, the candidate itself is still returned, because the
        // file is known to exist.
        return error ? candidate : full.string();
    }
    return {};
}

namespace {

void persist_bios(const char* bios) {
    if (bios == nullptr) return;
    CodegenHostState& s = codegen_host_state();
    // Set for an empty choice too: that is how a deliberate built-in BIOS is told apart from no
    // choice, and it keeps generate from reading "bios.cfg" again.
    s.wizard_bios_explicit = true;
    s.wizard_bios = bios[0] != '\0' ? codegen_absolutize_existing_file(bios) : std::string();
    codegen_write_sidecars(kBiosSidecar, s.wizard_bios);
}

} // namespace

void codegen_write_sidecars(const char* name, const std::string& value) {
    const CodegenHostState& s = codegen_host_state();
    std::error_code error;
    const std::string cwd = std::filesystem::current_path(error).string();
    std::vector<std::string> folders = {s.project_root};
    if (!error) folders.push_back(cwd);
    if (!s.exe_path.empty()) folders.push_back(codegen_parent_folder(s.exe_path));
    folders.push_back(s.build_dir);
    std::vector<std::string> done;
    for (const std::string& folder : folders) {
        // The project root, working folder and product folder are often the same place. The test
        // compares text, so two spellings of one folder are both written, with the same value.
        bool seen = false;
        for (const std::string& other : done)
            seen = seen || other == folder;
        if (seen) continue;
        done.push_back(folder);
        write_sidecar(folder, name, value);
    }
}

void codegen_persist_setup(void*, const char* disc, const char* bios) {
    persist_bios(bios);
    if (disc == nullptr || disc[0] == '\0') return;
    codegen_write_sidecars(kDiscSidecar, disc);
}

void codegen_persist_setup_discs(void*, const char* const* discs, int32_t count, const char* bios) {
    persist_bios(bios);
    if (discs == nullptr || count <= 0) return;
    CodegenHostState& s = codegen_host_state();
    s.wizard_discs.clear();
    size_t used = 0;
    for (int32_t i = 0; i < count && s.wizard_discs.size() < kCodegenMaxDiscs; ++i) {
        const std::string path = discs[i] != nullptr ? discs[i] : "";
        s.wizard_discs.push_back(path.substr(0, kDiscPathMax));
        // Remembers the length up to the last non-empty entry. For "a", "", "b", "" it ends at 3,
        // so the resize drops the trailing blank but keeps the gap, and later discs hold their
        // positions.
        if (!path.empty()) used = s.wizard_discs.size();
    }
    s.wizard_discs.resize(used);
    if (used == 0) return;
    std::string text;
    for (size_t i = 0; i < used; ++i)
        text += (i > 0 ? "\n" : "") + s.wizard_discs[i];
    // An oversized set is kept in the state for this run, but the existing "disc.cfg" files stay
    // as they were.
    if (text.size() > kDiscSetTextMax) return;
    codegen_write_sidecars(kDiscSidecar, text);
}

// The HD texture session itself: configuration and reload (layout choice, pack creation, preload,
// carrying tracking over), shutdown, the dump switch, diagnostics and the small counting calls.
#include "content/gpu_hd_textures_state.h"

#include "content/texpack_dump.h"
#include "content/texpack_pack.h"
#include "content/texpack_state.h"
#include "content/texpack_tracking.h"
#include "util/util_hook_slot.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr const char* kSelectFolder = "Select an external texture-pack directory.";
constexpr const char* kNoSession = "No texture-pack session is active.";
constexpr const char* kCarryTexpack = "Could not preserve texture-upload tracking during reload.";
constexpr const char* kCarryHashedSave =
    "Could not save hash-named texture-upload tracking during reload.";
constexpr const char* kCarryHashedLoad =
    "Could not restore hash-named texture-upload tracking during reload.";
constexpr const char* kLabelsFile = "Hashes.ini";
constexpr std::string_view kReplacementSuffix = "-texture-replacements";
constexpr const char* kReplacementsFolder = "replacements";
constexpr const char* kDumpsFolder = "dumps";
constexpr size_t kPrivateMessageBytes = 256;
constexpr unsigned kPreloadCapMiB = 512;
constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kPreloadCap = uint64_t{kPreloadCapMiB} * kMiB;
constexpr unsigned kPreloadWorkers = 4;

void write_err(char* err, size_t size, const std::string& text) {
    texpack_error_text(err, size, text);
}

// Links are not followed, so a dangling symbolic link counts as present. A status that cannot be
// read counts as absent.
bool exists_any(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// Trailing slashes are cut first because filename() of "packs/foo/" is empty; here it gives "foo".
// A lone "/" is kept.
std::string last_component(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    return fs::path(trimmed).filename().string();
}

// Recognises the hash-named layout by the labels file in the folder or its parent, or by the
// folder name's ending: "game-texture-replacements" matches. The length is checked first, since
// the subtraction would wrap for a shorter name.
bool hash_named_layout(const std::string& path) {
    const fs::path folder(path);
    if (exists_any(folder / kLabelsFile) || exists_any(folder.parent_path() / kLabelsFile))
        return true;
    const std::string last = last_component(path);
    return last.size() >= kReplacementSuffix.size() &&
           last.compare(last.size() - kReplacementSuffix.size(), kReplacementSuffix.size(),
                        kReplacementSuffix) == 0;
}

// Preloads both packs within the one shared cap and prints the summary line.
void preload(GpuHdSession& s) {
    const auto start = std::chrono::steady_clock::now();
    TexPackPreloadStats a;
    const int ra = texpack_preload(s.texpack.get(), kPreloadCap, kPreloadWorkers, &a);
    HdTexturePreloadStats b;
    // Starts at 1, the complete result, so that a session without a hash-named pack can still be
    // reported as complete.
    int rb = 1;
    if (s.hashed) {
        // The second pack gets what the first left over: after 200 MiB, 312 of the 512 remain. The
        // comparison keeps the unsigned subtraction from wrapping.
        const uint64_t cap = a.resident_bytes > kPreloadCap ? 0 : kPreloadCap - a.resident_bytes;
        rb = hd_texture_pack_preload(s.hashed.get(), cap, kPreloadWorkers, &b);
    }
    const long long elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - start)
                                  .count();
    // Nothing to preload and no error prints no line. An error is reported even when no candidate
    // was found.
    if (a.candidates + b.candidates == 0 && ra >= 0 && rb >= 0) return;
    const char* suffix = (ra < 0 || rb < 0)     ? " (preload error)"
                         : (ra == 1 && rb == 1) ? " (complete)"
                                                : " (partial)";
    std::printf(
        "fenwarp: texture pack: preloaded %d/%d images (%.1f MiB) in %lld ms%s; %d over the "
        "%u MiB preload cap, %d failed (%d worker errors); the rest decode on demand\n",
        static_cast<int>(a.resident + b.resident), static_cast<int>(a.candidates + b.candidates),
        static_cast<double>(a.resident_bytes + b.resident_bytes) / kMiB, elapsed, suffix,
        static_cast<int>(a.over_budget + b.over_budget), kPreloadCapMiB,
        static_cast<int>(a.not_loaded + b.not_loaded), static_cast<int>(a.errors + b.errors));
    std::fflush(stdout);
}

// Carries the current session's tracking into the new one; an empty text on success.
std::string carry_tracking(GpuHdSession& current, GpuHdSession& fresh) {
    // The texupload/texpage tracking is copied for either layout, since each session has a
    // TexPack. The hash-named tracking goes through a saved blob, and just when both sessions have
    // such a pack.
    if (!texpack_copy_tracking(fresh.texpack.get(), current.texpack.get())) return kCarryTexpack;
    if (current.hashed && fresh.hashed) {
        uint8_t* blob = nullptr;
        size_t size = 0;
        if (!hd_texture_pack_tracking_state_save(current.hashed.get(), &blob, &size))
            return kCarryHashedSave;
        const int loaded = hd_texture_pack_tracking_state_load(fresh.hashed.get(), blob, size);
        // Freed before the result is looked at, so success and failure both release the blob.
        std::free(blob);
        if (!loaded) return kCarryHashedLoad;
        fresh.restage = current.restage;
    }
    return {};
}

// Steps 3 to 12 of configure with a non-empty path; 0 leaves the current session as it was.
int configure_path(const char* path, bool replacements, bool dump, char* err, size_t err_size) {
    GpuHdGlobals& g = gpu_hd_globals();
    // The new session is built apart from the current one, so a pack that cannot be opened or a
    // thrown exception leaves g.session in place.
    auto fresh = std::make_unique<GpuHdSession>();
    fresh->path = path;
    fresh->replacements = replacements;
    fresh->dump = dump;
    HdTexturePack* hashed = nullptr;
    if (hash_named_layout(fresh->path)) {
        // A folder recognised as hash-named must open as such, and its error goes to the caller.
        // For other folders the attempt is a probe: its message is dropped, and a null pack
        // selects the texupload/texpage layout.
        if (!hd_texture_pack_create(path, &hashed, err, err_size)) return 0;
    } else {
        char ignored[kPrivateMessageBytes] = {};
        hd_texture_pack_create(path, &hashed, ignored, sizeof ignored);
    }
    fresh->hashed.reset(hashed);
    // A texupload/texpage pack gets both of its subfolders. Choosing "pack/replacements" itself
    // makes "pack" the root, so "pack/dumps" lands beside it and not inside. create_directories
    // may throw; gpu_hd_textures_configure catches that.
    if (!fresh->hashed) {
        fs::path root(fresh->path);
        if (last_component(fresh->path) == kReplacementsFolder) root = root.parent_path();
        fs::create_directories(root / kReplacementsFolder);
        fs::create_directories(root / kDumpsFolder);
    }
    TexPack* texpack = nullptr;
    // Made for the hash-named layout too, because the rest of the session code uses texpack
    // without checking for it.
    if (!texpack_create(path, &texpack, err, err_size)) return 0;
    fresh->texpack.reset(texpack);
    if (replacements) preload(*fresh);
    if (g.session) {
        gpu_hd_renderer().clear_cache();
        char flush[kPrivateMessageBytes] = {};
        // The old session's dumps are written out before it is replaced. If that fails the switch
        // is refused, and the old session also keeps the message for the diagnostics.
        if (texpack_flush_dumps(g.session->texpack.get(), flush, sizeof flush) < 0) {
            g.session->last_error = flush;
            write_err(err, err_size, flush);
            return 0;
        }
        // Tracking is worth carrying when the old session had a switch on and the folder is
        // unchanged, as in a reload. The paths are compared as text, so another spelling of the
        // same folder starts with empty tracking.
        if ((g.session->replacements || g.session->dump) && g.session->path == fresh->path) {
            const std::string failure = carry_tracking(*g.session, *fresh);
            if (!failure.empty()) {
                write_err(err, err_size, failure);
                return 0;
            }
        }
    }
    // From here on no step returns failure. The renderer is switched and emptied first, then the
    // assignment destroys the old session and its packs.
    gpu_hd_renderer().set_mode(replacements ? 1 : (dump ? 1 : 0));
    gpu_hd_renderer().clear_cache();
    g.session = std::move(fresh);
    ++g.generation;
    GpuHdSession& s = *g.session;
    TexPackInfo info;
    texpack_get_info(s.texpack.get(), &info);
    HdTexturePackInfo hinfo;
    hd_texture_pack_get_info(s.hashed.get(), &hinfo);
    // A hash-named pack supplies the counts when there is one. The ignored count comes from the
    // TexPack in both cases.
    const size_t count = s.hashed ? hinfo.usable_keys : info.replacement_count;
    const size_t ambiguous = s.hashed ? hinfo.ambiguous_keys : info.ambiguous_count;
    std::printf("fenwarp: texture pack '%s': %zu replacements, %zu ambiguous, %zu ignored\n",
                s.path.c_str(), count, ambiguous, static_cast<size_t>(info.ignored_count));
    std::fflush(stdout);
    if (info.diagnostic != nullptr && info.diagnostic[0] != '\0')
        std::fprintf(stderr, "fenwarp: texture pack: %s\n", info.diagnostic);
    return 1;
}

} // namespace

void GpuHdPackDeleter::operator()(HdTexturePack* pack) const {
    hd_texture_pack_destroy(pack);
}
void GpuHdPackDeleter::operator()(TexPack* pack) const {
    texpack_destroy(pack);
}

// The explicit resets fix the order, hash-named pack first, whatever order the members are
// declared in.
GpuHdSession::~GpuHdSession() {
    hashed.reset();
    texpack.reset();
}

// A function-local static is built on first use, so callers do not depend on the initialisation
// order of other files.
GpuHdGlobals& gpu_hd_globals() {
    static GpuHdGlobals globals;
    return globals;
}

namespace {

void no_cache_clear() {}
int no_cache_entry(uint64_t, uint64_t, int*, int*) {
    return 0;
}
void no_mode(int) {}
void no_render_thread(const char*) {}

// With each entry filled by a function that does nothing, the session can call the renderer
// without testing for null.
constexpr GpuHdTextureRenderer kNoRenderer = {no_cache_clear, no_cache_entry, no_mode,
                                              no_render_thread};

// Installed by the host, never reset with the session.
constinit HookSlot<GpuHdTextureRenderer> s_renderer{kNoRenderer};

} // namespace

void gpu_hd_textures_set_renderer(const GpuHdTextureRenderer* renderer) {
    s_renderer.install(renderer);
}

const GpuHdTextureRenderer& gpu_hd_renderer() {
    return s_renderer.get();
}

// Empties what was learned from VRAM while the session stays open with its folder, switches and
// counters. The composition list and its byte count must be cleared together to stay in step, and
// a copy begun earlier is no longer pending.
void gpu_hd_full_reset(GpuHdSession& session) {
    gpu_hd_renderer().clear_cache();
    session.compositions.clear();
    session.composition_bytes = 0;
    session.copy_pending = false;
    hd_texture_pack_reset_tracking(session.hashed.get());
    texpack_reset_tracking(session.texpack.get());
}

// An empty path with both switches off closes the session and returns 1; with either switch on it
// returns 0 and asks for a folder. A real path goes to configure_path, whose exceptions end here,
// because the interface reports failure by result and text.
int gpu_hd_textures_configure(const char* path, int replacements, int dump, char* err,
                              size_t err_size) {
    if (err != nullptr && err_size != 0) err[0] = '\0';
    GpuHdGlobals& g = gpu_hd_globals();
    if (path == nullptr || path[0] == '\0') {
        if (replacements != 0 || dump != 0) {
            write_err(err, err_size, kSelectFolder);
            return 0;
        }
        gpu_hd_renderer().set_mode(0);
        gpu_hd_renderer().clear_cache();
        g.session.reset();
        // The generation advances when a session is replaced or closed, even if none was open.
        ++g.generation;
        return 1;
    }
    try {
        return configure_path(path, replacements != 0, dump != 0, err, err_size);
    } catch (const std::exception& e) {
        write_err(err, err_size, e.what());
    } catch (...) {
        write_err(err, err_size, "allocation failed");
    }
    return 0;
}

int gpu_hd_textures_reload(char* err, size_t err_size) {
    if (err != nullptr && err_size != 0) err[0] = '\0';
    const GpuHdSession* s = gpu_hd_globals().session.get();
    if (s == nullptr) {
        write_err(err, err_size, kNoSession);
        return 0;
    }
    // A copy, because a successful configure destroys the session that owns the original text.
    // Passing the same path is also what lets configure_path carry the tracking over.
    const std::string path = s->path;
    return gpu_hd_textures_configure(path.c_str(), s->replacements ? 1 : 0, s->dump ? 1 : 0, err,
                                     err_size);
}

// Takes the same steps as configuring an empty path. It may be called with no session, as
// resetting an empty pointer does nothing.
void gpu_hd_textures_shutdown() {
    GpuHdGlobals& g = gpu_hd_globals();
    gpu_hd_renderer().set_mode(0);
    gpu_hd_renderer().clear_cache();
    g.session.reset();
    ++g.generation;
}

void gpu_hd_textures_set_dump_enabled(int enabled) {
    GpuHdSession* s = gpu_hd_globals().session.get();
    const bool on = enabled != 0;
    if (s == nullptr || s->dump == on) return;
    // The renderer's thread must have let go of the shared state before the dumps are flushed or
    // the tracking is cleared.
    gpu_hd_renderer().render_thread_sync("hd_set_dump");
    if (!on) {
        char flush[kPrivateMessageBytes] = {};
        // After a failed flush the dump switch stays on, so a later call to turn it off tries the
        // flush again. Meanwhile dump_failed makes gpu_hd_textures_get_diag report dumping as off.
        if (texpack_flush_dumps(s->texpack.get(), flush, sizeof flush) < 0) {
            s->last_error = flush;
            s->dump_failed = true;
            return;
        }
    }
    // Both switches were off until now, so dumping starts from empty tracking. With replacements
    // on, the tracking is in use and is kept.
    if (on && !s->replacements) gpu_hd_full_reset(*s);
    // Turning dumps off leaves the renderer's mode at 1 while replacements still need it.
    gpu_hd_renderer().set_mode(on || s->replacements ? 1 : 0);
    s->dump = on;
    s->dump_failed = false;
}

int gpu_hd_textures_dump_enabled() {
    const GpuHdSession* s = gpu_hd_globals().session.get();
    return s != nullptr && s->dump ? 1 : 0;
}

int gpu_hd_textures_replacements_enabled() {
    const GpuHdSession* s = gpu_hd_globals().session.get();
    return s != nullptr && s->replacements ? 1 : 0;
}

// A session can be open and still inactive: a valid path configured with both switches off gives 0
// here.
int gpu_hd_textures_active() {
    const GpuHdSession* s = gpu_hd_globals().session.get();
    return s != nullptr && (s->replacements || s->dump) ? 1 : 0;
}

void gpu_hd_textures_reset_tracking() {
    GpuHdSession* s = gpu_hd_globals().session.get();
    if (s != nullptr) gpu_hd_full_reset(*s);
}

void gpu_hd_textures_get_diag(GpuHdTextureDiag* out) {
    if (out == nullptr) return;
    *out = GpuHdTextureDiag{};
    // Without a session both texts are empty strings rather than null, so the caller can print
    // them directly.
    out->root = "";
    out->diagnostic = "";
    GpuHdSession* s = gpu_hd_globals().session.get();
    if (s == nullptr) return;
    gpu_hd_renderer().render_thread_sync("hd_diag");
    // Points into the session, so the text is good until the session is replaced or closed.
    out->root = s->path.c_str();
    out->active = s->replacements || s->dump ? 1 : 0;
    out->replacements = s->replacements ? 1 : 0;
    out->dump = s->dump && !s->dump_failed ? 1 : 0;
    out->format = s->hashed ? 1 : 2;
    out->draw_queries = s->draw_queries;
    out->matched_draws = s->matched_draws;
    out->ready_draws = s->ready_draws;
    out->applied_draws = s->applied_draws;
    out->composition_hits = s->composition_hits;
    out->composition_builds = s->composition_builds;
    out->composition_pixels = s->composition_pixels;
    out->gl_uploads = s->gl_uploads;
    out->gl_evictions = s->gl_evictions;
    TexPackInfo info;
    texpack_get_info(s->texpack.get(), &info);
    out->dumped_textures = info.dumped_textures;
    out->pending_dump_sources = info.pending_dump_sources;
    out->decoded_images = info.decoded_images;
    out->decode_evictions = info.decode_evictions;
    out->decoded_bytes = info.decoded_bytes;
    HdTexturePackInfo hinfo;
    hd_texture_pack_get_info(s->hashed.get(), &hinfo);
    out->replacement_count = s->hashed ? hinfo.usable_keys : info.replacement_count;
    // The pack's message and the session's last error are joined as "first; second", with no
    // separator when one is missing.
    std::string text = info.diagnostic != nullptr ? info.diagnostic : "";
    if (!s->last_error.empty()) {
        if (!text.empty()) text += "; ";
        text += s->last_error;
    }
    try {
        // A repeated text reuses the last entry, so polling does not grow the list. A new text is
        // added without overwriting older ones, since callers may still hold pointers to them; the
        // container must therefore keep its elements in place as it grows.
        if (s->diagnostic_texts.empty() || s->diagnostic_texts.back() != text)
            s->diagnostic_texts.push_back(std::move(text));
        out->diagnostic = s->diagnostic_texts.back().c_str();
    } catch (...) {
        out->diagnostic = "";
    }
}

int gpu_hd_textures_debug_uploads_at(int x, int y, char* out, size_t capacity) {
    // Emptied first, so that without a session the caller finds an empty string and not old
    // contents.
    if (out != nullptr && capacity != 0) out[0] = '\0';
    GpuHdSession* s = gpu_hd_globals().session.get();
    if (s == nullptr) return 0;
    gpu_hd_renderer().render_thread_sync("hd_uploads");
    // Asks the hash-named pack alone; uploads tracked by the TexPack are not listed.
    return hd_texture_pack_debug_uploads_at(s->hashed.get(), x, y, out, capacity);
}

void gpu_hd_textures_note_applied() {
    GpuHdSession* s = gpu_hd_globals().session.get();
    if (s != nullptr) ++s->applied_draws;
}

// One call serves both counters: nonzero counts an eviction, zero an upload.
void gpu_hd_textures_note_gl_cache(int evicted) {
    GpuHdSession* s = gpu_hd_globals().session.get();
    if (s == nullptr) return;
    if (evicted != 0)
        ++s->gl_evictions;
    else
        ++s->gl_uploads;
}

// Stores the pointer and leaves the tracking as it is. gpu_hd_textures_set_vram also clears what
// was tracked, for memory whose contents no longer match it. The memory stays the caller's.
void gpu_hd_textures_bind_vram(uint16_t* vram) {
    gpu_hd_globals().native_vram = vram;
}

void gpu_hd_textures_set_vram(uint16_t* vram) {
    GpuHdGlobals& g = gpu_hd_globals();
    g.native_vram = vram;
    if (g.session) gpu_hd_full_reset(*g.session);
}

// Kept outside the session, so the setting lasts through a reload or shutdown.
void gpu_hd_textures_suppress_dumps(int suppress) {
    gpu_hd_globals().dumps_suppressed = suppress != 0;
}

// Generation and composition serial go back to 0, so each test sees the same numbering. The
// installed renderer table stays.
void gpu_hd_textures_reset_for_tests() {
    GpuHdGlobals& g = gpu_hd_globals();
    g.session.reset();
    g.generation = 0;
    g.native_vram = nullptr;
    g.dumps_suppressed = false;
    g.composition_serial = 0;
}

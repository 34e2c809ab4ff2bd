// hd_textures: reports the HD texture session and switches its replacements, dumping and reload.
#include "content/gpu_hd_textures.h"
#include "debug/debug_commands.h"
#include "debug/debug_reply_pieces.h"
#include "debug/debug_requests.h"
#include "psx/gpu/gr_backend.h"
#include "util/util_json.h"

#include <string>

namespace {

// Both the buffer in debug_cmd_hd_textures and the size passed along with it in apply use this
// constant, because apply sees only a pointer and cannot measure the buffer.
constexpr size_t kErrorBytes = 512;
// Limits on the raw text in bytes, taken before quoting, so the escaped form in the reply can be
// longer.
constexpr size_t kRootMax = 8191, kDiagnosticMax = 4095;
// "replacements" and "dump" left as they are.
constexpr int kUnchanged = -1;

const char* flag(int on) {
    return on ? "true" : "false";
}

// Cuts before quoting, so the cut can never split an escape sequence or drop the closing quote. A
// null text is treated as an empty string.
std::string quoted_cut(const char* text, size_t max) {
    std::string s = text != nullptr ? text : "";
    if (s.size() > max) s.resize(max);
    return json_quote(s);
}

// uint64_t is unsigned long on some platforms, while %llu in a variadic call needs exactly
// unsigned long long.
unsigned long long ull(uint64_t v) {
    return static_cast<unsigned long long>(v);
}

// The changes a request asks for; an error text, or null when they were made.
const char* apply(const char* line, const GpuHdTextureDiag& diag, char* err) {
    const int replacements = json_get_int(line, "replacements", kUnchanged);
    const int dump = json_get_int(line, "dump", kUnchanged);
    const int reload = json_get_int(line, "reload", 0);
    // A request that changes nothing leaves before the root check, so plain status queries work
    // with no pack configured.
    if (replacements == kUnchanged && dump == kUnchanged && reload == 0) return nullptr;
    // kUnchanged is inside the accepted range: -1, 0 and 1 pass, while 2 or -2 is refused before
    // anything is changed.
    const auto valid = [](int v) { return v >= kUnchanged && v <= 1; };
    if (!valid(replacements) || !valid(dump)) return "replacements and dump must be 0 or 1";
    if (diag.root == nullptr || diag.root[0] == '\0')
        return "no texture pack is configured; enable the mod and click Play";
    if (replacements != kUnchanged) {
        // Configuring sets both switches at once, so a dump value the request leaves out is filled
        // in from the current state instead of being reset.
        const int want_dump = dump != kUnchanged ? dump : diag.dump;
        if (!gpu_hd_textures_configure(diag.root, replacements, want_dump, err, kErrorBytes))
            return err;
        return nullptr;
    }
    // Reached only when replacements is left as it is. Dump is switched before the reload, so it
    // stays switched even if the reload then fails and the reply is an error.
    if (dump != kUnchanged) gpu_hd_textures_set_dump_enabled(dump);
    if (reload != 0 && !gpu_hd_textures_reload(err, kErrorBytes)) return err;
    return nullptr;
}

} // namespace

void debug_cmd_hd_textures(int id, const char* line) {
    GpuHdTextureDiag before;
    gpu_hd_textures_get_diag(&before);
    // The root text dies with the session a reconfiguration replaces.
    const std::string root = before.root != nullptr ? before.root : "";
    // apply hands this pointer back to the configure call, so it must point to the local copy.
    before.root = root.c_str();
    char err[kErrorBytes] = {};
    if (const char* failure = apply(line, before, err)) return send_error(id, failure);
    // Read again after apply, so the reply shows the state that resulted and not the one the
    // request started from.
    GpuHdTextureDiag d;
    gpu_hd_textures_get_diag(&d);
    // Backend 1 is reported as opengl with replacement support; every other value is reported as
    // software without it.
    const int backend = gr_backend();
    std::string text;
    text_appendf(text,
                 "{\"id\":%d,\"ok\":true,\"root\":%s,\"active\":%s,\"replacements\":%s,"
                 "\"dump\":%s,\"format\":%d,\"backend\":\"%s\","
                 "\"replacement_backend_supported\":%s,",
                 id, quoted_cut(d.root, kRootMax).c_str(), flag(d.active), flag(d.replacements),
                 flag(d.dump), d.format, backend == 1 ? "opengl" : "software", flag(backend == 1));
    // Continues the object opened above, whose first part ends in a comma; the closing brace is
    // here.
    text_appendf(text,
                 "\"replacement_count\":%llu,\"draw_queries\":%llu,\"matched_draws\":%llu,"
                 "\"ready_draws\":%llu,\"applied_draws\":%llu,\"dumped_textures\":%llu,"
                 "\"pending_dump_sources\":%llu,\"composition_hits\":%llu,"
                 "\"composition_builds\":%llu,\"composition_pixels\":%llu,\"gl_uploads\":%llu,"
                 "\"gl_evictions\":%llu,\"decoded_images\":%llu,\"decode_evictions\":%llu,"
                 "\"decoded_bytes\":%llu,\"diagnostic\":%s}",
                 ull(d.replacement_count), ull(d.draw_queries), ull(d.matched_draws),
                 ull(d.ready_draws), ull(d.applied_draws), ull(d.dumped_textures),
                 ull(d.pending_dump_sources), ull(d.composition_hits), ull(d.composition_builds),
                 ull(d.composition_pixels), ull(d.gl_uploads), ull(d.gl_evictions),
                 ull(d.decoded_images), ull(d.decode_evictions), ull(d.decoded_bytes),
                 quoted_cut(d.diagnostic, kDiagnosticMax).c_str());
    debug_server_send_line(text.c_str());
}

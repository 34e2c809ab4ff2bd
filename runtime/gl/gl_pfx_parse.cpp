// The "pfx 1" post-effect preset format: the parser with its error messages, the built-in
// presets and their shaders, and loading presets and shaders from files.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gl/gl_pfx.h"

namespace {

// Longest token kept for each kind of argument: directives and numbers, shader references, and the
// fixed words of format, filter, generated and blend. Longer tokens are cut without an error, so a
// new keyword has to fit its limit.
constexpr int kDirectiveChars = 31, kRefChars = 511, kWordChars = 15;
constexpr size_t kMessageBytes = 200, kLoaderErrorBytes = 160;
constexpr size_t kMaxFileBytes = size_t{1} << 20;
constexpr size_t kPathChars = 1023;
constexpr float kMaxScale = 4.0f;
constexpr const char* kBuiltinPrefix = "builtin:";

// The text declares none of u_tex, u_rcp, v_uv, u_quality or o, so those declarations have to be
// put in front of it. Pixels with little luma contrast return unchanged. The others pick an edge
// direction, walk along the edge both ways until the luma departs from the edge's own, and sample
// once, shifted across the edge. The walk starts one texel out and then grows by fx_step: 8 steps
// reach 11.5 texels each way and the 12 of u_quality 1 reach 27.5.
const char* const kFxaaShader =
    R"(float fx_luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }
float fx_at(vec2 uv) { return fx_luma(texture(u_tex, uv).rgb); }
float fx_step(int i) { return i == 1 ? 1.0 : (i <= 4 ? 1.5 : (i <= 7 ? 2.0 : 4.0)); }
void main() {
    vec2 px = u_rcp;
    vec3 rgb_m = texture(u_tex, v_uv).rgb;
    float l_m = fx_luma(rgb_m);
    float l_n = fx_at(v_uv + vec2(0.0, px.y)), l_s = fx_at(v_uv - vec2(0.0, px.y));
    float l_e = fx_at(v_uv + vec2(px.x, 0.0)), l_w = fx_at(v_uv - vec2(px.x, 0.0));
    float l_max = max(l_m, max(max(l_n, l_s), max(l_e, l_w)));
    float l_min = min(l_m, min(min(l_n, l_s), min(l_e, l_w)));
    float range = l_max - l_min;
    float threshold = u_quality > 0.5 ? 0.0417 : 0.0625;
    if (range < max(threshold, 0.125 * l_max)) { o = vec4(rgb_m, 1.0); return; }
    float l_ne = fx_at(v_uv + px), l_sw = fx_at(v_uv - px);
    float l_nw = fx_at(v_uv + vec2(-px.x, px.y)), l_se = fx_at(v_uv + vec2(px.x, -px.y));
    float edge_h = abs(-2.0 * l_w + l_nw + l_sw) + 2.0 * abs(-2.0 * l_m + l_n + l_s) +
                   abs(-2.0 * l_e + l_ne + l_se);
    float edge_v = abs(-2.0 * l_s + l_sw + l_se) + 2.0 * abs(-2.0 * l_m + l_w + l_e) +
                   abs(-2.0 * l_n + l_nw + l_ne);
    bool horizontal = edge_h >= edge_v;
    float l1 = horizontal ? l_s : l_w, l2 = horizontal ? l_n : l_e;
    float g1 = abs(l1 - l_m), g2 = abs(l2 - l_m);
    float gradient = 0.25 * max(g1, g2);
    float across = horizontal ? px.y : px.x;
    float l_local;
    if (g1 >= g2) { across = -across; l_local = 0.5 * (l1 + l_m); }
    else { l_local = 0.5 * (l2 + l_m); }
    vec2 uv = v_uv;
    if (horizontal) uv.y += 0.5 * across; else uv.x += 0.5 * across;
    vec2 along = horizontal ? vec2(px.x, 0.0) : vec2(0.0, px.y);
    vec2 uv1 = uv - along, uv2 = uv + along;
    float e1 = fx_at(uv1) - l_local, e2 = fx_at(uv2) - l_local;
    bool done1 = abs(e1) >= gradient, done2 = abs(e2) >= gradient;
    int steps = u_quality > 0.5 ? 12 : 8;
    for (int i = 2; i < steps && !(done1 && done2); ++i) {
        if (!done1) { uv1 -= along * fx_step(i); e1 = fx_at(uv1) - l_local; done1 = abs(e1) >= gradient; }
        if (!done2) { uv2 += along * fx_step(i); e2 = fx_at(uv2) - l_local; done2 = abs(e2) >= gradient; }
    }
    float d1 = horizontal ? v_uv.x - uv1.x : v_uv.y - uv1.y;
    float d2 = horizontal ? uv2.x - v_uv.x : uv2.y - v_uv.y;
    bool nearer1 = d1 < d2;
    float edge_len = d1 + d2;
    bool centre_darker = l_m - l_local < 0.0;
    bool sign_ok = ((nearer1 ? e1 : e2) < 0.0) != centre_darker;
    float edge_offset = sign_ok ? 0.5 - min(d1, d2) / edge_len : 0.0;
    float average = (2.0 * (l_n + l_s + l_e + l_w) + l_ne + l_nw + l_se + l_sw) / 12.0;
    float s = clamp(abs(average - l_m) / range, 0.0, 1.0);
    s = (3.0 - 2.0 * s) * s * s;
    float offset = max(edge_offset, s * s * 0.75);
    vec2 f = v_uv;
    if (horizontal) f.y += offset * across; else f.x += offset * across;
    o = vec4(texture(u_tex, f).rgb, 1.0);
}
)";

const char* const kBloomBrightShader = R"(void main() {
    vec2 q = 0.25 * u_rcp;
    float m = 0.25 * (texture(u_mask, v_uv + vec2(-q.x, -q.y)).r + texture(u_mask, v_uv + vec2(q.x, -q.y)).r +
                      texture(u_mask, v_uv + vec2(-q.x, q.y)).r + texture(u_mask, v_uv + vec2(q.x, q.y)).r);
    vec3 c = texture(u_tex, v_uv).rgb * m;
    float l = max(c.r, max(c.g, c.b));
    const float k = 0.15;
    float s = clamp(l - u_thr + k, 0.0, 2.0 * k);
    s = s * s / (4.0 * k + 0.00001);
    float w = max(s, l - u_thr) / max(l, 0.0001);
    o = vec4(c * w, 1.0);
}
)";

// One direction of a separable blur, so it takes a horizontal and a vertical pass to make a full
// one. The weights add up to 1 (0.227 + 2 * 0.316 + 2 * 0.070), which keeps the brightness. The
// fractional offsets rely on linear filtering: each outer tap then blends two neighbouring texels,
// and five reads cover nine texels when u_dir has length 1.
const char* const kBlurShader = R"(void main() {
    vec2 d = u_dir * u_rcp;
    vec3 c = texture(u_tex, v_uv).rgb * 0.2270270;
    c += (texture(u_tex, v_uv + d * 1.3846154).rgb + texture(u_tex, v_uv - d * 1.3846154).rgb) * 0.3162162;
    c += (texture(u_tex, v_uv + d * 3.2307692).rgb + texture(u_tex, v_uv - d * 3.2307692).rgb) * 0.0702703;
    o = vec4(c, 1.0);
}
)";

// The mask is read by texel, with u_org taking the window position back to the picture's own
// corner, so mask and picture must have the same size. Pixels outside the mask are discarded and
// keep what the target already holds.
const char* const kBloomCompositeShader = R"(void main() {
    float m = texelFetch(u_mask, ivec2(gl_FragCoord.xy) - u_org, 0).r;
    if (m < 0.5) discard;
    o = vec4(clamp(texture(u_bloom, v_uv).rgb * u_strength, 0.0, 1.0), 0.0);
}
)";

// Differs from the fxaa_hq text in u_quality alone; the shader compares it with 0.5 to choose the
// contrast threshold and the step count.
const char* const kFxaaPreset = "pfx 1\n"
                                "pass fxaa\n"
                                "shader builtin:fxaa\n"
                                "input u_tex source\n"
                                "uniform u_quality 0\n";

const char* const kFxaaHqPreset = "pfx 1\n"
                                  "pass fxaa\n"
                                  "shader builtin:fxaa\n"
                                  "input u_tex source\n"
                                  "uniform u_quality 1\n";

// The order of the passes matters, since "previous" means the pass directly above. Three
// horizontal and vertical pairs run with u_dir lengths 1, 2 and 3, each widening the result of the
// one before. The composite has to stay last because the parser accepts "blend screen" on the last
// pass only.
const char* const kBloomPreset =
    "pfx 1\n"
    "# The glow comes from 3D and additive primitives only (the mask).\n"
    "# Generated frames reuse the real frame's bright and blur passes and run only the masked\n"
    "# composite over their own picture.\n"
    "# Nothing copies the full-size image: the bright pass reads the picture already scaled\n"
    "# down and the composite blends onto the window.\n"
    "pass bright\nshader builtin:bloom_bright\ninput u_tex source_down\ninput u_mask mask\n"
    "scale 0.25\nformat rgba16f\nuniform u_thr 0.55\ngenerated reuse\n"
    "pass h1\nshader builtin:blur\ninput u_tex previous\nscale 0.25\nformat rgba16f\n"
    "generated reuse\nuniform u_dir 1 0\n"
    "pass v1\nshader builtin:blur\ninput u_tex previous\nscale 0.25\nformat rgba16f\n"
    "generated reuse\nuniform u_dir 0 1\n"
    "pass h2\nshader builtin:blur\ninput u_tex previous\nscale 0.25\nformat rgba16f\n"
    "generated reuse\nuniform u_dir 2 0\n"
    "pass v2\nshader builtin:blur\ninput u_tex previous\nscale 0.25\nformat rgba16f\n"
    "generated reuse\nuniform u_dir 0 2\n"
    "pass h3\nshader builtin:blur\ninput u_tex previous\nscale 0.25\nformat rgba16f\n"
    "generated reuse\nuniform u_dir 3 0\n"
    "pass v3\nshader builtin:blur\ninput u_tex previous\nscale 0.25\nformat rgba16f\n"
    "generated reuse\nuniform u_dir 0 3\n"
    "pass composite\nshader builtin:bloom_composite\ninput u_bloom previous\ninput u_mask mask\n"
    "blend screen\nuniform u_strength 1.0\n";

// dst must have room for kPfxNameChars bytes. Longer names are cut to fit with their terminator,
// and a null src gives an empty name.
void copy_name(char* dst, const char* src) {
    std::snprintf(dst, kPfxNameChars, "%s", src != nullptr ? src : "");
}

// Allocates with malloc because pass sources are released with std::free. Returns null when memory
// runs out; otherwise the caller owns the copy.
char* dup_text(const char* s) {
    const size_t n = std::strlen(s) + 1;
    char* out = static_cast<char*>(std::malloc(n));
    if (out != nullptr) std::memcpy(out, s, n);
    return out;
}

// The carriage return counts as an end, so lines ending in CR LF parse like those ending in LF. A
// "#" ends a token even without a space before it: "linear#x" reads as "linear".
bool token_end(char c) {
    return c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#';
}

// Reads the next token of the line at `p` (spaces and tabs skipped first), keeping at most
// `keep` characters; the rest of an overlong token is skipped. A "#" ends the line.
std::string next_token(const char*& p, const char* end, size_t keep) {
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    std::string t;
    while (p < end && !token_end(*p)) {
        // The characters past `keep` are still consumed, so the tail of an overlong token is not
        // taken for the next argument.
        if (t.size() < keep) t.push_back(*p);
        ++p;
    }
    // With p at the end, later calls for this line return an empty token, which the callers treat
    // as a missing argument.
    if (p < end && *p == '#') p = end;
    return t;
}

// The whole token has to be a number: "1.5" passes, "1.5x" and an empty token fail. On failure
// *out is left as it was.
bool parse_float(const std::string& s, float* out) {
    if (s.empty()) return false;
    char* endp = nullptr;
    errno = 0;
    const float v = std::strtof(s.c_str(), &endp);
    if (endp == s.c_str() || *endp != '\0') return false;
    *out = v;
    return true;
}

// Parses one text into the chain it is given. run() splits the text into lines, line() dispatches
// on the first word, and the directive methods fill the pass opened last, so a "pass" line must
// come before the settings that belong to it. The first error stops the parse by passing false up
// through the calls. A failed run leaves a half-filled chain, which pfx_chain_parse clears. An
// instance serves a single run, as its line state is not reset.
class Parser {
  public:
    Parser(PfxLoader loader, const char* context, PfxChain* out, char* err, size_t err_size)
        : loader_(loader), context_(context), c_(out), err_(err), err_size_(err_size) {}

    // The checks after the loop need the complete list of passes: which pass is last, and whether
    // each one got a shader, is not known earlier.
    bool run(const char* text) {
        const char* p = text;
        const char* text_end = text + std::strlen(text);
        while (p < text_end) {
            // A last line without a newline is handled too: nl is then null and the line runs to
            // the end of the text.
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', text_end - p));
            const char* end = nl != nullptr ? nl : text_end;
            ++line_;
            if (!line(p, end)) return false;
            p = nl != nullptr ? nl + 1 : text_end;
        }
        if (!any_line_) return fail_line(line_, "empty preset");
        if (c_->count == 0) return fail_line(line_, "no passes");
        for (int i = 0; i < c_->count; ++i)
            if (c_->passes[i].source == nullptr)
                return fail_plain("pass '%s' has no shader", c_->passes[i].name);
        // The last pass runs at full size and for generated frames as well, whatever scale or
        // "generated reuse" its lines asked for.
        PfxPass& last = c_->passes[c_->count - 1];
        last.scale = 1.0f;
        last.generated = 0;
        for (int i = 0; i + 1 < c_->count; ++i)
            if (c_->passes[i].blend)
                return fail_plain("pass '%s': only the last pass may blend", c_->passes[i].name);
        return true;
    }

  private:
    // Returns false like the other fail helpers, so a caller can report and leave in one
    // statement. The text is cut at kMessageBytes before the line number is put in front.
    template <typename... A> bool fail(const char* fmt, A... args) {
        char msg[kMessageBytes];
        std::snprintf(msg, sizeof msg, fmt, args...);
        return fail_line(line_, msg);
    }
    // Without an error buffer the message is dropped, but the parse still fails.
    bool fail_line(int line, const char* msg) {
        if (err_ != nullptr && err_size_ > 0)
            std::snprintf(err_, err_size_, "line %d: %s", line, msg);
        return false;
    }
    // For errors found after the last line, which concern a pass as a whole and have no line
    // number to show.
    template <typename... A> bool fail_plain(const char* fmt, A... args) {
        if (err_ != nullptr && err_size_ > 0) std::snprintf(err_, err_size_, fmt, args...);
        return false;
    }

    // Handles one line, given without its newline. Returns false once an error has been reported.
    bool line(const char* p, const char* end) {
        const std::string d = next_token(p, end, kDirectiveChars);
        // A blank line or one holding just a comment gives no token. It is skipped even ahead of
        // the "pfx 1" header.
        if (d.empty()) return true;
        if (!any_line_) {
            any_line_ = true;
            if (d != "pfx" || next_token(p, end, kDirectiveChars) != "1")
                return fail("expected 'pfx 1' first");
            return true;
        }
        // Tested before the check for an open pass, because this is the directive that opens the
        // first one.
        if (d == "pass") return pass(next_token(p, end, kPfxNameChars - 1));
        if (c_->count == 0) return fail("'%s' outside a pass", d.c_str());
        PfxPass& ps = c_->passes[c_->count - 1];
        if (d == "shader") return shader(ps, next_token(p, end, kRefChars));
        if (d == "input") {
            // The sampler is read in a statement of its own because C++ leaves the order of
            // evaluating arguments open; two next_token calls in one argument list could swap
            // sampler and source.
            const std::string sampler = next_token(p, end, kPfxNameChars - 1);
            return input(ps, sampler, next_token(p, end, kPfxNameChars - 1));
        }
        if (d == "scale") {
            const std::string t = next_token(p, end, kDirectiveChars);
            // A missing value becomes 0 and fails the range check below.
            const float v = t.empty() ? 0.0f : std::strtof(t.c_str(), nullptr);
            // Written as a negated range so that a NaN, for which both comparisons are false, is
            // refused as well.
            if (!(v > 0.0f && v <= kMaxScale)) return fail("scale must be in (0, 4]");
            ps.scale = v;
            return true;
        }
        if (d == "format")
            return choice(next_token(p, end, kWordChars), "rgba8", "rgba16f", ps.format,
                          "format must be rgba8 or rgba16f");
        if (d == "filter")
            return choice(next_token(p, end, kWordChars), "linear", "nearest", ps.filter,
                          "filter must be linear or nearest");
        if (d == "generated")
            return choice(next_token(p, end, kWordChars), "run", "reuse", ps.generated,
                          "generated must be reuse or run");
        if (d == "blend")
            return choice(next_token(p, end, kWordChars), "replace", "screen", ps.blend,
                          "blend must be replace or screen");
        if (d == "uniform") return uniform(ps, p, end);
        return fail("unknown directive '%s'", d.c_str());
    }

    // Stores 0 for the first word and 1 for the second, so the order of the two words at the call
    // sites fixes what the pass field means. A missing or unknown word leaves the field unchanged
    // and fails with msg.
    bool choice(const std::string& t, const char* zero, const char* one, int& out,
                const char* msg) {
        if (t == zero)
            out = 0;
        else if (t == one)
            out = 1;
        else
            return fail("%s", msg);
        return true;
    }

    // Opens a new pass, which the following lines then fill. The name arrives already cut to
    // kPfxNameChars - 1 characters, so it compares equal to a stored one; two long names that
    // differ only past that point count as duplicates.
    bool pass(const std::string& name) {
        if (c_->count >= kPfxMaxPasses) return fail("more than %d passes", kPfxMaxPasses);
        if (name.empty()) return fail("pass needs a name");
        for (int i = 0; i < c_->count; ++i)
            if (name == c_->passes[i].name) return fail("duplicate pass '%s'", name.c_str());
        PfxPass& ps = c_->passes[c_->count++];
        // Overwrites the slot without freeing a source, which relies on the chain having been
        // cleared before the parse.
        ps = PfxPass{};
        copy_name(ps.name, name.c_str());
        ps.scale = 1.0f;
        return true;
    }

    // The loader hands over a malloc'ed text that the pass then owns until pfx_chain_free, or
    // until a later shader line of the same pass replaces it.
    bool shader(PfxPass& ps, const std::string& ref) {
        if (ref.empty()) return fail("shader needs an argument");
        // Zeroed so that the message is a valid, empty string if a loader fails without writing
        // one.
        char msg[kLoaderErrorBytes] = {};
        char* text = loader_(ref.c_str(), context_, msg, sizeof msg);
        if (text == nullptr) return fail("%s", msg);
        std::free(ps.source);
        ps.source = text;
        return true;
    }

    // An input is stored as a number: the index of an earlier pass, or one of the kPfxSource
    // constants for the pictures that come from outside the chain. The fixed words are tested
    // first, so a pass named "mask", for example, cannot be reached by its name.
    bool input(PfxPass& ps, const std::string& sampler, const std::string& src) {
        if (sampler.empty() || src.empty()) return fail("input <sampler> <source>");
        if (ps.ninputs >= kPfxMaxInputs) return fail("more than %d inputs", kPfxMaxInputs);
        // Index of the pass being filled. In the third pass self is 2, so "previous" gives 1.
        const int self = c_->count - 1;
        int source = 0;
        if (src == "source") {
            source = kPfxSourcePicture;
        } else if (src == "source_down") {
            source = kPfxSourceDown;
        } else if (src == "mask") {
            source = kPfxSourceMask;
            // Set for the whole chain, not the pass: one input that reads the mask is enough.
            c_->uses_mask = 1;
        } else if (src == "depth") {
            source = kPfxSourceDepth;
            c_->uses_depth = 1;
        } else if (src == "history") {
            source = kPfxSourceHistory;
        } else if (src == "previous") {
            if (self == 0) return fail("the first pass has no previous");
            source = self - 1;
        } else {
            // Stays negative if no name matches. The search stops before self, so a pass can read
            // neither itself nor a later pass, and running the passes in order always has their
            // pass inputs ready.
            source = -1000;
            for (int i = 0; i < self; ++i)
                if (src == c_->passes[i].name) source = i;
            if (source < 0)
                return fail("unknown input '%s' (source, mask, depth, history, previous or an "
                            "earlier pass)",
                            src.c_str());
        }
        PfxInput& in = ps.inputs[ps.ninputs++];
        copy_name(in.sampler, sampler.c_str());
        in.source = source;
        return true;
    }

    // Takes p by reference because the number of values varies and they are read here. "u_dir 1 0"
    // stores a count of 2 with v[0] = 1 and v[1] = 0.
    bool uniform(PfxPass& ps, const char*& p, const char* end) {
        if (ps.nuniforms >= kPfxMaxUniforms) return fail("more than %d uniforms", kPfxMaxUniforms);
        const std::string name = next_token(p, end, kPfxNameChars - 1);
        if (name.empty()) return fail("uniform needs a name");
        // Filled as a local and added to the pass at the end, so a bad number leaves the pass's
        // list unchanged.
        PfxUniform u{};
        copy_name(u.name, name.c_str());
        for (int i = 0; i < 4; ++i) {
            const std::string t = next_token(p, end, kDirectiveChars);
            if (t.empty()) break;
            if (!parse_float(t, &u.v[i])) return fail("bad number '%s'", t.c_str());
            u.count = i + 1;
        }
        if (u.count == 0) return fail("uniform '%s' needs 1..4 values", name.c_str());
        ps.uniforms[ps.nuniforms++] = u;
        return true;
    }

    // The loader, context, chain and error buffer are borrowed and must stay valid through run().
    // The loader is called without a null check.
    PfxLoader loader_;
    const char* context_;
    PfxChain* c_;
    char* err_;
    size_t err_size_;
    // Number of the line being parsed, counted from 1, with blank and comment lines included so
    // that messages match the text.
    int line_ = 0;
    // Set by the first line that has a token, which must be the header.
    bool any_line_ = false;
};

} // namespace

// Goes over the whole passes array, not just the first count entries, so every source pointer has
// to be null or malloc'ed: a chain must be initialised before its first use. Nulling the pointers
// makes a second call harmless. Names and the other settings stay.
void pfx_chain_free(PfxChain* chain) {
    if (chain == nullptr) return;
    for (PfxPass& p : chain->passes) {
        std::free(p.source);
        p.source = nullptr;
    }
    chain->count = 0;
}

// Returns 1 with a filled chain, or 0 with one that has no passes and no mask or depth use. What
// `out` held before is released first, so it must be an initialised chain. text and name must not
// point into `out`, as it is reset before they are read.
int pfx_chain_parse(const char* text, const char* name, PfxLoader loader, const char* context,
                    PfxChain* out, char* err, size_t err_size) {
    if (out == nullptr) return 0;
    pfx_chain_free(out);
    *out = PfxChain{};
    copy_name(out->name, name);
    // Without a loader a preset can name built-in shaders but cannot open files.
    Parser parser(loader != nullptr ? loader : pfx_builtin_only, context, out, err, err_size);
    if (parser.run(text != nullptr ? text : "")) return 1;
    pfx_chain_free(out);
    out->uses_mask = out->uses_depth = 0;
    return 0;
}

// Returns static text that must not be freed; pfx_builtin_only makes the copy a pass can own. Null
// for a null or unknown name.
const char* pfx_builtin_shader(const char* name) {
    if (name == nullptr) return nullptr;
    if (std::strcmp(name, "fxaa") == 0) return kFxaaShader;
    if (std::strcmp(name, "bloom_bright") == 0) return kBloomBrightShader;
    if (std::strcmp(name, "blur") == 0) return kBlurShader;
    if (std::strcmp(name, "bloom_composite") == 0) return kBloomCompositeShader;
    return nullptr;
}

int pfx_chain_builtin(const char* preset, PfxChain* out, char* err, size_t err_size) {
    const char* text = nullptr;
    if (preset != nullptr && std::strcmp(preset, "bloom") == 0) text = kBloomPreset;
    if (preset != nullptr && std::strcmp(preset, "fxaa") == 0) text = kFxaaPreset;
    if (preset != nullptr && std::strcmp(preset, "fxaa_hq") == 0) text = kFxaaHqPreset;
    if (text == nullptr) {
        if (err != nullptr && err_size > 0)
            std::snprintf(err, err_size, "unknown preset '%s'", preset ? preset : "");
        // Clears the chain as a failed parse does, so the passes of an earlier preset do not
        // remain after an error.
        if (out != nullptr) pfx_chain_free(out);
        return 0;
    }
    return pfx_chain_parse(text, preset, pfx_builtin_only, "", out, err, err_size);
}

// A loader that never touches the file system. "builtin:fxaa" loses its 8-character prefix and
// "fxaa" is looked up. ref must not be null; the context is ignored.
char* pfx_builtin_only(const char* ref, const char*, char* err, size_t err_size) {
    const size_t n = std::strlen(kBuiltinPrefix);
    if (std::strncmp(ref, kBuiltinPrefix, n) != 0) {
        std::snprintf(err, err_size, "built-in presets take built-in shaders only: '%s'", ref);
        return nullptr;
    }
    const char* text = pfx_builtin_shader(ref + n);
    if (text == nullptr) {
        std::snprintf(err, err_size, "unknown built-in shader '%s'", ref + n);
        return nullptr;
    }
    char* copy = dup_text(text);
    if (copy == nullptr) std::snprintf(err, err_size, "out of memory");
    return copy;
}

// Returns the file as a malloc'ed, null-terminated text that the caller frees, or null with a
// message in err. An empty file gives an empty string, not null.
char* pfx_read_file(const char* path, char* err, size_t err_size) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        std::snprintf(err, err_size, "cannot open '%s'", path);
        return nullptr;
    }
    std::string data;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) {
        data.append(chunk, n);
        // Stops soon after the limit is passed, so a huge file is never read whole. The size is
        // tested again below to tell this exit from a normal end; a file of exactly kMaxFileBytes
        // is accepted.
        if (data.size() > kMaxFileBytes) break;
    }
    std::fclose(f);
    if (data.size() > kMaxFileBytes) {
        std::snprintf(err, err_size, "'%s' too large", path);
        return nullptr;
    }
    char* out = static_cast<char*>(std::malloc(data.size() + 1));
    if (out == nullptr) {
        std::snprintf(err, err_size, "out of memory");
        return nullptr;
    }
    std::memcpy(out, data.data(), data.size());
    out[data.size()] = '\0';
    return out;
}

// Built-in references work here too, so a preset file can mix them with its own shaders. Other
// references are taken relative to the context folder: "glow.frag" with context "presets" opens
// "presets/glow.frag". One starting with "/" is used as it stands.
char* pfx_file_loader(const char* ref, const char* context, char* err, size_t err_size) {
    if (std::strncmp(ref, kBuiltinPrefix, std::strlen(kBuiltinPrefix)) == 0)
        return pfx_builtin_only(ref, context, err, err_size);
    std::string path = ref;
    if (ref[0] != '/' && context != nullptr && context[0] != '\0')
        path = std::string(context) + "/" + ref;
    if (path.size() > kPathChars) path.resize(kPathChars);
    return pfx_read_file(path.c_str(), err, err_size);
}

int pfx_chain_load_file(const char* path, PfxChain* out, char* err, size_t err_size) {
    if (out == nullptr || path == nullptr) return 0;
    // Done before the file is read, so a failed read also leaves the chain without passes.
    pfx_chain_free(out);
    char* text = pfx_read_file(path, err, err_size);
    if (text == nullptr) return 0;
    std::string folder(path, std::min(std::strlen(path), kPathChars));
    // Both kinds of slash count, so "presets/my.pfx" gives the folder "presets". A bare file name
    // gives an empty folder, and its shaders are then opened relative to the working directory.
    const size_t cut = folder.find_last_of("/\\");
    folder = cut == std::string::npos ? std::string() : folder.substr(0, cut);
    const int ok = pfx_chain_parse(text, path, pfx_file_loader, folder.c_str(), out, err, err_size);
    // The chain keeps no pointer into the text: names are copied and shader sources are
    // allocations of their own.
    std::free(text);
    return ok;
}

// Sets the uniform in every pass that declares it and returns how many were set; 0 means that no
// pass has the name. Uniforms are not added here, so a preset has to declare those it wants
// adjustable.
int pfx_chain_set_uniform(PfxChain* chain, const char* name, int count, const float* values) {
    if (chain == nullptr || name == nullptr) return 0;
    int changed = 0;
    for (int p = 0; p < chain->count; ++p)
        for (int u = 0; u < chain->passes[p].nuniforms; ++u) {
            PfxUniform& un = chain->passes[p].uniforms[u];
            if (std::strcmp(un.name, name) != 0) continue;
            // Values past the fourth are ignored. The new count replaces the one from the preset
            // even when values is null, in which case the stored numbers stay.
            un.count = std::min(count, 4);
            for (int i = 0; i < un.count && values != nullptr; ++i)
                un.v[i] = values[i];
            ++changed;
        }
    return changed;
}

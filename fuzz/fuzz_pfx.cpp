// A post-effect preset ("pfx 1" text) as the user's preset file is read: shader references go
// through the file loader, relative to the preset's folder in the scratch tree.
#include "fuzz_scratch.h"

#include "gl/gl_pfx.h"

#include <memory>
#include <string>

namespace {

constexpr size_t kErrorBytes = 256;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto preset = fuzz::write_scratch("pfx/preset.pfx", data, size);
    char error[kErrorBytes];
    auto chain = std::make_unique<PfxChain>();
    if (pfx_chain_load_file(preset.c_str(), chain.get(), error, sizeof error) == 1) {
        fuzz::gate_passed();
        // Every uniform the chain names takes a new value, and an unknown name is refused.
        const float values[4] = {1.0f, 0.5f, 0.25f, 0.0f};
        for (int p = 0; p < chain->count; ++p) {
            const PfxPass& pass = chain->passes[p];
            for (int u = 0; u < pass.nuniforms; ++u)
                pfx_chain_set_uniform(chain.get(), pass.uniforms[u].name, pass.uniforms[u].count,
                                      values);
        }
        pfx_chain_set_uniform(chain.get(), "", 1, values);
        pfx_chain_free(chain.get());
    }
    // The same text through the built-in-only loader, as for a preset a mod names.
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto builtin = std::make_unique<PfxChain>();
    if (pfx_chain_parse(text.c_str(), "fuzz", pfx_builtin_only, "fuzz", builtin.get(), error,
                        sizeof error) == 1)
        pfx_chain_free(builtin.get());
    return 0;
}

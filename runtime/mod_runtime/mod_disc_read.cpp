// The per-thread disc-read scope: inside one, file reads on the thread share one open reader
// instead of opening the image for every file.
#include "mods/api/mod_disc_layer.h"
#include "psx/disc/disc_reader.h"

namespace FenwarpV4 {

ModDiscReadSessionState::~ModDiscReadSessionState() = default;

ModDiscReadSessionState& mod_disc_read_session_state() {
    static thread_local ModDiscReadSessionState state;
    return state;
}

void mod_disc_read_scope_open() {
    ++mod_disc_read_session_state().depth;
}

void mod_disc_read_scope_close() {
    ModDiscReadSessionState& s = mod_disc_read_session_state();
    if (--s.depth <= 0) {
        s.depth = 0;
        s.reader.reset();
        s.image_path.clear();
    }
}

PS1::ISOReader* mod_disc_read_reader(const std::string& image_path, PS1::ISOReader& local) {
    ModDiscReadSessionState& s = mod_disc_read_session_state();
    if (s.depth <= 0) return local.Open(image_path) ? &local : nullptr;
    if (s.reader && s.image_path == image_path) return s.reader.get();
    s.reader.reset();
    s.image_path.clear();
    auto reader = std::make_unique<PS1::ISOReader>();
    if (!reader->Open(image_path)) return nullptr;
    s.reader = std::move(reader);
    s.image_path = image_path;
    return s.reader.get();
}

} // namespace FenwarpV4

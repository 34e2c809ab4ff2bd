// Building replies: formatted appends to a text, and lists written piece by piece that stop
// adding entries once the next one would leave no room under the reply limit for the pieces that
// close the reply, so an "ok":true reply always stays whole JSON.
#pragma once

#include "debug/debug_requests.h"

#include <algorithm>
#include <cstddef>
#include <string>

// Appends printf-style text.
__attribute__((format(printf, 2, 3))) void text_appendf(std::string& out, const char* format, ...);

// One list of a reply written in pieces: a "," piece before every entry but the first.
class DebugPieceList {
  public:
    // `closing` is the length of the text still to come after the list.
    explicit DebugPieceList(size_t closing) : closing_(closing) {}
    // Appends the entry; false, and nothing appended, when it would not leave room for the rest.
    bool add(const std::string& entry);
    int emitted() const { return emitted_; }

  private:
    size_t closing_;
    int emitted_ = 0;
};

// The largest reply the server sends; an embedded producer that needs more is refused whole.
inline constexpr size_t kDebugEmbedMax = 67108864;

// A producer's text (snprintf style: it returns the length it needed) in `out`, first with a
// buffer of `size` bytes, then, when that was too small, with room for the length it needed. False
// when that length passes the reply limit: a cut text would break the reply's JSON.
template <typename Produce> bool debug_embed_text(size_t size, Produce produce, std::string& out) {
    out.assign(size, '\0');
    int n = produce(out.data(), out.size());
    if (n >= 0 && static_cast<size_t>(n) >= size) {
        if (static_cast<size_t>(n) + 1 > kDebugEmbedMax) return false;
        out.assign(static_cast<size_t>(n) + 1, '\0');
        n = produce(out.data(), out.size());
    }
    out.resize(n > 0 ? std::min(static_cast<size_t>(n), out.size() - 1) : 0);
    return true;
}

// Replies "{"id":N,"ok":true,PREFIX<producer's text>}", or "reply too large".
template <typename Produce>
void debug_send_embedded(int id, const char* prefix, size_t size, Produce produce) {
    std::string text;
    if (!debug_embed_text(size, produce, text)) return send_error(id, "reply too large");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s%s}", id, prefix, text.c_str());
}

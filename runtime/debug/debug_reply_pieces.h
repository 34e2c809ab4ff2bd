// Building replies: formatted appends to a text, and lists written piece by piece that stop
// adding entries once the next one would leave no room under the reply limit for the pieces that
// close the reply, so an "ok":true reply always stays whole JSON.
#pragma once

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

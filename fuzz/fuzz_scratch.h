// The scratch folder of one fuzz process: readers that take a path get the input as a file in it,
// and nothing a target writes lands anywhere else. Made on first use under the temporary folder
// ($TMPDIR), removed when the process exits normally.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace fuzz {

const std::filesystem::path& scratch_dir();

// Writes the bytes to `name` in the scratch folder (replacing it) and gives its path.
std::filesystem::path write_scratch(const std::filesystem::path& name, const uint8_t* data,
                                    size_t size);

// Empties a folder of the scratch tree, keeping the folder itself.
void clear_scratch(const std::filesystem::path& folder);

// Called by a target once its input got past the target's first check (the one a wrong format,
// hash or version stops at). With FENWARP_FUZZ_GATE_OUT set, the file it names is created: the
// seed check runs one seed a process and so learns that seeds still reach the reader's depths.
void gate_passed();

} // namespace fuzz

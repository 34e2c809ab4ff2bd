// Runs spu-render scripts against the SPU model.
#include "spu_render_script.h"

#include "psx/spu/spu.h"
#include "psx/spu/spu_rings.h"
#include "psx_cycles.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

// Base 0 lets stoull take the radix from the prefix: "0x1F" and "31" both give 31. It throws when
// no number can be read or the value passes 64 bits, and the catch turns that into false. The
// length test refuses a tail: "12x" uses 2 of 3 characters.
bool parse_number(const std::string& text, uint64_t& out) {
    if (text.empty()) return false;
    try {
        size_t used = 0;
        out = std::stoull(text, &used, 0);
        return used == text.size();
    } catch (...) {
        return false;
    }
}

// Empties the SPU's output ring into frames. A frame is two samples, so n popped frames add n * 2
// values; a pop of zero ends the loop.
void drain(std::vector<int16_t>& frames) {
    int16_t chunk[2048 * 2];
    while (uint32_t n = spu_output_pop(chunk, 2048))
        frames.insert(frames.end(), chunk, chunk + n * 2);
}

// Advances guest time in steps the output ring can always hold.
void advance(uint64_t cycles, std::vector<int16_t>& frames) {
    // One 44,100 Hz frame lasts 768 cycles of the console's 33,868,800 Hz clock, so a full step
    // owes 4096 frames, drained before the next step adds more. Advancing 10,000,000 cycles takes
    // three steps of 3,145,728 and a last one of 562,816.
    constexpr uint64_t kStep = 4096ull * 768;
    while (cycles > 0) {
        const uint64_t n = cycles < kStep ? cycles : kStep;
        g_psx_cyc_batch = 0;
        psx_cycle_count += n;
        cycles -= n;
        spu_catch_up();
        drain(frames);
    }
}

// WAV fields are little-endian, and shifting gives that order whatever the host's own. 44100 is
// 0xAC44 and goes out as 44 AC 00 00.
void put_u32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void put_u16(std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
}

} // namespace

SpuRenderResult spu_render_run(const std::string& script, const std::filesystem::path& folder) {
    SpuRenderResult result;
    g_psx_cyc_batch = 0;
    spu_init();
    std::istringstream in(script);
    std::string line;
    int number = 0;
    // number is captured by reference, so the message names the line being run. The returned copy
    // keeps ok false and still holds the frames rendered before the failure.
    auto fail = [&](const std::string& what) {
        result.error = "line " + std::to_string(number) + ": " + what;
        return result;
    };
    while (std::getline(in, line)) {
        ++number;
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string cmd;
        if (!(words >> cmd)) continue;
        std::vector<std::string> args{std::istream_iterator<std::string>(words), {}};
        if (cmd == "write") {
            uint64_t address = 0, value = 0;
            if (args.size() != 2 || !parse_number(args[0], address) ||
                !parse_number(args[1], value) || address > 0xFFFFFFFFull || value > 0xFFFF)
                return fail("write needs ADDRESS VALUE");
            spu_write(static_cast<uint32_t>(address), static_cast<uint32_t>(value));
        } else if (cmd == "dma") {
            if (args.size() != 1) return fail("dma needs FILE");
            std::ifstream file(folder / args[0], std::ios::binary);
            if (!file) return fail("cannot read " + args[0]);
            const std::string bytes{std::istreambuf_iterator<char>(file), {}};
            // Checked before the first word is sent, so a 6-byte file leaves the SPU untouched.
            // dma-words below sends as it parses: the words ahead of a bad one have been written
            // by then.
            if (bytes.size() % 4 != 0) return fail(args[0] + " is not a whole number of words");
            for (size_t i = 0; i < bytes.size(); i += 4) {
                uint32_t word;
                std::memcpy(&word, bytes.data() + i, 4);
                spu_dma_write(word);
            }
        } else if (cmd == "dma-words") {
            for (const std::string& a : args) {
                uint64_t word = 0;
                if (!parse_number(a, word) || word > 0xFFFFFFFFull) return fail("bad word " + a);
                spu_dma_write(static_cast<uint32_t>(word));
            }
        } else if (cmd == "advance") {
            uint64_t cycles = 0;
            if (args.size() != 1 || !parse_number(args[0], cycles))
                return fail("advance needs CYCLES");
            advance(cycles, result.frames);
        } else {
            return fail("unknown command " + cmd);
        }
    }
    result.ok = true;
    return result;
}

std::string spu_render_wav(const std::vector<int16_t>& frames) {
    const uint32_t data_bytes = static_cast<uint32_t>(frames.size() * 2);
    std::string s = "RIFF";
    // 36 counts the header bytes after this field: 4 for WAVE, 8 + 16 for the fmt chunk and 8 for
    // the data chunk's own header.
    put_u32(s, 36 + data_bytes);
    s += "WAVEfmt ";
    put_u32(s, 16);
    put_u16(s, 1);         // PCM
    put_u16(s, 2);         // channels
    put_u32(s, 44100);     // rate
    put_u32(s, 44100 * 4); // bytes per second
    put_u16(s, 4);         // block align
    put_u16(s, 16);        // bits
    s += "data";
    put_u32(s, data_bytes);
    s.append(reinterpret_cast<const char*>(frames.data()), data_bytes);
    return s;
}

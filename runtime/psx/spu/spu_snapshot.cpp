// SPU and CD input snapshot sections. A load decodes and validates the whole section into a
// scratch copy and commits it only when every field is acceptable, so a refused section never
// leaves the SPU half-restored.
#include "psx/spu/spu_snapshot.h"

#include "psx/spu/spu.h"
#include "psx/spu/spu_rings.h"
#include "psx/spu/spu_state.h"
#include "psx_cycles.h"
#include "util/psx_hash.h"

#include <cstring>
#include <vector>

namespace {

// Turns the SPU state and the waiting CD frames into packed byte sections and back. Saving brings
// the SPU up to date and then writes its fields in a fixed order. Loading checks the length,
// decodes in that same order into a scratch section and commits it to the global state only if
// decoding succeeds. The writing and reading halves hold the format between them, so a field
// added, moved or resized in one must change in the other, along with the size constants. The
// digests run over the bytes of a fresh save.
constexpr uint32_t kRegsBytes = 512;
// The two sample arrays take 62 of these bytes and the other fields 52.
constexpr uint32_t kVoiceBytes = 114;
constexpr uint32_t kGlobalBytes = 64;
constexpr uint32_t kPrivateVoiceBytes = 131;

// Packs values back to back, without padding, in the host's byte order. The explicit type at each
// call fixes the stored width, whatever the type of the field.
class Writer {
  public:
    Writer(uint8_t* buf, uint32_t cap) : buf_(buf), cap_(cap) {}
    template <typename T> void put(T value) {
        // A value that does not fit is dropped and the position stays, so the buffer is never
        // overrun. A null buffer turns every put into nothing.
        if (buf_ == nullptr || pos_ + sizeof(T) > cap_) return;
        std::memcpy(buf_ + pos_, &value, sizeof(T));
        pos_ += sizeof(T);
    }

  private:
    uint8_t* buf_;
    uint32_t cap_;
    uint32_t pos_ = 0;
};

// Does no bounds checking: the caller must have matched the length to the fields that will be
// read. Copying with memcpy lets values sit at unaligned offsets.
class Reader {
  public:
    explicit Reader(const uint8_t* data) : data_(data) {}
    template <typename T> T get() {
        T value;
        std::memcpy(&value, data_ + pos_, sizeof(T));
        pos_ += sizeof(T);
        return value;
    }

  private:
    const uint8_t* data_;
    uint32_t pos_ = 0;
};

// Field order and widths must mirror read_voice exactly; hardware and private voices share this
// layout.
void write_voice(Writer& w, const SpuVoice& v, const SpuVolumeSweep* sweeps) {
    w.put<int32_t>(v.active);
    w.put<uint32_t>(v.address);
    w.put<uint32_t>(v.repeat);
    w.put<uint32_t>(v.bank);
    w.put<uint32_t>(v.next_bank);
    for (int16_t s : v.samples)
        w.put<int16_t>(s);
    for (int16_t s : v.previous)
        w.put<int16_t>(s);
    w.put<int32_t>(v.position);
    w.put<uint32_t>(v.counter);
    w.put<int16_t>(v.history1);
    w.put<int16_t>(v.history2);
    w.put<uint8_t>(v.flags);
    w.put<int16_t>(v.level);
    w.put<int32_t>(v.env_counter);
    w.put<uint8_t>(v.phase);
    for (int side = 0; side < 2; ++side) {
        w.put<int16_t>(sweeps[side].level);
        w.put<int32_t>(sweeps[side].counter);
    }
}

bool read_voice(Reader& r, SpuVoice& v, SpuVolumeSweep* sweeps) {
    v.active = r.get<int32_t>();
    v.address = r.get<uint32_t>();
    v.repeat = r.get<uint32_t>();
    v.bank = r.get<uint32_t>();
    v.next_bank = r.get<uint32_t>();
    for (int16_t& s : v.samples)
        s = r.get<int16_t>();
    for (int16_t& s : v.previous)
        s = r.get<int16_t>();
    v.position = r.get<int32_t>();
    v.counter = r.get<uint32_t>();
    v.history1 = r.get<int16_t>();
    v.history2 = r.get<int16_t>();
    v.flags = r.get<uint8_t>();
    v.level = r.get<int16_t>();
    v.env_counter = r.get<int32_t>();
    v.phase = r.get<uint8_t>();
    for (int side = 0; side < 2; ++side) {
        sweeps[side].level = r.get<int16_t>();
        sweeps[side].counter = r.get<int32_t>();
    }
    // Both bank numbers must stay below 32, the size of the sample bank table. The whole voice has
    // been read by now, but on a refusal the caller gives up, so the values stay in the scratch
    // section.
    return v.bank <= 31 && v.next_bank <= 31 && v.position >= 0 && v.position <= 31 && v.phase <= 3;
}

// Everything a section carries, decoded before anything is committed.
struct Section {
    uint16_t regs[256];
    SpuVoice voices[kSpuAllVoices];
    SpuVolumeSweep sweeps[kSpuAllVoices][2];
    uint16_t private_regs[kSpuVoices][8];
    uint8_t private_modes[kSpuVoices];
    uint32_t transfer_addr, key_on_count, endx_latch, kon_latch, koff_latch;
    uint8_t irq_flag;
    uint16_t noise_lfsr;
    int32_t noise_timer;
    uint32_t rev_cur;
    uint8_t rev_phase;
    int32_t rev_in_hold_l, rev_in_hold_r, rev_out_l, rev_out_r;
    uint32_t capture_pos;
    SpuVolumeSweep main[2];
    uint32_t phase;
};

// Fills the section in the order spu_snapshot_write produces. On false it may be partly filled and
// must not be committed.
bool decode(const uint8_t* data, uint32_t length, Section& s) {
    Reader r(data);
    for (uint16_t& reg : s.regs)
        reg = r.get<uint16_t>();
    for (uint32_t v = 0; v < kSpuVoices; ++v)
        if (!read_voice(r, s.voices[v], s.sweeps[v])) return false;
    s.transfer_addr = r.get<uint32_t>();
    s.key_on_count = r.get<uint32_t>();
    s.endx_latch = r.get<uint32_t>();
    s.kon_latch = r.get<uint32_t>();
    s.koff_latch = r.get<uint32_t>();
    s.irq_flag = r.get<uint8_t>();
    s.noise_lfsr = r.get<uint16_t>();
    s.noise_timer = r.get<int32_t>();
    s.rev_cur = r.get<uint32_t>();
    s.rev_phase = r.get<uint8_t>();
    s.rev_in_hold_l = r.get<int32_t>();
    s.rev_in_hold_r = r.get<int32_t>();
    s.rev_out_l = r.get<int32_t>();
    s.rev_out_r = r.get<int32_t>();
    s.capture_pos = r.get<uint32_t>();
    for (SpuVolumeSweep& m : s.main) {
        m.level = r.get<int16_t>();
        m.counter = r.get<int32_t>();
    }
    // Both private lengths (6,456 and 6,460) exceed both plain ones (3,312 and 3,316), so one
    // comparison tells them apart.
    if (length >= kSpuSnapshotPrivate) {
        for (uint32_t i = 0; i < kSpuVoices; ++i) {
            for (uint16_t& reg : s.private_regs[i])
                reg = r.get<uint16_t>();
            s.private_modes[i] = r.get<uint8_t>();
            if (s.private_modes[i] > 3) return false;
            if (!read_voice(r, s.voices[kSpuVoices + i], s.sweeps[kSpuVoices + i])) return false;
        }
    }
    s.phase = 0;
    // The phase is the last field, after any private voices, so it has to be read last. The
    // remainder keeps it within one frame of 768 cycles: 1,000 becomes 232. Sections without it
    // start at phase 0.
    if (length == kSpuSnapshotWithPhase || length == kSpuSnapshotPrivateWithPhase)
        s.phase = r.get<uint32_t>() % kSpuFrameCycles;
    return true;
}

// Has no failure path, so it must only see a section that decode accepted. Sound RAM and the
// sample banks are not part of it: voices get their bank numbers back, not the banks' data.
void commit(const Section& s, bool with_private) {
    std::memcpy(g_spu.regs, s.regs, sizeof(s.regs));
    const uint32_t n = with_private ? kSpuAllVoices : kSpuVoices;
    for (uint32_t v = 0; v < n; ++v) {
        g_spu.voices[v] = s.voices[v];
        g_spu.sweep_voice_env[v][0] = s.sweeps[v][0];
        g_spu.sweep_voice_env[v][1] = s.sweeps[v][1];
    }
    if (with_private) {
        std::memcpy(g_spu.private_regs, s.private_regs, sizeof(s.private_regs));
        std::memcpy(g_spu.private_modes, s.private_modes, sizeof(s.private_modes));
    } else {
        // A section without private voices clears the present ones, so none keeps sounding from
        // the state before the load.
        for (uint32_t v = kSpuVoices; v < kSpuAllVoices; ++v) {
            g_spu.voices[v] = SpuVoice{};
            g_spu.sweep_voice_env[v][0] = SpuVolumeSweep{};
            g_spu.sweep_voice_env[v][1] = SpuVolumeSweep{};
        }
        std::memset(g_spu.private_regs, 0, sizeof(g_spu.private_regs));
        std::memset(g_spu.private_modes, 0, sizeof(g_spu.private_modes));
    }
    g_spu.private_enabled = with_private ? 1 : 0;
    g_spu.transfer_addr = s.transfer_addr;
    g_spu.key_on_count = s.key_on_count;
    g_spu.endx_latch = s.endx_latch;
    g_spu.kon_latch = s.kon_latch;
    g_spu.koff_latch = s.koff_latch;
    g_spu.irq_flag = s.irq_flag;
    g_spu.noise_lfsr = s.noise_lfsr;
    g_spu.noise_timer = s.noise_timer;
    g_spu.rev_cur = s.rev_cur;
    g_spu.rev_phase = s.rev_phase;
    g_spu.rev_in_hold_l = s.rev_in_hold_l;
    g_spu.rev_in_hold_r = s.rev_in_hold_r;
    g_spu.rev_out_l = s.rev_out_l;
    g_spu.rev_out_r = s.rev_out_r;
    g_spu.capture_pos = s.capture_pos;
    g_spu.sweep_main_env[0] = s.main[0];
    g_spu.sweep_main_env[1] = s.main[1];
    const uint64_t now = psx_get_cycle_count();
    // Places the render clock as far behind the current cycle as it was when saved: at cycle
    // 10,000 with phase 232 it becomes 9,768. If fewer cycles than the phase have passed, the
    // subtraction would wrap, so the clock starts at the current cycle.
    g_spu.s_clock = now >= s.phase ? now - s.phase : now;
    g_spu.s_clock_valid = 1;
    // What is queued for output was rendered before the load, so the ring is flushed.
    spu_output_flush();
}

// Room for a section being read and for the bytes the part digests are taken over, kept between
// calls.
struct SpuSnapshotScratch {
    Section scratch;
    std::vector<uint8_t> bytes;
};
SpuSnapshotScratch g_snapshot_scratch;

} // namespace

// The size follows the private voice switch at the time of the call, so ask again before each
// save. New sections carry the phase; the two lengths without it are accepted only when loading.
uint32_t spu_snapshot_bytes() {
    return g_spu.private_enabled ? kSpuSnapshotPrivateWithPhase : kSpuSnapshotWithPhase;
}

int spu_snapshot_len_ok(uint32_t length) {
    return length == kSpuSnapshotBase || length == kSpuSnapshotWithPhase ||
           length == kSpuSnapshotPrivate || length == kSpuSnapshotPrivateWithPhase;
}

void spu_snapshot_write(uint8_t* buffer) {
    // Must come before any field is written, so that the section describes the present moment. It
    // also means that saving moves the SPU on, even with a null buffer.
    spu_catch_up();
    Writer w(buffer, spu_snapshot_bytes());
    for (uint16_t reg : g_spu.regs)
        w.put<uint16_t>(reg);
    for (uint32_t v = 0; v < kSpuVoices; ++v)
        write_voice(w, g_spu.voices[v], g_spu.sweep_voice_env[v]);
    w.put<uint32_t>(g_spu.transfer_addr);
    w.put<uint32_t>(g_spu.key_on_count);
    w.put<uint32_t>(g_spu.endx_latch);
    w.put<uint32_t>(g_spu.kon_latch);
    w.put<uint32_t>(g_spu.koff_latch);
    w.put<uint8_t>(g_spu.irq_flag);
    w.put<uint16_t>(g_spu.noise_lfsr);
    w.put<int32_t>(g_spu.noise_timer);
    w.put<uint32_t>(g_spu.rev_cur);
    w.put<uint8_t>(g_spu.rev_phase);
    w.put<int32_t>(g_spu.rev_in_hold_l);
    w.put<int32_t>(g_spu.rev_in_hold_r);
    w.put<int32_t>(g_spu.rev_out_l);
    w.put<int32_t>(g_spu.rev_out_r);
    w.put<uint32_t>(g_spu.capture_pos);
    for (const SpuVolumeSweep& m : g_spu.sweep_main_env) {
        w.put<int16_t>(m.level);
        w.put<int32_t>(m.counter);
    }
    if (g_spu.private_enabled) {
        for (uint32_t i = 0; i < kSpuVoices; ++i) {
            for (uint16_t reg : g_spu.private_regs[i])
                w.put<uint16_t>(reg);
            w.put<uint8_t>(g_spu.private_modes[i]);
            write_voice(w, g_spu.voices[kSpuVoices + i], g_spu.sweep_voice_env[kSpuVoices + i]);
        }
    }
    // The cycles since the render clock, which commit subtracts from the cycle count again.
    w.put<uint32_t>(static_cast<uint32_t>(psx_get_cycle_count() - g_spu.s_clock));
}

int spu_snapshot_read(const uint8_t* data, uint32_t length) {
    if (data == nullptr || !spu_snapshot_len_ok(length)) return 0;
    Section& scratch = g_snapshot_scratch.scratch;
    // Starts from zeros so that nothing of an earlier, perhaps refused, load remains in the shared
    // scratch.
    scratch = Section{};
    if (!decode(data, length, scratch)) return 0;
    commit(scratch, length >= kSpuSnapshotPrivate);
    return 1;
}

void spu_snapshot_part_digests(uint32_t out[3]) {
    std::vector<uint8_t>& scratch = g_snapshot_scratch.bytes;
    const uint32_t n = spu_snapshot_bytes();
    // Set first, so that a failed allocation returns three zeros instead of leaving the output
    // unset.
    out[0] = out[1] = out[2] = 0;
    try {
        // The vector only grows and may be longer than this section, so the digests below use n
        // and not its size.
        if (scratch.size() < n) scratch.resize(n);
    } catch (...) {
        return;
    }
    spu_snapshot_write(scratch.data());
    // 512 + 24 * 114 = 3,248. The third part is therefore 68 bytes without private voices and
    // 3,212 with them; it includes the phase, so it can differ when only the render clock does.
    const uint32_t voices_end = kRegsBytes + kSpuVoices * kVoiceBytes;
    out[0] = ~crc32_update(0xFFFFFFFFu, scratch.data(), kRegsBytes);
    out[1] = ~crc32_update(0xFFFFFFFFu, scratch.data() + kRegsBytes, voices_end - kRegsBytes);
    out[2] = ~crc32_update(0xFFFFFFFFu, scratch.data() + voices_end, n - voices_end);
}

uint32_t spu_cd_snapshot_bytes() {
    // A count followed by 4 bytes per stereo frame: 735 waiting frames need 2,944 bytes. Nothing
    // may be pushed or taken between this call and the write, which counts again and does not know
    // the buffer's size.
    return 4 + 4 * spu_cd_frames_waiting();
}

void spu_cd_snapshot_write(uint8_t* buffer) {
    if (buffer == nullptr) return;
    const uint32_t n = spu_cd_frames_waiting();
    std::memcpy(buffer, &n, 4);
    if (n == 0) return; // an empty ring has no frames to copy (and no buffer to copy from)
    // The frames pass through an aligned array because the byte buffer need not be aligned for
    // 16-bit values.
    std::vector<int16_t> frames(static_cast<size_t>(n) * 2);
    spu_cd_copy_waiting(frames.data());
    std::memcpy(buffer + 4, frames.data(), static_cast<size_t>(n) * 4);
}

int spu_cd_snapshot_read(const uint8_t* data, uint32_t length) {
    if (data == nullptr || length < 4) return 0;
    uint32_t n;
    std::memcpy(&n, data, 4);
    // The limit on n has to be tested first: it keeps 4 + 4 * n from wrapping in 32 bits. With n =
    // 0x40000000 the product would be 0 and a length of 4 would match.
    if (n > kSpuCdRingFrames || length != 4 + 4 * n) return 0;
    spu_cd_restore(data + 4, n);
    return 1;
}

// 512 + 2,736 + 64 = 3,312, and 24 * 131 = 3,144 more gives 6,456. These compare constants only;
// they do not notice a field added to the writing or reading code.
static_assert(kRegsBytes + kSpuVoices * kVoiceBytes + kGlobalBytes == kSpuSnapshotBase);
static_assert(kSpuSnapshotBase + kSpuVoices * kPrivateVoiceBytes == kSpuSnapshotPrivate);

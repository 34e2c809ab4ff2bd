/*
 * Turns one stored hunk back into frames of sector bytes followed by subcode bytes.
 * chd_cd_decompress picks the path by codec: a FLAC hunk is a run of FLAC frames with a deflate
 * stream straight after it, while the other three begin with a frame bitmap and a length that
 * separates the two streams. Both paths unpack sectors and subcode into separate buffers and then
 * weave them into the destination. Each stream helper succeeds only when it fills its output
 * buffer exactly, so a stream that ends early fails the whole hunk.
 */
#include "psx/disc/disc_chd_codec.h"

#include <FLAC/stream_decoder.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstring>
#include <vector>

#include "psx/disc/disc_cd_ecc.h"

namespace PS1 {
namespace {

bool inflate_raw(const uint8_t* src, size_t src_len, uint8_t* dest, size_t dest_len) {
    z_stream zs{};
    // Negative window bits tell zlib to expect bare deflate data, with no zlib header and no
    // checksum at the end.
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return false;
    zs.next_in = const_cast<Bytef*>(src);
    zs.avail_in = static_cast<uInt>(src_len);
    zs.next_out = dest;
    zs.avail_out = static_cast<uInt>(dest_len);
    const int rc = inflate(&zs, Z_FINISH);
    // A full output buffer is the real test. With Z_FINISH, zlib returns Z_BUF_ERROR when the
    // output fills before it has seen the end of the stream, so that code counts as success here;
    // damaged data gives Z_DATA_ERROR and fails.
    const bool ok = (rc == Z_STREAM_END || rc == Z_OK || rc == Z_BUF_ERROR) && zs.avail_out == 0;
    inflateEnd(&zs);
    return ok;
}

// The LZMA streams carry no header: lc 3, lp 0, pb 2, no end marker, known output size. A
// classic .lzma header with those properties and the exact size lets liblzma stop at the end.
bool lzma_raw(const uint8_t* src, size_t src_len, uint8_t* dest, size_t dest_len) {
    uint8_t header[13];
    // The properties byte is (pb * 5 + lp) * 9 + lc, which gives 93 here.
    header[0] = (2 * 5 + 0) * 9 + 3;
    // The dictionary is the first power of two from 4096 up that covers the output, so a match can
    // reach back to its first byte. Eight frames make 18,816 sector bytes and a dictionary of
    // 32,768.
    uint32_t dict = 1u << 12;
    while (dict < dest_len)
        dict <<= 1;
    for (int i = 0; i < 4; ++i)
        header[1 + i] = static_cast<uint8_t>(dict >> (8 * i));
    const uint64_t size = dest_len;
    for (int i = 0; i < 8; ++i)
        header[5 + i] = static_cast<uint8_t>(size >> (8 * i));

    lzma_stream ls = LZMA_STREAM_INIT;
    if (lzma_alone_decoder(&ls, UINT64_MAX) != LZMA_OK) return false;
    ls.next_out = dest;
    ls.avail_out = dest_len;
    ls.next_in = header;
    ls.avail_in = sizeof(header);
    // The made-up header goes in as an input of its own, with LZMA_RUN because more follows. Only
    // if it is accepted does the second call supply the real data, with LZMA_FINISH to say that no
    // input comes after it.
    lzma_ret rc = lzma_code(&ls, LZMA_RUN);
    if (rc == LZMA_OK) {
        ls.next_in = src;
        ls.avail_in = src_len;
        rc = lzma_code(&ls, LZMA_FINISH);
    }
    const bool ok = (rc == LZMA_STREAM_END || rc == LZMA_OK) && ls.avail_out == 0;
    lzma_end(&ls);
    return ok;
}

bool zstd_raw(const uint8_t* src, size_t src_len, uint8_t* dest, size_t dest_len) {
    const size_t n = ZSTD_decompress(dest, dest_len, src, src_len);
    // ZSTD_decompress returns the size it wrote or an error code, so data that unpacks to less
    // than dest_len fails too.
    return !ZSTD_isError(n) && n == dest_len;
}

// FLAC frames of 16-bit stereo at 44.1 kHz without a stream header: the decoder is handed a
// made-up "fLaC" marker and STREAMINFO block first. Samples are written big-endian, the byte
// order in which the container keeps CD audio.
class CdFlacDecoder {
  public:
    // Builds the 42 header bytes: 4 of marker, 4 of block header and 34 of STREAMINFO. The source
    // and destination pointers are kept without copying, so both buffers must outlive the decoder
    // object.
    CdFlacDecoder(const uint8_t* src, size_t src_len, uint8_t* dest, size_t dest_len)
        : src_(src), src_len_(src_len), dest_(dest), dest_len_(dest_len) {
        // A stereo sample takes 4 bytes, so this starts from the sample count of the whole output
        // and halves it until it is at most 2352. Eight frames give 4704, then 2352.
        uint32_t block = static_cast<uint32_t>(dest_len / 4);
        while (block > kChdSectorBytes)
            block /= 2;
        // Fields left at zero, such as frame sizes, total samples and MD5, mean "unknown" in
        // STREAMINFO.
        std::memset(header_, 0, sizeof(header_));
        std::memcpy(header_, "fLaC", 4);
        header_[4] = 0x80; // last metadata block, type STREAMINFO
        header_[7] = 0x22; // block length 34
        header_[8] = header_[10] = static_cast<uint8_t>(block >> 8);
        header_[9] = header_[11] = static_cast<uint8_t>(block);
        // 44100 Hz (20 bits), 2 channels (3 bits, minus one), 16 bits (5 bits, minus one).
        const uint32_t rate = 44100;
        // 44100 is 0xAC44, so these three bytes become 0x0A, 0xC4 and 0x42. The lowest bit of the
        // third is the top bit of the sample size field (15, or 01111), whose other four bits fill
        // the high half of the next byte.
        header_[18] = static_cast<uint8_t>(rate >> 12);
        header_[19] = static_cast<uint8_t>(rate >> 4);
        header_[20] = static_cast<uint8_t>((rate & 0x0F) << 4 | (1 << 1) | 0);
        header_[21] = static_cast<uint8_t>(15 << 4);
    }

    // Decodes all samples; `consumed` receives the bytes of `src` that the frames occupied.
    bool run(size_t& consumed) {
        FLAC__StreamDecoder* dec = FLAC__stream_decoder_new();
        if (!dec) return false;
        bool ok = FLAC__stream_decoder_init_stream(
                      dec, &CdFlacDecoder::read_cb, nullptr, &CdFlacDecoder::tell_cb, nullptr,
                      nullptr, &CdFlacDecoder::write_cb, nullptr, &CdFlacDecoder::error_cb,
                      this) == FLAC__STREAM_DECODER_INIT_STATUS_OK;
        // Each call handles one metadata block or one audio frame, so the first pass only takes in
        // the made-up header. Stopping as soon as the output is full keeps the decoder from
        // parsing the deflate data behind the last frame as audio.
        while (ok && written_ < dest_len_) {
            if (!FLAC__stream_decoder_process_single(dec) || failed_) ok = false;
            const FLAC__StreamDecoderState st = FLAC__stream_decoder_get_state(dec);
            if (st == FLAC__STREAM_DECODER_END_OF_STREAM || st == FLAC__STREAM_DECODER_ABORTED)
                break;
        }
        ok = ok && written_ == dest_len_;
        // The decode position counts the made-up header as well, so 42 is taken off: position
        // 10,042 means that 10,000 bytes of src were used.
        FLAC__uint64 pos = 0;
        if (ok && (!FLAC__stream_decoder_get_decode_position(dec, &pos) || pos < sizeof(header_) ||
                   pos - sizeof(header_) > src_len_))
            ok = false;
        consumed = ok ? static_cast<size_t>(pos - sizeof(header_)) : 0;
        FLAC__stream_decoder_delete(dec);
        return ok;
    }

  private:
    size_t total() const { return sizeof(header_) + src_len_; }

    // Presents the header and src as one run of bytes: pos_ 41 is the last header byte and pos_ 42
    // is src_[0].
    static FLAC__StreamDecoderReadStatus read_cb(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                                 size_t* bytes, void* data) {
        auto* self = static_cast<CdFlacDecoder*>(data);
        size_t n = 0;
        while (n < *bytes && self->pos_ < self->total()) {
            buffer[n++] = self->pos_ < sizeof(self->header_)
                              ? self->header_[self->pos_]
                              : self->src_[self->pos_ - sizeof(self->header_)];
            ++self->pos_;
        }
        *bytes = n;
        return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                      : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }

    // Reports how many bytes were handed out, not how many were decoded. libFLAC subtracts what it
    // still holds in its buffer to get the decode position that run asks for.
    static FLAC__StreamDecoderTellStatus tell_cb(const FLAC__StreamDecoder*, FLAC__uint64* offset,
                                                 void* data) {
        *offset = static_cast<CdFlacDecoder*>(data)->pos_;
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderWriteStatus write_cb(const FLAC__StreamDecoder*,
                                                   const FLAC__Frame* frame,
                                                   const FLAC__int32* const buffer[], void* data) {
        auto* self = static_cast<CdFlacDecoder*>(data);
        if (frame->header.channels != 2 || frame->header.bits_per_sample != 16) {
            self->failed_ = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        for (uint32_t i = 0; i < frame->header.blocksize; ++i) {
            for (int ch = 0; ch < 2; ++ch) {
                // Checked before every sample, so a frame longer than the remaining space stops
                // the decoder instead of writing past dest_.
                if (self->written_ + 2 > self->dest_len_) {
                    self->failed_ = true;
                    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
                }
                const auto s = static_cast<uint16_t>(buffer[ch][i]);
                self->dest_[self->written_++] = static_cast<uint8_t>(s >> 8);
                self->dest_[self->written_++] = static_cast<uint8_t>(s);
            }
        }
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    // libFLAC can report lost sync or a bad frame here and still carry on, so run looks at failed_
    // after each call.
    static void error_cb(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data) {
        static_cast<CdFlacDecoder*>(data)->failed_ = true;
    }

    const uint8_t* src_;
    size_t src_len_;
    uint8_t* dest_;
    size_t dest_len_;
    uint8_t header_[42];
    size_t pos_ = 0;
    size_t written_ = 0;
    bool failed_ = false;
};

// Frame f starts at f * 2448 in dest, with its subcode 2352 bytes further on; the subcode of frame
// 1 lands at 4800.
void interleave(const uint8_t* sectors, const uint8_t* subcode, uint8_t* dest, uint32_t frames) {
    for (uint32_t f = 0; f < frames; ++f) {
        std::memcpy(dest + f * kChdFrameBytes, sectors + f * kChdSectorBytes, kChdSectorBytes);
        std::memcpy(dest + f * kChdFrameBytes + kChdSectorBytes, subcode + f * kChdSubcodeBytes,
                    kChdSubcodeBytes);
    }
}

bool decompress_flac(const uint8_t* src, size_t src_len, uint8_t* dest, uint32_t frames) {
    std::vector<uint8_t> sectors(static_cast<size_t>(frames) * kChdSectorBytes);
    std::vector<uint8_t> subcode(static_cast<size_t>(frames) * kChdSubcodeBytes);
    size_t used = 0;
    CdFlacDecoder flac(src, src_len, sectors.data(), sectors.size());
    if (!flac.run(used)) return false;
    // No length is stored for the FLAC part, so the byte count from the decoder is the only thing
    // that tells where the subcode begins.
    if (!inflate_raw(src + used, src_len - used, subcode.data(), subcode.size())) return false;
    interleave(sectors.data(), subcode.data(), dest, frames);
    return true;
}

} // namespace

bool chd_codec_supported(uint32_t codec) {
    return codec == kChdCodecCdZlib || codec == kChdCodecCdLzma || codec == kChdCodecCdFlac ||
           codec == kChdCodecCdZstd;
}

// Nothing is written to dest until both streams have unpacked, so a false return leaves it as it
// was. The temporary buffers can throw std::bad_alloc, which chd_read catches.
bool chd_cd_decompress(uint32_t codec, const uint8_t* src, size_t src_len, uint8_t* dest,
                       uint32_t hunk_bytes) {
    if (hunk_bytes == 0 || hunk_bytes % kChdFrameBytes != 0) return false;
    const uint32_t frames = hunk_bytes / kChdFrameBytes;
    if (codec == kChdCodecCdFlac) return decompress_flac(src, src_len, dest, frames);

    bool (*base)(const uint8_t*, size_t, uint8_t*, size_t) = nullptr;
    if (codec == kChdCodecCdZlib) base = inflate_raw;
    if (codec == kChdCodecCdLzma) base = lzma_raw;
    if (codec == kChdCodecCdZstd) base = zstd_raw;
    if (!base) return false;
    // cdlz keeps its subcode deflated; cdzl and cdzs use their own method for both streams.
    bool (*sub)(const uint8_t*, size_t, uint8_t*, size_t) =
        codec == kChdCodecCdZstd ? zstd_raw : inflate_raw;

    // One bit per frame, rounded up to whole bytes. A hunk of 8 frames (19,584 bytes) has 1 bitmap
    // byte and 2 length bytes; from 27 frames (66,096 bytes) the length takes 3.
    const size_t ecc_bytes = (frames + 7) / 8;
    const size_t len_bytes = hunk_bytes < 65536 ? 2 : 3;
    const size_t header_bytes = ecc_bytes + len_bytes;
    if (src_len < header_bytes) return false;
    size_t base_len = 0;
    for (size_t i = 0; i < len_bytes; ++i)
        base_len = base_len << 8 | src[ecc_bytes + i];
    // The subtraction cannot wrap because src_len was checked against header_bytes above. Whatever
    // follows the base stream is the subcode stream.
    if (base_len > src_len - header_bytes) return false;

    std::vector<uint8_t> sectors(static_cast<size_t>(frames) * kChdSectorBytes);
    std::vector<uint8_t> subcode(static_cast<size_t>(frames) * kChdSubcodeBytes);
    if (!base(src + header_bytes, base_len, sectors.data(), sectors.size())) return false;
    const uint8_t* sub_src = src + header_bytes + base_len;
    if (!sub(sub_src, src_len - header_bytes - base_len, subcode.data(), subcode.size()))
        return false;
    interleave(sectors.data(), subcode.data(), dest, frames);

    // Bits run from the lowest up, so frame 10 is bit 2 of byte 1. This has to follow interleave,
    // since the parity is computed from the sector bytes already in dest.
    for (uint32_t f = 0; f < frames; ++f) {
        if (src[f / 8] & (1u << (f % 8))) {
            uint8_t* frame = dest + f * kChdFrameBytes;
            std::memcpy(frame, kSync, sizeof(kSync));
            cd_ecc_generate(frame);
        }
    }
    return true;
}

} // namespace PS1

/*
 * Decompresses a whole in-memory brotli stream into a byte vector. It feeds all the input at once
 * and grows the output in chunks that double in size. A truncated stream, a decoder error or bytes
 * left after the stream's end each produce an error instead of partial output.
 */
#include "quelt/brotli_decoding.hpp"

#include <brotli/decode.h>

#include <memory>
#include <string>

namespace corvel {

[[nodiscard]] quelt::Result<std::vector<std::uint8_t>> decompress_brotli(
    std::span<const std::uint8_t> stream) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!decoder) return quelt::fail("brotli: unable to create a decoder");

    std::vector<std::uint8_t> out;
    const std::uint8_t* next_in = stream.data();
    std::size_t available_in = stream.size();
    std::size_t chunk = 4096;
    while (true) {
        const std::size_t used = out.size();
        out.resize(used + chunk);
        std::uint8_t* next_out = out.data() + used;
        std::size_t available_out = chunk;
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // Drops the unused tail of the chunk, so out holds only the bytes actually decoded.
        out.resize(used + chunk - available_out);
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                // The stream ended while input remained; trailing bytes are rejected, not ignored.
                if (available_in != 0) {
                    return quelt::fail("brotli: " + std::to_string(available_in) +
                                       " bytes follow the end of the stream");
                }
                return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                // Chunks grow 4096, 8192, 16384 and so on, capped at 1 << 24 bytes (16 MiB) per
                // step.
                chunk = std::min<std::size_t>(chunk * 2, std::size_t{1} << 24);
                break;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
                return quelt::fail("brotli: the stream is truncated");
            case BROTLI_DECODER_RESULT_ERROR:
            default:
                return quelt::fail(std::string("brotli: ") +
                                   BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())));
        }
    }
}

}  // namespace corvel

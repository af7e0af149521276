// Decoding a stream of 4 MiB raw video messages fed in 64 KiB pieces, against a plain memcpy of the same
// bytes in the same pieces. The decoder copies each payload byte once, so it should reach at least half
// of memcpy's rate.
#include "AmbCore/Wire/FrameDecoder.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

// The stream goes in 64 KiB slices; the last slice may be shorter.
constexpr size_t pieceSize = 64 * 1024;
constexpr int messagesPerStream = 16;
constexpr int rounds = 5;

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Concatenates 16 encoded video messages, each carrying the same 4 MiB picture under its own
// frameID and encoded(i) argument.
amb::Bytes makeStream()
{
    amb::VideoFrameHeader header;
    header.codec = amb::VideoCodec::rawBGRA;
    header.width = 1024;
    header.height = 1024;
    // 1024 pixels × 4 bytes per BGRA pixel = 4096.
    header.bytesPerRow = 4096;
    amb::Bytes picture(4 * 1024 * 1024);
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<std::uint8_t>(i * 31);
    amb::Bytes stream;
    for (int i = 0; i < messagesPerStream; ++i) {
        header.frameID = static_cast<std::uint64_t>(i);
        const auto frame = amb::WireMessage(amb::WireMessage::video{header, picture}).encoded(static_cast<std::uint32_t>(i));
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    return stream;
}

double decodeRate(const amb::Bytes& stream)
{
    double best = 0;
    for (int round = 0; round < rounds; ++round) {
        // Each round uses a new decoder, so no partial message carries over between rounds.
        amb::FrameDecoder decoder;
        size_t received = 0;
        const auto start = std::chrono::steady_clock::now();
        for (size_t at = 0; at < stream.size(); at += pieceSize) {
            const std::span<const std::uint8_t> piece(stream.data() + at, std::min(pieceSize, stream.size() - at));
            for (const auto& message : decoder.feed(piece))
                received += message.get<amb::WireMessage::video>()->data.size();
        }
        const double elapsed = seconds(std::chrono::steady_clock::now() - start);
        // Aborts unless exactly 16 × 4 MiB = 67,108,864 payload bytes came out.
        if (received != messagesPerStream * 4u * 1024 * 1024)
            std::abort();
        // The rate uses the whole stream size, headers included, the same figure the memcpy side
        // uses. The best round is kept.
        best = std::max(best, stream.size() / elapsed / 1e6);
    }
    return best;
}

double memcpyRate(const amb::Bytes& stream)
{
    double best = 0;
    // Offsets advance in 64 KiB steps and wrap at 4 MiB, so each copy ends within the extra
    // pieceSize of room.
    amb::Bytes target(4 * 1024 * 1024 + pieceSize);
    for (int round = 0; round < rounds; ++round) {
        size_t offset = 0;
        const auto start = std::chrono::steady_clock::now();
        for (size_t at = 0; at < stream.size(); at += pieceSize) {
            const size_t n = std::min(pieceSize, stream.size() - at);
            std::memcpy(target.data() + offset, stream.data() + at, n);
            offset = (offset + n) % (4 * 1024 * 1024);
        }
        const double elapsed = seconds(std::chrono::steady_clock::now() - start);
        // Keeps the copies from being optimised away.
        if (target[static_cast<size_t>(round) % target.size()] == 0xFF && target[1] == 0xFE)
            std::abort();
        best = std::max(best, stream.size() / elapsed / 1e6);
    }
    return best;
}

} // namespace

int main()
{
    const auto stream = makeStream();
    // Copy runs before decode, both over the same stream.
    const double copy = memcpyRate(stream);
    const double decode = decodeRate(stream);
    fmt::print("metric frame_decoder_MBps {:.1f}\n", decode);
    fmt::print("metric memcpy_MBps {:.1f}\n", copy);
    fmt::print("ratio frame_decoder_vs_memcpy {:.3f}\n", decode / copy);
    return 0;
}

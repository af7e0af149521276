/*
 * A byte-level host for agent tests. It connects over a Unix socket, writes any bytes a test
 * builds and reads replies one wire frame at a time. next keeps unread bytes in pending_ between
 * calls, reads the header to learn a frame's length, and decodes only once the whole frame is
 * buffered. The static builders make well-formed control frames, control frames with any payload,
 * and bare headers.
 */
#include "Support/AgentProgram/RawHost.h"

#include "AmbCore/Wire/ByteReader.h"
#include "AmbCore/Wire/ByteWriter.h"
#include "AmbCore/Wire/FrameDecoder.h"
#include "AmbCore/Wire/WireHeader.h"
#include "AmbCore/Wire/WireMessage.h"
#include "AmbStream/Agent/AmbrelVersion.h"
#include "AmbStream/Transport/Sockets.h"

#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>

namespace amb::test {

RawHost::RawHost(const std::string& socketPath) : fd_(connectSocket(SocketEndpoint::Unix {socketPath})) {}

void RawHost::send(const Bytes& bytes)
{
    size_t offset = 0;
    while (offset < bytes.size()) {
        // MSG_NOSIGNAL makes a closed peer fail the call with an error instead of raising SIGPIPE.
        // A partial send is continued from the offset.
        const ssize_t sent = ::send(fd_.get(), bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL);
        if (sent <= 0)
            return; // the agent hung up; the reading side tells the test
        offset += size_t(sent);
    }
}

void RawHost::send(const ControlEnvelope& envelope)
{
    send(frame(envelope));
}

std::optional<ControlEnvelope> RawHost::next(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (pending_.size() >= size_t(WireHeader::size)) {
            ByteReader reader(std::span<const uint8_t>(pending_.data(), WireHeader::size));
            // A frame is the header plus the length the header announces: with a header of H bytes
            // announcing 10, H + 10 bytes must be buffered.
            const size_t total = WireHeader::size + WireHeader::decode(reader).length;
            if (pending_.size() >= total) {
                FrameDecoder decoder;
                // A fresh decoder sees exactly one whole frame, and that frame is dropped from the
                // buffer whatever it held. Frames that are not control messages are skipped, and
                // the loop reads on.
                const auto messages = decoder.feed(std::span<const uint8_t>(pending_.data(), total));
                pending_.erase(pending_.begin(), pending_.begin() + long(total));
                if (!messages.empty())
                    if (const auto* control = messages.front().get<WireMessage::control>())
                        return control->envelope;
                continue;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The time left is worked out again on every pass, so repeated short reads still stop at
        // the overall deadline.
        if (left.count() <= 0)
            return std::nullopt;
        pollfd p {fd_.get(), POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0)
            return std::nullopt;
        uint8_t buffer[65536];
        const ssize_t count = ::recv(fd_.get(), buffer, sizeof buffer, 0);
        // A closed connection or a read error ends the wait and leaves any partial frame in
        // pending_.
        if (count <= 0)
            return std::nullopt;
        pending_.insert(pending_.end(), buffer, buffer + count);
    }
}

bool RawHost::closedUnanswered(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p {fd_.get(), POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0)
            return false;
        uint8_t buffer[4096];
        const ssize_t count = ::recv(fd_.get(), buffer, sizeof buffer, 0);
        // Any byte means the agent answered; a readable socket that reads 0 or fails means it
        // closed.
        if (count > 0)
            return false;
        return true;
    }
}

Bytes RawHost::frame(const ControlEnvelope& envelope)
{
    return WireMessage(WireMessage::control{envelope}).encoded(1);
}

Bytes RawHost::rawControl(const std::string& payload)
{
    ByteWriter writer;
    // The header announces exactly the payload's size, so the frame is well formed even when the
    // payload is not valid control content.
    WireHeader::make(MessageType::control, uint32_t(payload.size()), 0, 1).encode(writer);
    writer.bytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(payload.data()), payload.size()));
    return writer.data;
}

Bytes RawHost::headerOnly(uint32_t length)
{
    ByteWriter writer;
    // With no body after the header, the agent is left waiting for bytes that never come.
    WireHeader::make(MessageType::control, length, 0, 1).encode(writer);
    return writer.data;
}

ControlEnvelope RawHost::hostHello(uint32_t id)
{
    // Host role, the build's own version string and the single control channel capability.
    Hello hello {1, Hello::Role::host, std::string(AmbrelVersion::string), "test", "x86_64", {"channel:control"}, std::nullopt};
    return ControlEnvelope {id, std::nullopt, ControlMessage(ControlMessage::hello{hello})};
}

} // namespace amb::test

#include "AmbStream/Transport/WireConnection.h"

#include "AmbCore/Wire/FrameDecoder.h"
#include "AmbStream/Transport/SocketError.h"
#include "AmbStream/Transport/Sockets.h"
#include "AmbStream/Transport/TimerQueue.h"

#include <cerrno>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace amb {

struct WireConnection::Private {};

namespace {

constexpr size_t readBufferSize = 256 * 1024;

std::string describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace

std::shared_ptr<WireConnection> WireConnection::make(UniqueFd fd, std::string label)
{
    return std::make_shared<WireConnection>(std::move(fd), std::move(label), Private {});
}

std::shared_ptr<WireConnection> WireConnection::connect(const SocketEndpoint& endpoint, std::string label)
{
    return make(connectSocket(endpoint), std::move(label));
}

WireConnection::WireConnection(UniqueFd fd, std::string label, Private)
    : fd_(fd.release()), label_(std::move(label))
{
}

WireConnection::~WireConnection()
{
    // Never on the reader thread: the reader hands its reference to the timer thread when it ends.
    if (reader_.joinable())
        reader_.join();
    if (fd_ >= 0)
        ::close(fd_);
}

void WireConnection::start(MessageHandler onMessage, CloseHandler onClose)
{
    {
        std::unique_lock state(stateLock_);
        if (!closed_ && !started_) {
            started_ = true;
            readerRunning_ = true;
            onClose_ = std::move(onClose);
            state.unlock();
            reader_ = std::thread([self = shared_from_this(), onMessage = std::move(onMessage)]() mutable {
                const std::string name = "amb.read." + self->label_;
                pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
                self->readLoop(std::move(onMessage));
                // Should this be the last reference, the connection goes on another thread, which can join this one.
                TimerQueue::shared().after(std::chrono::milliseconds(0), [last = std::move(self)] {});
            });
            return;
        }
    }
    if (onClose)
        onClose(std::make_exception_ptr(SocketError("start", EBADF)));
}

void WireConnection::readLoop(MessageHandler onMessage)
{
    FrameDecoder decoder;
    std::vector<uint8_t> buffer(readBufferSize);
    std::exception_ptr error;
    for (;;) {
        int fd;
        {
            std::lock_guard state(stateLock_);
            fd = fd_;
        }
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count < 0) {
            const int readError = errno;
            if (readError == EINTR)
                continue;
            if (!isClosed())
                error = std::make_exception_ptr(SocketError("read", readError));
            break;
        }
        if (count == 0)
            break;
        std::optional<uint32_t> limit;
        {
            std::lock_guard state(stateLock_);
            bytesReceived_ += uint64_t(count);
            limit = payloadLimit_;
        }
        decoder.setMaxPayload(limit);
        std::vector<WireMessage> messages;
        try {
            messages = decoder.feed(std::span<const uint8_t>(buffer.data(), size_t(count)));
        } catch (const std::exception& decodeError) {
            log_.error("{}: protocol error {}", label_, decodeError.what());
            error = std::current_exception();
            break;
        }
        try {
            for (const auto& message : messages)
                onMessage(message);
        } catch (...) {
            // A handler's failure ends this connection, not the process.
            error = std::current_exception();
            log_.error("{}: message handler failed: {}", label_, describe(error));
            break;
        }
    }
    onMessage = nullptr;
    finishReading(std::move(error));
}

void WireConnection::finishReading(std::exception_ptr error)
{
    int fd;
    {
        std::lock_guard state(stateLock_);
        closed_ = true;
        fd = fd_;
    }
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
    CloseHandler onClose;
    {
        std::lock_guard write(writeLock_);
        std::lock_guard state(stateLock_);
        readerRunning_ = false;
        onClose = std::exchange(onClose_, nullptr);
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
        if (!error)
            error = std::exchange(writeFailure_, nullptr);
    }
    if (!onClose)
        return;
    try {
        onClose(std::move(error));
    } catch (...) {
        log_.error("{}: close handler failed: {}", label_, describe(std::current_exception()));
    }
}

void WireConnection::send(const WireMessage& message)
{
    std::unique_lock write(writeLock_);
    ++sequence_;
    const Bytes bytes = message.encoded(sequence_);
    int fd;
    {
        std::lock_guard state(stateLock_);
        if (closed_ || fd_ < 0)
            throw SocketError("write", EPIPE);
        fd = fd_;
    }
    size_t offset = 0;
    while (offset < bytes.size()) {
        const ssize_t written = ::send(fd, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL);
        if (written >= 0) {
            offset += size_t(written);
            continue;
        }
        const int writeError = errno;
        if (writeError == EINTR)
            continue;
        // Part of a frame may be on the wire: nothing sent after it could be read in step, so the
        // connection ends here.
        const SocketError failure("write", writeError);
        bool readerRunning;
        {
            std::lock_guard state(stateLock_);
            const bool wasClosed = closed_;
            closed_ = true;
            if (!wasClosed)
                writeFailure_ = std::make_exception_ptr(failure);
            if (fd_ >= 0)
                ::shutdown(fd_, SHUT_RDWR);
            readerRunning = readerRunning_;
        }
        write.unlock();
        if (!readerRunning)
            closeDescriptorWithoutReader();
        throw failure;
    }
    std::lock_guard state(stateLock_);
    bytesSent_ += bytes.size();
}

void WireConnection::close()
{
    {
        std::lock_guard state(stateLock_);
        if (closed_)
            return;
        closed_ = true;
        if (fd_ >= 0)
            ::shutdown(fd_, SHUT_RDWR);
        if (readerRunning_)
            return;
    }
    closeDescriptorWithoutReader();
}

void WireConnection::closeDescriptorWithoutReader()
{
    std::lock_guard write(writeLock_);
    std::lock_guard state(stateLock_);
    if (!readerRunning_ && fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool WireConnection::isClosed() const
{
    std::lock_guard state(stateLock_);
    return closed_;
}

void WireConnection::setPayloadLimit(std::optional<uint32_t> limit)
{
    std::lock_guard state(stateLock_);
    payloadLimit_ = limit;
}

uint64_t WireConnection::bytesSent() const
{
    std::lock_guard state(stateLock_);
    return bytesSent_;
}

uint64_t WireConnection::bytesReceived() const
{
    std::lock_guard state(stateLock_);
    return bytesReceived_;
}

int WireConnection::nativeHandleForTesting() const
{
    std::lock_guard state(stateLock_);
    return fd_;
}

void WireConnection::setSequenceForTesting(uint32_t sequence)
{
    std::lock_guard write(writeLock_);
    sequence_ = sequence;
}

} // namespace amb

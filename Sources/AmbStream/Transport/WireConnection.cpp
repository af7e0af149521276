/*
 * Moves framed WireMessages over one owned socket descriptor. A reader thread, started by start
 * and holding the connection strongly, reads and decodes messages and hands each to the handler.
 * When reading ends, finishReading tears the connection down and calls the close handler at most
 * once. Senders queue encoded frames. When the queue is empty, a sender writes whatever the socket
 * takes at once, and a lazily started writer thread drains the rest. The connection closes when
 * unsent bytes pass the backlog bound, or when no byte is taken within the stall limit. Locks are
 * always taken writeLock_ before stateLock_. The descriptor is closed only with the writer joined,
 * either by the reader or, when no reader runs, by close or a failed sender.
 */
#include "AmbStream/Transport/WireConnection.h"

#include "AmbCore/Wire/FrameDecoder.h"
#include "AmbStream/Transport/SocketError.h"
#include "AmbStream/Transport/Sockets.h"
#include "AmbStream/Transport/TimerQueue.h"

#include <cerrno>
#include <algorithm>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace amb {

// This is an empty tag that only this file can create, so only make can construct connections
// while the constructor stays public for make_shared.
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

// The connection owns the raw descriptor from here on. The reader, closeDescriptorWithoutReader or
// the destructor closes it.
WireConnection::WireConnection(UniqueFd fd, std::string label, Private)
    : fd_(fd.release()), label_(std::move(label))
{
}

WireConnection::~WireConnection()
{
    {
        std::lock_guard state(stateLock_);
        // The writer leaves its loop only once closed_ is set, so the flag is set before the join
        // below.
        if (writer_.joinable() && !closed_) {
            closed_ = true;
            // Wakes a writer waiting for the socket to take bytes.
            if (fd_ >= 0)
                ::shutdown(fd_, SHUT_RDWR);
        }
        outgoingAdded_.notify_all();
    }
    joinWriter();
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
        // A second start, or a start after close, starts nothing and reports EBADF to the given
        // close handler on the caller's thread.
        if (!closed_ && !started_) {
            started_ = true;
            readerRunning_ = true;
            onClose_ = std::move(onClose);
            state.unlock();
            // The thread's strong reference keeps the connection alive until reading ends,
            // whatever references callers drop.
            reader_ = std::thread([self = shared_from_this(), onMessage = std::move(onMessage)]() mutable {
                const std::string name = "amb.read." + self->label_;
                // A Linux thread name holds 15 characters plus the terminator, hence the cut.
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
    {
        std::lock_guard state(stateLock_);
        // This is recorded so that enqueueLocked can tell when a message is queued by the reader
        // thread itself.
        readerThread_ = std::this_thread::get_id();
    }
    FrameDecoder decoder;
    std::vector<uint8_t> buffer(readBufferSize);
    std::exception_ptr error;
    for (;;) {
        int fd;
        {
            std::lock_guard state(stateLock_);
            // The descriptor is re-read on each pass. While the reader runs, only finishReading
            // closes it.
            fd = fd_;
        }
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count < 0) {
            const int readError = errno;
            if (readError == EINTR)
                continue;
            // A read that fails after close comes from the shutdown, and it ends reading without
            // an error.
            if (!isClosed())
                error = std::make_exception_ptr(SocketError("read", readError));
            break;
        }
        // End of stream ends reading with no error of its own. A recorded write failure may still
        // be reported in finishReading.
        if (count == 0)
            break;
        std::optional<uint32_t> limit;
        {
            std::lock_guard state(stateLock_);
            bytesReceived_ += uint64_t(count);
            limit = payloadLimit_;
        }
        // The limit is re-read for each chunk, so setPayloadLimit applies from the next read on.
        decoder.setMaxPayload(limit);
        std::vector<WireMessage> messages;
        try {
            // The decoder keeps partial frames between chunks. A frame it refuses throws and ends
            // the connection.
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
    // The message handler, and whatever it captures, is released before the close handler runs.
    onMessage = nullptr;
    finishReading(std::move(error));
}

void WireConnection::finishReading(std::exception_ptr error)
{
    int fd;
    {
        std::lock_guard state(stateLock_);
        // Setting closed_ first makes every later enqueue throw and lets the writer leave its
        // loop.
        closed_ = true;
        fd = fd_;
    }
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
    {
        std::lock_guard state(stateLock_);
        outgoingAdded_.notify_all();
        written_.notify_all();
    }
    // The writer may be in a system call on the descriptor: it must be gone before the descriptor is closed.
    joinWriter();
    CloseHandler onClose;
    {
        // Taking writeLock_ waits out a sender that is writing inline on the descriptor, in the
        // same lock order that enqueue uses.
        std::lock_guard write(writeLock_);
        std::lock_guard state(stateLock_);
        readerRunning_ = false;
        // The handler is exchanged out so that it runs at most once, and outside both locks.
        onClose = std::exchange(onClose_, nullptr);
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
        // Nobody writes any more: what was never sent goes now.
        outgoing_.clear();
        unsentBytes_ = 0;
        // A read or decode error takes precedence. On a clean end, any recorded write failure is
        // reported instead.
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

uint64_t WireConnection::enqueue(const WireMessage& message, bool waits)
{
    std::lock_guard write(writeLock_);
    return enqueueLocked(message, waits);
}

uint64_t WireConnection::enqueueLocked(const WireMessage& message, bool waits)
{
    // The sequence advances under writeLock_, so frames are numbered in queue order. A message
    // refused below still uses up a number.
    ++sequence_;
    Bytes bytes = message.encoded(sequence_);
    std::unique_lock state(stateLock_);
    if (closed_ || fd_ < 0)
        throw SocketError("write", EPIPE);
    // The peer has not taken what is queued already: it may never read again.
    if (unsentBytes_ > backlogLimit_) {
        log_.error("{}: {} bytes unsent, more than {}; closing", label_, unsentBytes_, backlogLimit_);
        failWriting(ENOBUFS);
        throw SocketError("write", ENOBUFS);
    }
    // With nothing queued, the caller writes what the socket takes at once, never waiting for it. What the
    // reader thread queues on its own (replies to pings) is left to the writer thread.
    const bool writeHere =
        outgoing_.empty() && !socketBusy_ && (waits || std::this_thread::get_id() != readerThread_);
    // An empty queue restarts the stall clock, so idle time before this message never counts as a
    // stall.
    if (outgoing_.empty())
        lastProgress_ = std::chrono::steady_clock::now();
    unsentBytes_ += bytes.size();
    // Tickets rise by one per message, and send waits until writtenTicket_ reaches its own ticket.
    outgoing_.push_back(Outgoing {std::move(bytes), 0, ++lastTicket_});
    const uint64_t ticket = lastTicket_;
    if (writeHere) {
        socketBusy_ = true;
        const int fd = fd_;
        Outgoing& front = outgoing_.front();
        state.unlock();
        // writeLock_ stays held, so the descriptor cannot be closed meanwhile.
        size_t written = 0;
        int writeError = 0;
        // MSG_DONTWAIT makes this loop stop at a full socket instead of blocking the caller.
        while (written < front.bytes.size()) {
            const ssize_t count = ::send(fd, front.bytes.data() + written, front.bytes.size() - written,
                                         MSG_NOSIGNAL | MSG_DONTWAIT);
            if (count >= 0) {
                written += size_t(count);
                continue;
            }
            if (errno != EINTR) {
                // EAGAIN only means that the socket is full. The rest of the frame stays queued
                // for the writer thread.
                writeError = errno == EWOULDBLOCK ? EAGAIN : errno;
                break;
            }
        }
        state.lock();
        socketBusy_ = false;
        // Example: a 100-byte frame with 60 bytes taken stays at the front with written set to 60,
        // and 40 bytes remain unsent.
        recordWritten(written);
        if (writeError != 0 && writeError != EAGAIN) {
            failWriting(writeError);
            throw SocketError("write", writeError);
        }
        // The frame was fully written inline, so no writer thread is needed.
        if (outgoing_.empty())
            return ticket;
    }
    // The writer thread starts on the first message that cannot go out inline, and it runs until
    // the connection closes.
    if (!writer_.joinable()) {
        writer_ = std::thread([this] {
            const std::string name = "amb.write." + label_;
            pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
            writeLoop();
        });
    }
    outgoingAdded_.notify_one();
    return ticket;
}

void WireConnection::recordWritten(size_t count)
{
    // Zero bytes leave the queue untouched. A finished front frame is popped and its ticket marked
    // as written, which wakes send.
    if (count == 0)
        return;
    Outgoing& front = outgoing_.front();
    front.written += count;
    unsentBytes_ -= count;
    lastProgress_ = std::chrono::steady_clock::now();
    if (front.written == front.bytes.size()) {
        bytesSent_ += front.bytes.size();
        writtenTicket_ = front.ticket;
        outgoing_.pop_front();
        written_.notify_all();
    }
}

void WireConnection::send(const WireMessage& message)
{
    uint64_t ticket = 0;
    try {
        // waits is true, so even the reader thread writes inline here.
        ticket = enqueue(message, true);
    } catch (const SocketError&) {
        closeDescriptorIfNoReader();
        throw;
    }
    std::unique_lock state(stateLock_);
    // The writer ends the wait: by writing the message, or by closing the connection at a failure, at the
    // backlog bound or after the stall limit.
    written_.wait(state, [&] { return writtenTicket_ >= ticket || closed_; });
    if (writtenTicket_ >= ticket)
        return;
    // With no recorded write failure, the connection was closed by close or by the reader, and
    // this is reported as EPIPE.
    const SocketError failure("write", writeFailureCode_ != 0 ? writeFailureCode_ : EPIPE);
    state.unlock();
    // Without a running reader nobody else closes the descriptor, so the failing sender does.
    closeDescriptorIfNoReader();
    throw failure;
}

void WireConnection::sendAsync(const WireMessage& message)
{
    try {
        // waits is false, so on the reader thread the message is left to the writer thread.
        enqueue(message, false);
    } catch (const SocketError&) {
        closeDescriptorIfNoReader();
        throw;
    }
}

bool WireConnection::sendAsyncIfIdle(const WireMessage& message)
{
    // This never waits for another sender: a held writeLock_ counts as busy, and false is
    // returned.
    std::unique_lock write(writeLock_, std::try_to_lock);
    if (!write.owns_lock())
        return false;
    {
        std::lock_guard state(stateLock_);
        // A closed connection passes this check, so that enqueueLocked throws for it.
        if (!closed_ && fd_ >= 0 && (!outgoing_.empty() || socketBusy_))
            return false;
    }
    try {
        enqueueLocked(message, false);
    } catch (const SocketError&) {
        write.unlock();
        closeDescriptorIfNoReader();
        throw;
    }
    return true;
}

void WireConnection::closeDescriptorIfNoReader()
{
    {
        std::lock_guard state(stateLock_);
        // Only a closed connection whose reader is not running, such as one never started, has its
        // descriptor closed here.
        if (!closed_ || readerRunning_ || fd_ < 0)
            return;
    }
    closeDescriptorWithoutReader();
}

void WireConnection::writeLoop()
{
    std::unique_lock state(stateLock_);
    for (;;) {
        // The writer wakes for closing, or for a queued frame that no inline sender is writing.
        outgoingAdded_.wait(state, [&] { return closed_ || (!outgoing_.empty() && !socketBusy_); });
        if (closed_)
            break;
        // Whoever holds socketBusy_ alone removes from the queue, so the front stays in place meanwhile.
        socketBusy_ = true;
        Outgoing& front = outgoing_.front();
        const int fd = fd_;
        // The stall deadline counts from the last byte taken, not from this attempt.
        const auto deadline = lastProgress_ + stall_;
        state.unlock();
        const ssize_t count = ::send(fd, front.bytes.data() + front.written, front.bytes.size() - front.written,
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
        const int writeError = errno;
        if (count < 0 && (writeError == EAGAIN || writeError == EWOULDBLOCK)) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd ready {fd, POLLOUT, 0};
            // poll waits at most the stall time that is left. With none left, poll is skipped and
            // the check below closes the connection.
            if (left.count() > 0)
                ::poll(&ready, 1, static_cast<int>(std::min<int64_t>(left.count(), INT32_MAX)));
            state.lock();
            socketBusy_ = false;
            // Example: with a stall limit of 5000 ms, a socket still full 5 s after its last
            // progress closes the connection with ETIMEDOUT.
            if (!closed_ && std::chrono::steady_clock::now() >= lastProgress_ + stall_) {
                log_.error("{}: no byte taken in {} ms, {} bytes unsent; closing", label_, stall_.count(), unsentBytes_);
                failWriting(ETIMEDOUT);
            }
            continue;
        }
        state.lock();
        socketBusy_ = false;
        if (count < 0) {
            // EINTR retries the send. Any other error closes the connection, and the next pass
            // leaves the loop.
            if (writeError != EINTR)
                failWriting(writeError);
            continue;
        }
        recordWritten(size_t(count));
    }
}

void WireConnection::failWriting(int code)
{
    // Only the first failure is kept. Every caller holds stateLock_.
    if (!closed_) {
        closed_ = true;
        writeFailure_ = std::make_exception_ptr(SocketError("write", code));
        writeFailureCode_ = code;
    }
    // Part of a frame may be on the wire: nothing sent after it could be read in step, so the connection
    // ends here. The reader wakes from the shutdown and reports the failure.
    if (fd_ >= 0)
        ::shutdown(fd_, SHUT_RDWR);
    outgoingAdded_.notify_all();
    written_.notify_all();
}

void WireConnection::joinWriter()
{
    // writerJoinLock_ keeps the destructor, the reader and closing senders from joining the same
    // thread at once.
    std::lock_guard join(writerJoinLock_);
    // No writer starts once the connection is closed, which every caller has made sure of.
    if (writer_.joinable())
        writer_.join();
}

void WireConnection::close()
{
    {
        std::lock_guard state(stateLock_);
        // Closed already by a failed write with no reader to close the descriptor: it is closed here.
        if (closed_ && (readerRunning_ || fd_ < 0))
            return;
        if (!closed_) {
            closed_ = true;
            if (fd_ >= 0)
                ::shutdown(fd_, SHUT_RDWR);
        }
        outgoingAdded_.notify_all();
        written_.notify_all();
        // A running reader closes the descriptor itself in finishReading.
        if (readerRunning_)
            return;
    }
    closeDescriptorWithoutReader();
}

void WireConnection::closeDescriptorWithoutReader()
{
    // The writer is joined before the descriptor closes, so its send or poll never meets a reused
    // descriptor number.
    joinWriter();
    // writeLock_ is taken first to wait out an inline sender, in the usual lock order.
    std::lock_guard write(writeLock_);
    std::lock_guard state(stateLock_);
    // The state is re-checked under both locks, so an earlier call that already closed the
    // descriptor leaves it alone.
    if (!readerRunning_ && fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
        outgoing_.clear();
        unsentBytes_ = 0;
    }
}

bool WireConnection::isClosed() const
{
    std::lock_guard state(stateLock_);
    return closed_;
}

// The new limit takes effect at the reader's next chunk.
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

// This is set under writeLock_, like the increment in enqueueLocked.
void WireConnection::setSequenceForTesting(uint32_t sequence)
{
    std::lock_guard write(writeLock_);
    sequence_ = sequence;
}

// enqueue reads the backlog bound, and the writer reads the stall limit, both under stateLock_.
void WireConnection::setSendLimitsForTesting(std::size_t backlog, std::chrono::milliseconds stall)
{
    std::lock_guard state(stateLock_);
    backlogLimit_ = backlog;
    stall_ = stall;
}

} // namespace amb

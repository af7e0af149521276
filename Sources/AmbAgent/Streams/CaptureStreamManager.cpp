/*
 * Runs the per-window streams on the main thread. start queues behind earlier starts of its id
 * through StreamStarts, stops any running stream of that id, then builds a sender and a capture
 * whose frames go straight to the sender. Each start takes a fresh generation number. Stops that
 * come from a capture's own end or from window and connection events name that generation, so a
 * newer stream reusing the id survives. Blocking capture calls run through background while every
 * coroutine holds a strong reference to the manager.
 */
#include "AmbAgent/Streams/CaptureStreamManager.h"

#include "AmbCore/Support/MonoClock.h"
#include "AmbQtCore/Background.h"
#include "AmbQtCore/Detached.h"
#include "AmbQtCore/MainThread.h"
#include "AmbStream/Transport/ControlError.h"
#include "AmbStream/Transport/WireConnection.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>

namespace amb {
namespace {

ControlError stoppedWhileStarting(std::uint32_t streamID)
{
    return ControlError("cancelled", fmt::format("stream {} was stopped while starting", streamID));
}

// Ends a start's turn however the start ends, so the next start of its id goes on.
class TurnEnd {
public:
    TurnEnd(StreamStarts& starts, std::shared_ptr<StreamStarts::Start> start)
        : starts_(starts), start_(std::move(start))
    {
    }
    // Runs on normal return, on a throw and when the coroutine frame is destroyed, so the queue of
    // the id never keeps a dead start at its front.
    ~TurnEnd() { starts_.finish(start_); }
    TurnEnd(const TurnEnd&) = delete;
    TurnEnd& operator=(const TurnEnd&) = delete;

private:
    StreamStarts& starts_;
    std::shared_ptr<StreamStarts::Start> start_;
};

} // namespace

// The tag is defined only in this file, so code elsewhere cannot construct one and builds managers
// through make, which yields the shared_ptr that shared_from_this needs.
struct CaptureStreamManager::Private {};

std::shared_ptr<CaptureStreamManager> CaptureStreamManager::make(std::shared_ptr<CaptureThread> thread,
                                                                 std::shared_ptr<EchoCounter> echo,
                                                                 EncoderFactory encoders)
{
    return std::make_shared<CaptureStreamManager>(Private{}, std::move(thread), std::move(echo), std::move(encoders));
}

CaptureStreamManager::CaptureStreamManager(Private, std::shared_ptr<CaptureThread> thread,
                                           std::shared_ptr<EchoCounter> echo, EncoderFactory encoders)
    : thread_(std::move(thread)), echo_(std::move(echo)), encoders_(std::move(encoders))
{
}

QCoro::Task<void> CaptureStreamManager::start(StreamRequest request, std::shared_ptr<WireConnection> connection)
{
    auto keepAlive = shared_from_this();
    const std::uint32_t streamID = request.streamID;
    // Pre-increment makes the first generation 1, so 0 is free to mean "any generation" in
    // stopRunning.
    const std::uint64_t generation = ++generations_;
    const auto entry = starting_.enqueue(request, generation);
    const TurnEnd turnEnd(starting_, entry);
    auto turn = starting_.turn(entry);
    co_await turn;
    if (entry->cancelled)
        throw stoppedWhileStarting(streamID);
    // By this point the start holds its id's turn, so no other start of the id can insert into
    // streams_ until it finishes.
    co_await stopRunning(streamID);

    auto sender = StreamSender::create(streamID, request.codec, static_cast<int>(request.fps), connection, encoders_,
                                       workers_);
    // Runs on the capture thread for every frame and stamps it with the echo counter's value at
    // that moment.
    WindowCapture::FrameHandler onFrame = [sender, echo = echo_](const PixelBufferRef& buffer,
                                                                 const FrameGeometry& geometry) {
        const std::uint32_t inputEcho = echo->value();
        sender->submit(buffer, geometry.pixelsPerPoint, geometry.nativeScale, inputEcho, MonoClock::nowNs());
    };
    std::weak_ptr<CaptureStreamManager> weak = weak_from_this();
    // The weak pointer and the post to the main thread keep the capture thread from touching a
    // destroyed manager or streams_.
    WindowCapture::StopHandler onStop = [weak, streamID, generation](const std::optional<std::string>&) {
        MainThread::post([weak, streamID, generation] {
            if (const auto self = weak.lock())
                self->captureEnded(streamID, generation);
        });
    };
    auto capture = std::make_shared<WindowCapture>(thread_, request.windowID, static_cast<int>(request.fps),
                                                   request.scale, std::move(onFrame), std::move(onStop));
    auto startCapture = [capture] { capture->start(); };
    co_await background(startCapture);

    // The cancelled flag may have been set while the capture was starting; the stream is then torn
    // down here instead of being recorded.
    if (entry->cancelled || connection->isClosed()) {
        auto halt = [capture, sender] {
            capture->stop();
            sender->stop();
        };
        co_await background(halt);
        throw stoppedWhileStarting(streamID);
    }
    streams_[streamID] = Active{request, generation, std::move(capture), std::move(sender), std::move(connection)};
    log_.info("stream {} started for window {}", streamID, request.windowID);
}

QCoro::Task<void> CaptureStreamManager::stop(std::uint32_t streamID)
{
    auto keepAlive = shared_from_this();
    starting_.cancel(streamID);
    co_await stopRunning(streamID);
}

QCoro::Task<void> CaptureStreamManager::stopRunning(std::uint32_t streamID, std::uint64_t generation)
{
    auto keepAlive = shared_from_this();
    // The entry is erased before the await, so a second stop of the same id finds nothing, and a
    // start that inserts later is not wiped out by this call.
    const auto found = streams_.find(streamID);
    if (found == streams_.end() || (generation != 0 && found->second.generation != generation))
        co_return;
    Active active = std::move(found->second);
    streams_.erase(found);
    // The capture first: once it has stopped no frame reaches the sender any more.
    auto halt = [capture = active.capture, sender = active.sender] {
        capture->stop();
        sender->stop();
    };
    co_await background(halt);
}

QCoro::Task<void> CaptureStreamManager::update(StreamRequest request)
{
    auto keepAlive = shared_from_this();
    const auto found = streams_.find(request.streamID);
    if (found == streams_.end())
        throw ControlError("notFound", fmt::format("stream {}", request.streamID));
    // The pointers are copied out because the map entry may be erased while the rescale is
    // awaited.
    const auto capture = found->second.capture;
    const auto sender = found->second.sender;
    auto rescale = [capture, scale = request.scale] { capture->setScale(scale); };
    co_await background(rescale);
    sender->requestKeyframe();
}

void CaptureStreamManager::requestKeyframe(std::uint32_t streamID)
{
    // An unknown or still-starting id is ignored.
    if (const auto found = streams_.find(streamID); found != streams_.end())
        found->second.sender->requestKeyframe();
}

std::vector<std::uint32_t> CaptureStreamManager::activeStreamIDs()
{
    std::vector<std::uint32_t> ids;
    ids.reserve(streams_.size());
    for (const auto& [id, active] : streams_)
        ids.push_back(id);
    return ids;
}

QCoro::Task<void> CaptureStreamManager::stopAll()
{
    auto keepAlive = shared_from_this();
    starting_.cancelAll();
    for (const std::uint32_t id : activeStreamIDs()) // ascending: the table is ordered
        co_await stopRunning(id);
}

QCoro::Task<void> CaptureStreamManager::stopAll(std::shared_ptr<WireConnection> connection)
{
    auto keepAlive = shared_from_this();
    // The pairs are gathered first because the stops erase from streams_ while awaiting. Giving
    // each stop its generation spares a stream that a new start puts under the same id during
    // those awaits.
    std::vector<std::pair<std::uint32_t, std::uint64_t>> onConnection;
    for (const auto& [id, active] : streams_)
        if (active.connection == connection)
            onConnection.emplace_back(id, active.generation);
    // Starts on the connection see it closed when their capture has started, and stop themselves.
    for (const auto& [id, generation] : onConnection)
        co_await stopRunning(id, generation);
}

// Returns copies so callers can await between stops without holding iterators into streams_.
std::vector<CaptureStreamManager::Active> CaptureStreamManager::streamsOfWindow(std::uint32_t windowID) const
{
    std::vector<Active> found;
    for (const auto& [id, active] : streams_)
        if (active.request.windowID == windowID)
            found.push_back(active);
    return found;
}

QCoro::Task<void> CaptureStreamManager::windowResized(GuestWindow window)
{
    auto keepAlive = shared_from_this();
    // The size is the window frame in points.
    const WindowCapture::PointSize size{window.frame.width, window.frame.height};
    for (const Active& active : streamsOfWindow(window.windowID)) {
        auto resize = [capture = active.capture, size] { capture->resize(size); };
        try {
            co_await background(resize);
        } catch (const std::exception&) {
            // The stream goes on at its old size; the host still gets a fresh picture.
        }
        // A keyframe is requested even when the resize failed.
        active.sender->requestKeyframe();
    }
}

QCoro::Task<void> CaptureStreamManager::windowClosed(std::uint32_t windowID)
{
    auto keepAlive = shared_from_this();
    // Starts still in progress for the window are marked, and they end themselves at their next
    // check.
    starting_.cancelWindow(windowID);
    for (const Active& active : streamsOfWindow(windowID))
        co_await stopRunning(active.request.streamID, active.generation);
}

void CaptureStreamManager::windowRestored(std::uint32_t windowID)
{
    for (const Active& active : streamsOfWindow(windowID))
        active.sender->requestKeyframe();
}

void CaptureStreamManager::captureEnded(std::uint32_t streamID, std::uint64_t generation)
{
    // Only the start that made this capture: a newer stream of the same id carries on.
    starting_.cancelGeneration(streamID, generation);
    // Detached because this runs from a posted callback that cannot await.
    startDetached(stopRunning(streamID, generation), "stop a stream whose capture ended");
}

} // namespace amb

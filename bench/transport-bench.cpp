// Transport cost against the bare socket, same bytes, same run:
//   request round trip through two control channels over a unix socket vs a raw socketpair ping-pong;
//   video message throughput through WireConnection vs raw socket writes and reads.
#include "AmbCore/Wire/ControlMessage.h"
#include "AmbStream/Transport/ControlChannel.h"
#include "AmbStream/Transport/SocketListener.h"
#include "AmbStream/Transport/Sockets.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace amb;
using Clock = std::chrono::steady_clock;

namespace {

// Returns fractional microseconds, so round trips shorter than one microsecond still count.
double microseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

// Takes the values by copy and sorts the copy, then picks by nearest rank. With 3000 samples, p=99
// gives rank ceil(2970)=2970, so values[2969]. The max with 1 keeps p=0 at the first element. The
// vector must not be empty.
double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const size_t rank = size_t(std::max(1.0, std::ceil(p / 100.0 * double(values.size()))));
    return values[rank - 1];
}

// Loops because send may accept only part of the buffer. MSG_NOSIGNAL turns a closed peer into an
// error return instead of SIGPIPE. On an error or a zero return it stops without reporting it.
void writeAll(int fd, const uint8_t* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        data += n;
        size -= size_t(n);
    }
}

// Returns false on end of stream or error. The echo thread relies on this to leave its loop once
// the other end is shut down.
bool readAll(int fd, uint8_t* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// The first 500 round trips run but are not recorded.
constexpr int warmup = 500;
constexpr int rounds = 3000;

// The listener must exist before the host connects. The connect comes before accept, so accept
// finds a pending connection (backlog 1).
std::vector<double> requestRoundTrips(const std::filesystem::path& folder, size_t& requestBytes, size_t& replyBytes)
{
    SocketListener listener(SocketEndpoint::Unix {(folder / "bench.sock").string()}, 1);
    auto hostConnection = WireConnection::connect(SocketEndpoint::Unix {(folder / "bench.sock").string()}, "bench-host");
    auto agent = ControlChannel::make(WireConnection::make(listener.accept(), "bench-agent"));
    auto host = ControlChannel::make(hostConnection);
    // The callback holds a weak reference, so the agent's own callback does not keep the agent
    // alive. Every unsolicited message gets an ok reply.
    std::weak_ptr<ControlChannel> weakAgent = agent;
    agent->setOnUnsolicited([weakAgent](const ControlEnvelope& envelope) {
        if (auto a = weakAgent.lock())
            a->reply(envelope, ControlMessage(ControlMessage::ok{}));
    });
    agent->start();
    host->start();

    const ControlMessage request = ControlMessage(ControlMessage::quitApp{812});
    // The encoded sizes of one request and of its reply (envelope 1 answering 1) set the byte
    // counts for the raw ping-pong, so both sides move the same bytes.
    requestBytes = WireMessage(WireMessage::control{ControlEnvelope {1, std::nullopt, request}}).encoded(1).size();
    replyBytes = WireMessage(WireMessage::control{ControlEnvelope {1, 1, ControlMessage(ControlMessage::ok{})}}).encoded(1).size();
    std::vector<double> times;
    for (int i = 0; i < warmup + rounds; ++i) {
        const auto start = Clock::now();
        // Blocks until the agent's reply arrives or 10 s pass; the result is not checked.
        host->request(request, std::chrono::seconds(10));
        if (i >= warmup)
            times.push_back(microseconds(Clock::now() - start));
    }
    host->close();
    agent->close();
    return times;
}

std::vector<double> rawRoundTrips(size_t requestBytes, size_t replyBytes)
{
    // The echo thread answers each requestBytes it reads with replyBytes of its own.
    auto [a, b] = socketPair();
    std::thread echo([fd = b.get(), requestBytes, replyBytes] {
        std::vector<uint8_t> in(requestBytes), out(replyBytes, 1);
        while (readAll(fd, in.data(), in.size()))
            writeAll(fd, out.data(), out.size());
    });
    std::vector<uint8_t> out(requestBytes, 1), in(replyBytes);
    std::vector<double> times;
    for (int i = 0; i < warmup + rounds; ++i) {
        const auto start = Clock::now();
        writeAll(a.get(), out.data(), out.size());
        readAll(a.get(), in.data(), in.size());
        if (i >= warmup)
            times.push_back(microseconds(Clock::now() - start));
    }
    ::shutdown(a.get(), SHUT_RDWR);
    // After the shutdown, the echo's recv returns 0 and readAll fails, so the thread can finish
    // and join.
    echo.join();
    return times;
}

// Each message counts as 256 KiB: the payload is this size minus the header size, so header plus
// data is 262,144 bytes.
constexpr size_t framePayload = 256 * 1024;
constexpr int frames = 1500;

// Megabytes per second of video messages, sender thread to receiver callback.
double wireThroughput()
{
    auto [a, b] = socketPair();
    auto sender = WireConnection::make(std::move(a), "bench-send");
    auto receiver = WireConnection::make(std::move(b), "bench-recv");
    std::mutex mutex;
    std::condition_variable done;
    // Guarded by the mutex; it is written on the receiver's thread and read here.
    int received = 0;
    receiver->start([&](const WireMessage&) {
        std::lock_guard g(mutex);
        if (++received == frames)
            done.notify_all();
    });
    VideoFrameHeader header {};
    header.codec = VideoCodec::h264;
    header.width = 16;
    header.height = 16;
    // The message is built once and sent 1500 times.
    const WireMessage message = WireMessage(WireMessage::video{header, Bytes(framePayload - VideoFrameHeader::size, 7)});
    const auto start = Clock::now();
    for (int i = 0; i < frames; ++i)
        sender->send(message);
    {
        std::unique_lock g(mutex);
        // The wait ends only when the callback has seen every frame, so the time covers delivery
        // as well as sending.
        done.wait(g, [&] { return received == frames; });
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    sender->close();
    receiver->close();
    // Counts framePayload+16 bytes per message, the same size the raw side writes: 1500 × 262,160
    // = 393,240,000 bytes, divided by seconds and 1e6 to give MB/s.
    return double(frames) * double(framePayload + 16) / seconds / 1e6;
}

double rawThroughput()
{
    auto [a, b] = socketPair();
    // 393,240,000 bytes, which the reader counts down to.
    const size_t total = size_t(frames) * (framePayload + 16);
    // Drains in 256 KiB reads until the total has arrived. It stops early on error or close.
    std::thread reader([fd = b.get(), total] {
        std::vector<uint8_t> buffer(256 * 1024);
        size_t got = 0;
        while (got < total) {
            const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (n <= 0)
                return;
            got += size_t(n);
        }
    });
    // Like the connection, each message is built into its own buffer before it is written.
    const std::vector<uint8_t> source(framePayload + 16, 7);
    const auto start = Clock::now();
    for (int i = 0; i < frames; ++i) {
        std::vector<uint8_t> frame(source);
        writeAll(a.get(), frame.data(), frame.size());
    }
    // Joining before reading the clock makes the time include the reader receiving every byte, as
    // the wire side waits for its callback.
    reader.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return double(total) / seconds / 1e6;
}

// For an even count this picks the upper middle; with 7 trials it returns values[3].
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main()
{
    // mkdtemp rewrites the XXXXXX in place, and the socket is created inside this folder.
    char pattern[] = "/tmp/ambrel-bench-XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    const std::filesystem::path folder = pattern;

    // Each trial measures the transport and its floor back to back, so that load from elsewhere on the
    // machine hits both alike; the figures are the medians over the trials.
    constexpr int trials = 7;
    std::vector<double> requestP50, requestP99, rawP50, rawP99, rttRatio, wireRate, rawRate, rateRatio;
    for (int trial = 0; trial < trials; ++trial) {
        size_t requestBytes = 0, replyBytes = 0;
        const auto requests = requestRoundTrips(folder, requestBytes, replyBytes);
        const auto raw = rawRoundTrips(requestBytes, replyBytes);
        requestP50.push_back(percentile(requests, 50));
        requestP99.push_back(percentile(requests, 99));
        rawP50.push_back(percentile(raw, 50));
        rawP99.push_back(percentile(raw, 99));
        // The ratio is taken within each trial and its median reported, not the ratio of the
        // medians.
        rttRatio.push_back(requestP50.back() / rawP50.back());
        wireRate.push_back(wireThroughput());
        rawRate.push_back(rawThroughput());
        rateRatio.push_back(wireRate.back() / rawRate.back());
    }
    std::filesystem::remove_all(folder);

    std::printf("metric request_rtt_p50_us %.2f\n", median(requestP50));
    std::printf("metric request_rtt_p99_us %.2f\n", median(requestP99));
    std::printf("metric raw_rtt_p50_us %.2f\n", median(rawP50));
    std::printf("metric raw_rtt_p99_us %.2f\n", median(rawP99));
    std::printf("ratio request_rtt_vs_raw %.3f\n", median(rttRatio));
    std::printf("metric video_throughput_mb_s %.1f\n", median(wireRate));
    std::printf("metric raw_throughput_mb_s %.1f\n", median(rawRate));
    std::printf("ratio video_throughput_vs_raw %.3f\n", median(rateRatio));
    return 0;
}

/*
 * Stands in for a host in agent tests: a background thread accepts connections on a unix socket,
 * wraps each in a ControlChannel and records every unsolicited envelope for that connection. Each
 * hello is answered with hostHello(version), after the optional beforeReply hook has run on that
 * connection's reader thread. All per-connection state lives in connections_ under mutex_. Entries
 * are only ever appended, so the index captured by each channel's callbacks stays valid. The
 * destructor stops accepting, closes every channel and expects every close callback to have fired.
 */
#pragma once

#include "Support/Transport/TransportTestSupport.h"

#include "AmbCore/Wire/ControlEnvelope.h"
#include "AmbStream/Agent/AmbrelVersion.h"
#include "AmbStream/Transport/ControlChannel.h"
#include "AmbStream/Transport/SocketListener.h"
#include "AmbStream/Transport/WireConnection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace amb::test {

using M = ControlMessage;

inline Hello hostHello(std::int64_t version = 1, std::vector<std::string> capabilities = {})
{
    return Hello {version, Hello::Role::host, std::string(AmbrelVersion::string), "test", "x86_64",
                  std::move(capabilities), std::nullopt};
}

// A host that listens on a unix socket, answers every hello with its own, and remembers its connections.
class TestHost {
public:
    struct Connection {
        std::shared_ptr<ControlChannel> channel;
        std::vector<ControlEnvelope> received;
        bool closed = false;
    };
    // Runs on the connection's reader thread before the hello is answered; may close connections.
    std::function<void(TestHost&, size_t index)> beforeReply;
    std::int64_t version = 1;

    explicit TestHost(std::string path) : listener_(SocketEndpoint::Unix {std::move(path)}, 8)
    {
        thread_ = std::thread([this] { acceptLoop(); });
    }
    // Order matters here. Closing the listener makes accept throw, so acceptLoop returns and the
    // join can finish. Channels are then closed from a copy taken under the lock, because each
    // close callback takes mutex_ itself.
    ~TestHost()
    {
        listener_.close();
        thread_.join();
        for (auto& channel : channels())
            channel->close();
        EXPECT_TRUE(eventually([&] { return openCount() == 0; }));
    }

    size_t count()
    {
        std::lock_guard guard(mutex_);
        return connections_.size();
    }
    // Returns a copy, so the caller holds no reference into connections_, which reader threads may
    // grow in the meantime; an unknown index throws std::out_of_range.
    Connection at(size_t index)
    {
        std::lock_guard guard(mutex_);
        return connections_.at(index);
    }
    // Only connections whose first received envelope is a hello contribute, each with the last
    // capability of that hello, in connection order.
    std::vector<std::string> markers()
    {
        std::lock_guard guard(mutex_);
        std::vector<std::string> result;
        for (const auto& c : connections_)
            if (!c.received.empty())
                if (const auto* hello = c.received.front().message.get<M::hello>())
                    result.push_back(hello->value.capabilities.back());
        return result;
    }
    void close(size_t index) { at(index).channel->close(); }

private:
    std::vector<std::shared_ptr<ControlChannel>> channels()
    {
        std::lock_guard guard(mutex_);
        std::vector<std::shared_ptr<ControlChannel>> result;
        for (const auto& c : connections_)
            result.push_back(c.channel);
        return result;
    }
    size_t openCount()
    {
        std::lock_guard guard(mutex_);
        return size_t(std::count_if(connections_.begin(), connections_.end(), [](auto& c) { return !c.closed; }));
    }
    void acceptLoop()
    {
        for (;;) {
            UniqueFd fd;
            try {
                fd = listener_.accept();
            } catch (const std::exception&) {
                return;
            }
            auto channel = ControlChannel::make(WireConnection::make(std::move(fd), "test-host"));
            size_t index;
            {
                std::lock_guard guard(mutex_);
                // The slot is reserved before the callbacks exist, so they can address it by this
                // index.
                index = connections_.size();
                connections_.push_back({channel, {}, false});
            }
            channel->setOnUnsolicited([this, index](const ControlEnvelope& envelope) {
                // The channel is copied out under the lock, and the hook and the reply run outside
                // it. This is because beforeReply may call at() or close(), which lock the same
                // non-recursive mutex.
                std::shared_ptr<ControlChannel> channel;
                {
                    std::lock_guard guard(mutex_);
                    connections_[index].received.push_back(envelope);
                    channel = connections_[index].channel;
                }
                if (!envelope.message.is<M::hello>())
                    return;
                if (beforeReply)
                    beforeReply(*this, index);
                // A failed reply, for example on a connection the hook has just closed, is
                // ignored.
                try {
                    channel->reply(envelope, M::hello{hostHello(version)});
                } catch (const std::exception&) {
                }
            });
            channel->setOnClose([this, index](std::exception_ptr) {
                std::lock_guard guard(mutex_);
                connections_[index].closed = true;
            });
            // Started only after both callbacks are set, so the first incoming envelope already
            // finds them in place.
            channel->start();
        }
    }

    SocketListener listener_;
    std::mutex mutex_;
    std::vector<Connection> connections_;
    std::thread thread_;
};

} // namespace amb::test

// Clipboard sync between an agent side on the X CLIPBOARD and an in-memory host side, over a real control
// channel.
#include <gtest/gtest.h>

#include "AmbStream/Clipboard/ClipboardSync.h"
#include "AmbStream/Transport/ControlChannel.h"
#include "AmbStream/Transport/Sockets.h"
#include "Platform/X11/X11Platform.h"
#include "Support/FakePasteboard.h"
#include "Support/X11/X11TestSupport.h"

#include <deque>
#include <mutex>

using amb::Bytes;
using amb::ClipboardPayload;
using amb::ClipboardSync;
using amb::ControlMessage;
using amb::Hello;
using amb::Pasteboard;
using amb::PasteboardType;
using namespace amb::test;

namespace {

// Clipboard messages that arrived on a channel's reader thread, for the side's own (test) thread to apply.
struct Inbox {
    std::mutex mutex;
    std::deque<ClipboardPayload> payloads;

    void take(const amb::ControlEnvelope& envelope)
    {
        if (const auto* clipboard = std::get_if<ControlMessage::clipboard>(&envelope.message.value)) {
            std::lock_guard lock(mutex);
            payloads.push_back(clipboard->payload);
        }
    }
    // Applies what arrived; false when nothing came within the time.
    bool applyInto(ClipboardSync& sync, std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        std::optional<ClipboardPayload> next;
        waitFor(
            [&] {
                std::lock_guard lock(mutex);
                if (payloads.empty())
                    return false;
                next = payloads.front();
                payloads.pop_front();
                return true;
            },
            timeout);
        if (next)
            sync.apply(*next);
        return next.has_value();
    }
};

struct Link {
    std::shared_ptr<amb::ControlChannel> host;
    std::shared_ptr<amb::ControlChannel> agent;
    Inbox toHost;
    Inbox toAgent;

    Link()
    {
        auto [a, b] = amb::socketPair();
        host = amb::ControlChannel::make(amb::WireConnection::make(std::move(a), "host"));
        agent = amb::ControlChannel::make(amb::WireConnection::make(std::move(b), "agent"));
        host->setOnUnsolicited([this](const amb::ControlEnvelope& envelope) { toHost.take(envelope); });
        agent->setOnUnsolicited([this](const amb::ControlEnvelope& envelope) { toAgent.take(envelope); });
        host->start();
        agent->start();
    }
    ~Link()
    {
        host->close();
        agent->close();
    }
};

// One poll of a side that reads on its worker, done when what it read was delivered.
void pollUntilRead(ClipboardSync& sync)
{
    sync.poll();
    waitFor([&] {
        sync.poll();
        return !sync.reading();
    });
}

ControlMessage clipboardMessage(const ClipboardPayload& payload)
{
    return ControlMessage{ControlMessage::clipboard{payload}};
}

} // namespace

TEST(ClipboardChannel, CopiesTravelBothWaysWithoutEchoAndWithinTheLimit)
{
    Link link;
    auto guestBoard = std::shared_ptr<Pasteboard>(amb::x11::makePasteboard(amb::x11::XDisplay::shared(testDisplay())));
    auto otherApp = amb::x11::makePasteboard(amb::x11::XDisplay::open(testDisplay()));
    ASSERT_TRUE(guestBoard && otherApp);
    ClipboardSync agent(Hello::Role::agent, guestBoard);
    agent.onLocalChange = [&](const ClipboardPayload& payload) { link.agent->post(clipboardMessage(payload)); };
    auto hostBoard = std::make_shared<FakePasteboard>();
    ClipboardSync host(Hello::Role::host, hostBoard);

    // A copy in a guest app reaches the host.
    const Bytes text = {'f', 'r', 'o', 'm', ' ', 'g', 'u', 'e', 's', 't'};
    const auto seen = guestBoard->changeCount();
    otherApp->write({{PasteboardType::plainText, text}});
    ASSERT_TRUE(waitFor([&] { return guestBoard->changeCount() != seen; }));
    pollUntilRead(agent);
    ASSERT_TRUE(link.toHost.applyInto(host));
    EXPECT_EQ(hostBoard->contents[PasteboardType::plainText], text);
    EXPECT_FALSE(host.snapshotIfChanged()); // what was applied is not sent back

    // A host copy of exactly the limit reaches the guest's clipboard; the guest does not echo it.
    hostBoard->copy({{PasteboardType::plainText, Bytes(2621440, 'x')}});
    auto snapshot = host.snapshotIfChanged();
    ASSERT_TRUE(snapshot);
    link.host->post(clipboardMessage(*snapshot));
    ASSERT_TRUE(link.toAgent.applyInto(agent));
    EXPECT_EQ(otherApp->data(PasteboardType::plainText, readDeadline())->size(), 2621440u);
    pollUntilRead(agent);
    EXPECT_FALSE(link.toHost.applyInto(host, std::chrono::milliseconds(300)));

    // One byte more is not shared at all, on either side.
    hostBoard->copy({{PasteboardType::plainText, Bytes(2621441, 'y')}});
    EXPECT_FALSE(host.snapshotIfChanged());
    const auto before = guestBoard->changeCount();
    otherApp->write({{PasteboardType::plainText, Bytes(2621441, 'z')}});
    ASSERT_TRUE(waitFor([&] { return guestBoard->changeCount() != before; }));
    pollUntilRead(agent);
    EXPECT_FALSE(link.toHost.applyInto(host, std::chrono::milliseconds(300)));

    // Private host copies stay home; payloads of unknown types or from the agent's own side are ignored.
    hostBoard->copy({{PasteboardType::plainText, Bytes{'p', 'w'}}}, {"org.nspasteboard.ConcealedType"});
    EXPECT_FALSE(host.snapshotIfChanged());
    const auto untouched = guestBoard->changeCount();
    link.host->post(clipboardMessage({Hello::Role::host, 9, {{"public.tiff", Bytes{1, 2, 3}}}}));
    link.host->post(clipboardMessage({Hello::Role::agent, 9, {{"public.utf8-plain-text", Bytes{'e'}}}}));
    ASSERT_TRUE(link.toAgent.applyInto(agent));
    ASSERT_TRUE(link.toAgent.applyInto(agent));
    EXPECT_EQ(guestBoard->changeCount(), untouched);
    EXPECT_EQ(otherApp->data(PasteboardType::plainText, readDeadline())->size(), 2621441u);
}

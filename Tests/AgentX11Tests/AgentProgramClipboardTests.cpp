#include <gtest/gtest.h>

#include "Support/AgentProgram/AgentProcess.h"
#include "Support/AgentProgram/RawHost.h"
#include "Support/X11/X11TestSupport.h"

#include "Platform/X11/X11Platform.h"
#include "Platform/X11/XDisplay.h"
#include "Support/TempFolder.h"

#include <cstdlib>

namespace amb {
namespace {

using M = ControlMessage;
using namespace std::chrono_literals;

Bytes bytesOf(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

// The agent program in the virtual-Mac configuration (the one that syncs the clipboard), listening for a host;
// another client of the display stands for a guest app.
TEST(AgentProgramClipboardTest, CopiesTravelBothWaysThroughTheAgentProgram)
{
    setenv("DISPLAY", test::testDisplay().c_str(), 1);
    test::TempFolder folder;
    const std::string socketPath = (folder / "agent.sock").string();
    test::AgentProcess agent({"--vsock", "--listen", "unix:" + socketPath});
    ASSERT_TRUE(agent.waitForOutput("listening on")) << agent.err();
    test::RawHost host(socketPath);
    host.send(test::RawHost::hostHello(1));
    const auto hello = host.next();
    ASSERT_TRUE(hello && hello->message.get<M::hello>());

    const auto guestApp = x11::makePasteboard(x11::XDisplay::open(test::testDisplay()));
    ASSERT_TRUE(guestApp);
    const auto readDeadline = [] { return std::chrono::steady_clock::now() + 5s; };

    // A host copy lands on the guest's clipboard.
    ClipboardPayload fromHost {Hello::Role::host, 7, {{"public.utf8-plain-text", bytesOf("from host")}}};
    host.send(ControlEnvelope {2, std::nullopt, M::clipboard{fromHost}});
    // Window events may come first.
    std::optional<ControlEnvelope> answer = host.next();
    while (answer && answer->replyTo != 2u)
        answer = host.next();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->message, M(M::ok{}));
    EXPECT_TRUE(test::waitFor([&] { return guestApp->data(PasteboardType::plainText, readDeadline()) == bytesOf("from host"); }, 10s));

    // A guest copy reaches the host unprompted.
    guestApp->write({{PasteboardType::plainText, bytesOf("from guest")}});
    std::optional<ClipboardPayload> reached;
    while (!reached) {
        const auto message = host.next(10s);
        if (!message)
            break;
        if (const auto* clipboard = message->message.get<M::clipboard>())
            reached = clipboard->payload;
    }
    ASSERT_TRUE(reached) << agent.err();
    EXPECT_EQ(reached->origin, Hello::Role::agent);
    ASSERT_EQ(reached->items.size(), 1u);
    EXPECT_EQ(reached->items.front(), (ClipboardItem {"public.utf8-plain-text", bytesOf("from guest")}));
}

} // namespace
} // namespace amb

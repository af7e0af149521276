#include "Support/AccessibilitySession.h"

#include "Platform/Atspi/AtspiCallBatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace amb::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* introspection = R"(<node><interface name="com.example.Peer">
  <method name="Slow"><arg type="i" direction="in"/><arg type="i" direction="out"/></method>
  <method name="Never"/>
</interface></node>)";

// A peer on the session bus, on a thread of its own: "Slow" answers its number after 10 ms, one call after the
// other; "Never" is never answered.
class Peer {
public:
    Peer()
    {
        thread_ = std::thread([this] { serve(); });
        waitFor([this] { return ready_.load(); });
    }
    ~Peer()
    {
        stopping_ = true;
        g_main_loop_quit(loop_);
        thread_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }

    std::string name() const { return name_; }

private:
    void serve()
    {
        g_main_context_push_thread_default(context_);
        // A connection of its own: the process's shared one would hand the calls to another thread's context.
        GDBusConnection* own =
            g_dbus_connection_new_for_address_sync(std::getenv("DBUS_SESSION_BUS_ADDRESS"),
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, nullptr, nullptr);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
               GDBusMethodInvocation* invocation, gpointer data) {
                auto* peer = static_cast<Peer*>(data);
                if (g_strcmp0(method, "Slow") == 0) {
                    if (!peer->stopping_)
                        g_usleep(10000);
                    gint32 number = 0;
                    g_variant_get(parameters, "(i)", &number);
                    g_dbus_method_invocation_return_value(invocation, g_variant_new("(i)", number));
                } else {
                    peer->unanswered_.push_back(invocation);
                }
            },
            nullptr,
            nullptr,
            {}};
        g_dbus_connection_register_object(own, "/peer", node->interfaces[0], &vtable, this, nullptr, nullptr);
        name_ = g_dbus_connection_get_unique_name(own);
        ready_ = true;
        g_main_loop_run(loop_);
        for (GDBusMethodInvocation* invocation : unanswered_)
            g_dbus_method_invocation_return_value(invocation, nullptr);
        g_dbus_node_info_unref(node);
        g_dbus_connection_close_sync(own, nullptr, nullptr);
        g_object_unref(own);
        g_main_context_pop_thread_default(context_);
    }

    GMainContext* context_ = g_main_context_new();
    GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
    std::thread thread_;
    std::atomic<bool> ready_ = false;
    std::atomic<bool> stopping_ = false;
    std::string name_;
    std::vector<GDBusMethodInvocation*> unanswered_;
};

class AtspiCallBatchTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!AccessibilitySession::shared())
            GTEST_SKIP() << "no test display";
        connection =
            g_dbus_connection_new_for_address_sync(std::getenv("DBUS_SESSION_BUS_ADDRESS"),
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, nullptr, nullptr);
        ASSERT_TRUE(connection);
        peer = std::make_unique<Peer>();
    }
    void TearDown() override
    {
        peer.reset();
        if (connection) {
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
    }

    GDBusConnection* connection = nullptr;
    std::unique_ptr<Peer> peer;
};

// Calls at 10 ms each take far longer in all than the quiet bound, but the peer keeps answering: every call
// gets its own answer, more calls than may be in flight at once included.
TEST_F(AtspiCallBatchTest, APeerThatKeepsAnsweringIsWaitedFor)
{
    constexpr int calls = AtspiCallBatch::maxInFlight + 16;
    std::vector<int> answers(calls, -1);
    AtspiCallBatch batch(connection);
    for (int i = 0; i < calls; ++i)
        batch.call({peer->name(), "/peer"}, "com.example.Peer", "Slow", g_variant_new("(i)", i), "(i)",
                   [&answers, i](GVariant* reply) {
                       if (reply)
                           g_variant_get(reply, "(i)", &answers[static_cast<size_t>(i)]);
                   });
    EXPECT_TRUE(batch.run(300ms, std::chrono::steady_clock::now() + 60s));
    for (int i = 0; i < calls; ++i)
        EXPECT_EQ(answers[static_cast<size_t>(i)], i);
}

// A call that is never answered ends the round trip once the peer has been quiet for the bound; the calls
// still out, answered or not, give nothing, and so does every call of the batch made afterwards.
TEST_F(AtspiCallBatchTest, AQuietPeerEndsTheRoundTripAndItsCallsGiveNothing)
{
    int replies = 0;
    int nothings = 0;
    const auto count = [&](GVariant* reply) { ++(reply ? replies : nothings); };
    AtspiCallBatch batch(connection);
    batch.call({peer->name(), "/peer"}, "com.example.Peer", "Never", nullptr, nullptr, count);
    for (int i = 0; i < 3; ++i)
        batch.call({peer->name(), "/peer"}, "com.example.Peer", "Slow", g_variant_new("(i)", i), "(i)", count);
    EXPECT_FALSE(batch.run(300ms, std::chrono::steady_clock::now() + 60s));
    EXPECT_EQ(replies, 3);
    EXPECT_EQ(nothings, 1);

    batch.call({peer->name(), "/peer"}, "com.example.Peer", "Slow", g_variant_new("(i)", 9), "(i)", count);
    EXPECT_FALSE(batch.run(300ms, std::chrono::steady_clock::now() + 60s));
    EXPECT_EQ(replies, 3);
}

// The request's deadline holds even while the peer keeps answering.
TEST_F(AtspiCallBatchTest, TheDeadlineEndsARoundTripThatWouldRunLonger)
{
    int replies = 0;
    int nothings = 0;
    AtspiCallBatch batch(connection);
    for (int i = 0; i < 50; ++i)
        batch.call({peer->name(), "/peer"}, "com.example.Peer", "Slow", g_variant_new("(i)", i), "(i)",
                   [&](GVariant* reply) { ++(reply ? replies : nothings); });
    EXPECT_FALSE(batch.run(5s, std::chrono::steady_clock::now() + 200ms));
    EXPECT_LT(replies, 50);
    EXPECT_EQ(replies + nothings, 50);
}

} // namespace
} // namespace amb::test

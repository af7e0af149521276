/*
 * Drives an AgentService built over fake workers and checks, for each control message, the reply
 * or error text it answers with, what it asks of each fake, and the state it keeps. The fixture
 * fills the fakes with one app, window owners and a frame, processes with bundle paths, one menu
 * item and three active streams. service() builds the agent with a clock read from the fixture's
 * `now` and an exit hook that does nothing. Tests send messages through test::answer, which yields
 * "reply " plus the reply's JSON or the plain error text. Between requests they change the fakes
 * or advance `now` to steer the next outcome.
 */
#include "Support/Agent/AgentTestSupport.h"
#include "FakeWorkers.h"

#include "AmbAgent/AgentService.h"
#include "AmbStream/Transport/Sockets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace amb {
namespace {

using namespace std::chrono_literals;
using M = ControlMessage;

// Non-finite values, used to show that scale and frame checks refuse infinity and NaN as well as
// out-of-range numbers.
const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

class RequestDispatcherTest : public ::testing::Test {
protected:
    RequestDispatcherTest()
    {
        fakes.catalog->apps = {GuestApp {"com.example.a", "A", "/srv/sim/Applications/A.app", "1.0", true, 77}};
        fakes.windows->windows = {GuestWindow {}};
        // Windows 10 and 11 both belong to process 7; the action test reads 7 back as the pid an
        // accessibility action on window 11 was performed against.
        fakes.windows->owners = {{10, 7}, {11, 7}};
        // Only window 10 has a frame; the one frame update the action test expects is this
        // rectangle for window 10.
        fakes.windows->frames = {{10, WireRect {1, 2, 300, 200}}};
        // The quit cases show that only paths inside /srv/sim/Applications qualify. Process 7 lies
        // directly inside, and 13 reaches it through "." and "..". Process 10 only shares the text
        // prefix, 11 is the folder itself, 12 has no path and 8 lies elsewhere.
        fakes.workspace->apps = {{7, "/srv/sim/Applications/A.app"},
                                 {8, "/opt/B.app"},
                                 {10, "/srv/sim/ApplicationsX/C.app"},
                                 {11, "/srv/sim/Applications"},
                                 {12, std::nullopt},
                                 {13, "/srv/sim/./Applications/../Applications/D.app"}};
        fakes.menus->items = {MenuNode {"File", {0}, true, false, std::nullopt, {}}};
        // Deliberately unsorted; the status test expects the ids reported in ascending order, 3,
        // 5, 9.
        fakes.streams->active = {9, 3, 5};
    }

    std::shared_ptr<AgentService> service(bool simulation = true)
    {
        AgentService::Hooks hooks;
        // Captures the fixture, so a test that advances `now` after building the agent moves the
        // agent's clock too.
        hooks.now = [this] { return now; };
        hooks.exit = [](int) {};
        // The simulation configuration roots everything at /srv/sim, whose Applications and Shared
        // folders reappear in the worker calls. The other branch is the non-simulation
        // configuration the menu test compares against.
        AgentConfig config = simulation
            ? AgentConfig::simulation(AgentConfig::Mode::Connect {{SocketEndpoint::Unix {"/a.sock"}}}, "/srv/sim", true)
            : AgentConfig::parse({"--vsock"}, "/home/ada", false);
        // Every agent of a test shares the same fakes, so what the fakes record accumulates across
        // agents.
        return AgentService::make(config, fakes.workers(), hooks);
    }

    test::FakeWorkers fakes;
    std::chrono::steady_clock::time_point now {std::chrono::seconds(1000)};
};

// Builds the text test::answer gives for a successful reply; error cases are compared as their
// bare text instead.
std::string reply(const ControlMessage& message) { return "reply " + test::json(message); }

// Stream 1 on window 10 with h264; only fps and scale vary between the range cases.
StreamRequest stream(std::int64_t fps, double scale) { return StreamRequest {1, 10, fps, scale, VideoCodec::h264}; }

// Defaults to window 10, the one window that has both an owner and a frame.
WindowAction action(WindowAction::Kind kind, std::optional<WireRect> frame = std::nullopt, uint32_t window = 10)
{
    return WindowAction {window, kind, frame};
}

TEST_F(RequestDispatcherTest, EveryRequestGetsItsReplyOrItsError)
{
    Hello hostHello {7, Hello::Role::host, "x", "y", "z", {"channel:video"}, 99};
    // Shared by updateStream and startStream. A start with bad parameters gets this rather than
    // the noVideo error, so parameters are validated before a video channel is looked for.
    const std::string badStream = "badRequest: fps must be 1…120 and scale 0.1…2.0";
    const std::string badFrame = "badRequest: window frame out of range";
    const M ok = M::ok{};
    struct Case {
        ControlMessage request;
        std::string expected;
    };
    const Case cases[] = {
        // The host's hello is not looked at.
        {M::hello{hostHello}, reply(M::hello{AgentService::agentHelloBase()})},
        {M::listApps{}, reply(M::appList{fakes.catalog->apps})},
        {M::launchApp{LaunchRequest {"com.example.a", std::nullopt, {}}}, reply(M::launched{LaunchResult {"com.example.a", 4242}})},
        {M::quitApp{7}, reply(ok)},
        {M::quitApp{13}, reply(ok)},
        {M::quitApp{8}, "forbidden: not a Ambrel app: 8"},
        {M::quitApp{10}, "forbidden: not a Ambrel app: 10"},
        {M::quitApp{11}, "forbidden: not a Ambrel app: 11"},
        {M::quitApp{12}, "forbidden: not a Ambrel app: 12"},
        {M::quitApp{99}, "forbidden: not a Ambrel app: 99"},
        {M::listWindows{WindowQuery {7, std::nullopt}}, reply(M::windowList{fakes.windows->windows})},
        // Stream parameters: fps 1…120, scale 0.1…2.0 and finite.
        {M::updateStream{stream(1, 1)}, reply(ok)},
        {M::updateStream{stream(120, 1)}, reply(ok)},
        {M::updateStream{stream(60, 0.1)}, reply(ok)},
        {M::updateStream{stream(60, 2.0)}, reply(ok)},
        {M::updateStream{stream(0, 1)}, badStream},
        {M::updateStream{stream(121, 1)}, badStream},
        {M::updateStream{stream(60, 0.09)}, badStream},
        {M::updateStream{stream(60, 2.01)}, badStream},
        {M::updateStream{stream(60, inf)}, badStream},
        {M::updateStream{stream(60, nan)}, badStream},
        {M::startStream{stream(0, 1)}, badStream},
        {M::startStream{stream(60, nan)}, badStream},
        // No channel at all: nowhere to send video.
        {M::startStream{stream(60, 1)}, "noVideo: no video connection"},
        {M::stopStream{3}, reply(ok)},
        {M::requestKeyframe{4}, reply(ok)},
        // Window frames: each value finite and below 100000 in size; width and height not negative.
        {M::windowAction{action(WindowAction::Kind::focus)}, reply(ok)},
        {M::windowAction{action(WindowAction::Kind::setFrame, WireRect {99999.5, -99999.5, 0, 0})}, reply(ok)},
        {M::windowAction{action(WindowAction::Kind::move, WireRect {100000, 0, 10, 10})}, badFrame},
        {M::windowAction{action(WindowAction::Kind::move, WireRect {0, -100000, 10, 10})}, badFrame},
        {M::windowAction{action(WindowAction::Kind::resize, WireRect {0, 0, 100000, 10})}, badFrame},
        {M::windowAction{action(WindowAction::Kind::resize, WireRect {0, 0, -1, 10})}, badFrame},
        {M::windowAction{action(WindowAction::Kind::resize, WireRect {0, 0, 10, -0.5})}, badFrame},
        {M::windowAction{action(WindowAction::Kind::move, WireRect {nan, 0, 10, 10})}, badFrame},
        {M::windowAction{action(WindowAction::Kind::move, WireRect {0, inf, 10, 10})}, badFrame},
        // The frame is checked before the window is looked up.
        {M::windowAction{action(WindowAction::Kind::move, WireRect {0, 0, -1, 0}, 77)}, badFrame},
        {M::windowAction{action(WindowAction::Kind::close, std::nullopt, 77)}, "notFound: window 77"},
        {M::clipboard{ClipboardPayload {Hello::Role::host, 3, {}}}, reply(ok)},
        {M::installApp{InstallRequest {"/Volumes/My Shared Files/Ambrel/x/A.app", "com.example.a", std::nullopt, std::nullopt}},
         reply(M::installed{"com.example.a", "/srv/sim/Applications/Installed.app"})},
        {M::getMenu{7}, reply(M::menu{7, fakes.menus->items})},
        {M::pressMenu{7, {2, 0}}, reply(ok)},
        // Replies and notifications are not requests.
        {M::appList{}, "unsupported: agent does not handle appList"},
        {M::launched{}, "unsupported: agent does not handle launched"},
        {M::windowList{}, "unsupported: agent does not handle windowList"},
        {M::streamStarted{}, "unsupported: agent does not handle streamStarted"},
        {M::windowEvent{}, "unsupported: agent does not handle windowEvent"},
        {M::installed{}, "unsupported: agent does not handle installed"},
        {M::menu{}, "unsupported: agent does not handle menu"},
        {M::error{ErrorInfo {"x", "y"}}, "unsupported: agent does not handle error"},
        {M::ok{}, "unsupported: agent does not handle ok"},
    };
    // One agent answers every case in order; the request's JSON is printed on a mismatch to
    // identify the case.
    auto agent = service();
    for (const auto& c : cases)
        EXPECT_EQ(test::answer(agent, c.request), c.expected) << test::json(c.request);
}

TEST_F(RequestDispatcherTest, RequestsReachTheirWorkersWithTheConfiguration)
{
    auto agent = service();
    test::answer(agent, M::listApps{});
    // Listing looks only in the Applications folder under the simulation root.
    EXPECT_EQ(fakes.catalog->listedIn, std::vector<std::string> {"/srv/sim/Applications"});

    // An empty list of open roots stands for the shared folder alone.
    test::answer(agent, M::launchApp{LaunchRequest {std::nullopt, "/srv/sim/Applications/A.app", {"/srv/sim/Shared/d.txt"}}});
    // A launch by path with a document under Shared records the same apps folder and the Shared
    // folder as its only open root. It also records no exclusions and system lookup allowed.
    ASSERT_EQ(fakes.catalog->launches.size(), 1u);
    EXPECT_EQ(fakes.catalog->launches[0].appsDir, "/srv/sim/Applications");
    EXPECT_EQ(fakes.catalog->launches[0].openRoots, std::vector<std::string> {"/srv/sim/Shared"});
    EXPECT_TRUE(fakes.catalog->launches[0].excluded.empty());
    EXPECT_TRUE(fakes.catalog->launches[0].allowSystemLookup);

    test::answer(agent, M::listWindows{WindowQuery {std::nullopt, "com.example.a"}});
    ASSERT_EQ(fakes.windows->queries.size(), 1u);
    EXPECT_EQ(fakes.windows->queries[0].first.bundleID, "com.example.a");
    EXPECT_FALSE(fakes.windows->queries[0].second);

    test::answer(agent, M::quitApp{7});
    test::answer(agent, M::quitApp{8});
    // Quitting process 8 is refused, so only process 7 reaches the workspace's terminate.
    EXPECT_EQ(fakes.workspace->terminated, std::vector<std::int32_t> {7});

    // A refused or failed action leaves the window cache alone; a frame that cannot be read again too.
    EXPECT_EQ(test::answer(agent, M::windowAction{action(WindowAction::Kind::move, WireRect {5, 6, 10, 10})}), reply(M::ok{}));
    EXPECT_EQ(test::answer(agent, M::windowAction{action(WindowAction::Kind::focus, std::nullopt, 11)}), reply(M::ok{}));
    fakes.ax->performs = false;
    EXPECT_EQ(test::answer(agent, M::windowAction{action(WindowAction::Kind::minimize)}),
              "axFailed: minimize failed (Accessibility?)");
    // A single frame update is recorded, for window 10 with the fake's frame. Neither the focus of
    // window 11, which has no frame, nor the failed minimize adds one.
    ASSERT_EQ(fakes.input->frameUpdates.size(), 1u);
    EXPECT_EQ(fakes.input->frameUpdates[0].first, 10u);
    EXPECT_EQ(fakes.input->frameUpdates[0].second, (WireRect {1, 2, 300, 200}));
    // All three actions reached the accessibility fake, the failed one included; the second, the
    // focus of window 11, used its owner pid 7.
    ASSERT_EQ(fakes.ax->performed.size(), 3u);
    EXPECT_EQ(fakes.ax->performed[1].second, 7);

    test::answer(agent, M::stopStream{3});
    test::answer(agent, M::requestKeyframe{4});
    test::answer(agent, M::updateStream{stream(30, 0.5)});
    // Stop, keyframe and update each reach the stream worker once, with ids and parameters
    // unchanged.
    EXPECT_EQ(fakes.streams->stopped, std::vector<std::uint32_t> {3});
    EXPECT_EQ(fakes.streams->keyframes, std::vector<std::uint32_t> {4});
    EXPECT_EQ(fakes.streams->updated, std::vector<StreamRequest> {stream(30, 0.5)});
}

// In simulation the menu is read without activating the app; otherwise the app is first activated
// for 300 ms. Each read records the pid with a flag that is true only in simulation.
TEST_F(RequestDispatcherTest, MenusAreReadWithoutActivationOnlyInSimulation)
{
    auto simulated = service(true);
    test::answer(simulated, M::getMenu{7});
    EXPECT_TRUE(fakes.ax->activations.empty());
    // This second agent uses the same fakes, so the expected activations and reads include both
    // agents' requests.
    auto virtualMac = service(false);
    test::answer(virtualMac, M::getMenu{8});
    EXPECT_EQ(fakes.ax->activations, (std::vector<std::pair<std::int32_t, std::chrono::milliseconds>> {{8, 300ms}}));
    EXPECT_EQ(fakes.menus->reads, (std::vector<std::pair<std::int32_t, bool>> {{7, true}, {8, false}}));
}

TEST_F(RequestDispatcherTest, PressingAMenuHidesItsWindowsAWhile)
{
    auto agent = service();
    // A successful press activates process 7 for 300 ms, presses with a 600 ms span and records a
    // hiding deadline 300 ms past the current time.
    EXPECT_EQ(test::answer(agent, M::pressMenu{7, {2, 0}}), reply(M::ok{}));
    EXPECT_EQ(fakes.ax->activations, (std::vector<std::pair<std::int32_t, std::chrono::milliseconds>> {{7, 300ms}}));
    ASSERT_EQ(fakes.menus->pressed.size(), 1u);
    EXPECT_EQ(fakes.menus->pressed[0].second, 600ms);
    EXPECT_EQ(agent->hideMenusOf().at(7), now + 300ms);

    // Five seconds later a press that fails still moves pid 7's deadline to the new now + 300 ms,
    // so the deadline is set whatever the press returns.
    fakes.menus->presses = false;
    now += 5s;
    EXPECT_EQ(test::answer(agent, M::pressMenu{7, {2, 0}}), "axFailed: menu item [2, 0] not pressed");
    EXPECT_EQ(agent->hideMenusOf().at(7), now + 300ms);
}

TEST_F(RequestDispatcherTest, TheWindowPollSeesMenuDeadlinesUntilTheyPass)
{
    auto agent = service();
    // Background work must be running for trackWindows to hand the pending menu deadlines to the
    // window poll.
    agent->startBackgroundWork();
    EXPECT_EQ(test::answer(agent, M::pressMenu{7, {2, 0}}), reply(M::ok{}));
    const auto deadline = now + 300ms;
    agent->trackWindows();
    now = deadline; // a deadline equal to the poll's time has passed
    agent->trackWindows();
    using Deadlines = std::map<std::int32_t, std::chrono::steady_clock::time_point>;
    // The last two recorded entries belong to the two explicit polls; at least one earlier entry
    // is expected before them.
    ASSERT_GE(fakes.windowPoll->deadlinesSeen.size(), 3u);
    const auto& seen = fakes.windowPoll->deadlinesSeen;
    // The first explicit poll, before the deadline, still sees pid 7's deadline. The poll at
    // exactly the deadline sees none, and the agent's own map is emptied.
    EXPECT_EQ(seen[seen.size() - 2], (Deadlines {{7, deadline}}));
    EXPECT_EQ(seen.back(), Deadlines {});
    EXPECT_TRUE(agent->hideMenusOf().empty());
}

TEST_F(RequestDispatcherTest, StatusReportsUptimeStreamsAndPermissions)
{
    auto agent = service();
    // The agent was made at 1000 s, so advancing 2500 ms makes the reported uptime 2.5 seconds.
    now += 2500ms;
    fakes.ax->trusted = false;
    AgentStatus expected;
    expected.uptimeSeconds = 2.5;
    expected.activeStreams = {3, 5, 9};
    expected.screenRecordingGranted = true;
    expected.accessibilityGranted = false;
    EXPECT_EQ(test::answer(agent, M::status{std::nullopt}), reply(M::status{expected}));
    // A status with no rosetta value leaves the key out of its JSON entirely.
    EXPECT_EQ(test::json(M::status{expected}).find("rosettaInstalled"), std::string::npos);
}

TEST_F(RequestDispatcherTest, MissingWorkersRefuseTheirRequests)
{
    AgentService::Hooks hooks;
    hooks.exit = [](int) {};
    // An empty worker set: requests that need a worker answer "unsupported" with their case name.
    // Clipboard still answers ok, and status still answers, with an empty stream list.
    auto bare = AgentService::make(
        AgentConfig::simulation(AgentConfig::Mode::Connect {{SocketEndpoint::Unix {"/a.sock"}}}, "/srv/sim", true), {},
        hooks);
    for (const ControlMessage& request : {M(M::listApps{}), M(M::quitApp{7}), M(M::listWindows{}), M(M::stopStream{1}),
                                          M(M::windowAction{action(WindowAction::Kind::focus)}), M(M::getMenu{1})})
        EXPECT_EQ(test::answer(bare, request), "unsupported: agent does not handle " + ControlChannel::caseName(request));
    EXPECT_EQ(test::answer(bare, M::clipboard{}), reply(M::ok{}));
    const std::string status = test::answer(bare, M::status{std::nullopt});
    EXPECT_NE(status.find("\"activeStreams\":[]"), std::string::npos) << status;
}

} // namespace
} // namespace amb

/*
 * Drives a guest session through its fixture's fake clock, agent, guest, pasteboard and window
 * journal, and checks what the session reports: usage observations, window calls, clipboard
 * traffic, install requests and agent status. Each test first starts the session with start(flag);
 * the clipboard cases pass true for Simulation and false for a virtual Mac. The ServicesTest
 * helpers give the editor one window (10, pid 500) before launching it. They also push agent
 * window events and wait for the journal to react, so later assertions see each event already
 * handled.
 */
#include "SessionFixture.h"

#include "Support/LogLines.h"

#include "AmbStream/Agent/AgentLink.h"

#include <gtest/gtest.h>

namespace amb::test {
namespace {

const std::string editor = "com.example.editor";
const std::string filePanel = "com.apple.appkit.xpc.openAndSavePanelService";

using Order = GuestSession::LaunchOrder;

class ServicesTest : public SessionFixture {
public:
    // Sets the guest's window list before the launch, so the launch finds window 10, owned by pid
    // 500, for the editor.
    void launchEditor()
    {
        guest->setWindows(500, {guestWindow(10, 500, editor)});
        await(session->launch(Order {false, editor, {}}, {editor}, nullptr, std::nullopt, true));
    }
    void push(WindowEvent::Kind kind, GuestWindow window)
    {
        // Counts calls first so the wait below notices the event's first call; a closed event does
        // not wait at all.
        const auto before = journal->calls.size();
        backend->agent()->push(ControlMessage::windowEvent {WindowEvent {kind, std::move(window)}});
        barrier();
        // Geometry (or forgetting it) is always the first call for an event.
        ASSERT_TRUE(spinUntil([&] { return journal->calls.size() > before || kind == WindowEvent::Kind::closed; }));
    }
};

TEST_F(ServicesTest, ObservationsOfNineAndTwoMinutesOfUseAcrossASleep)
{
    // Timeline: the first frame lands 1,500 ms after launch and is reported once despite the
    // duplicate call. The tick at 540 s comes before the sleep, so the ended session counts 540
    // seconds. After an hour asleep, four 30-second ticks report use every minute: 540 + 60 = 600
    // and 540 + 120 = 660 seconds. The quit then ends a second session of 120 seconds.
    start(false);
    launchEditor();
    clock->advance(std::chrono::milliseconds(1500));
    journal->current->onFirstFrame(500);
    journal->current->onFirstFrame(500);
    clock->advance(std::chrono::milliseconds(9 * 60'000 - 1500));
    session->tick();
    await(session->suspend());
    clock->advance(std::chrono::hours(1));
    await(session->ensureStarted());
    for (int tick = 0; tick < 4; ++tick) {
        clock->advance(std::chrono::seconds(30));
        session->tick();
        barrier();
    }
    journal->shown.clear();
    EXPECT_TRUE(await(session->quit(editor, std::chrono::seconds(5))));
    await(session->stop(std::chrono::seconds(3)));
    EXPECT_EQ(observed(), (std::vector<std::string> {
                              "launched " + editor,
                              "firstWindow " + editor + " ms=1500",
                              "slept ok=true",
                              "sessionEnded seconds=540 windows=2 sleptOK=true",
                              "resumed ok=true apps=[" + editor + "]",
                              "appUsed " + editor + " seconds=600",
                              "appUsed " + editor + " seconds=660",
                              "sessionEnded seconds=120 windows=0 sleptOK=none",
                          }));
}

TEST_F(ServicesTest, AFirstFrameAfterFiveMinutesOrAfterAFailureReportsNoTime)
{
    // Six minutes is past the five-minute limit, so the first frame adds no firstWindow line. The
    // failed relaunch yields launchFailed with code agent_failed, and the first frame after it
    // adds nothing either.
    start(true);
    launchEditor();
    clock->advance(std::chrono::minutes(6));
    journal->current->onFirstFrame(500);
    guest->onLaunch = [](const LaunchRequest&) { return ControlMessage::error {ErrorInfo {"failed", "no"}}; };
    await(session->launch(Order {false, editor, {}}, {editor}, nullptr, std::nullopt, true));
    journal->current->onFirstFrame(500);
    EXPECT_EQ(observed(), (std::vector<std::string> {"launched " + editor,
                                                     "launchFailed " + editor + " code=agent_failed"}));
}

TEST_F(ServicesTest, WindowEventsShowTrackedAppsAndDialogServicesOnly)
{
    LogLines log;
    start(true);
    // No app tracked: even a file panel is ignored.
    push(WindowEvent::Kind::created, guestWindow(40, 90, filePanel));
    launchEditor();
    // Clears the calls from the editor launch, so the expected list holds only the pushed events.
    journal->calls.clear();
    push(WindowEvent::Kind::created, guestWindow(30, 77, "com.example.other"));
    push(WindowEvent::Kind::created, guestWindow(31, 78));
    push(WindowEvent::Kind::moved, guestWindow(30, 77, "com.example.other"));
    push(WindowEvent::Kind::closed, guestWindow(30, 77, "com.example.other"));
    push(WindowEvent::Kind::created, guestWindow(41, 90, filePanel));
    push(WindowEvent::Kind::moved, guestWindow(10, 500, editor));
    // Eight calls are expected. Windows of an untracked app (30) or with no bundle (31, pid 78)
    // get geometry only and are logged as ignored. The closed window is forgotten, and the file
    // panel is shown and activated now that the editor is tracked. The editor's own window gets
    // geometry and is then handled.
    ASSERT_TRUE(spinUntil([&] { return journal->calls.size() == 8; }));
    EXPECT_EQ(journal->calls, (std::vector<std::string> {"geometry 30", "geometry 31", "geometry 30", "forget 30",
                                                         "geometry 41", "show 41 activate", "geometry 10",
                                                         "handle moved 10"}));
    EXPECT_TRUE(log.contains("Ambrel: ignored guest window 40 of " + filePanel));
    EXPECT_TRUE(log.contains("Ambrel: ignored guest window 30 of com.example.other"));
    EXPECT_TRUE(log.contains("Ambrel: ignored guest window 31 of pid 78"));
}

TEST_F(ServicesTest, GuestClipboardReachesTheHostOnlyWhileAStreamWindowIsKeyOnAVirtualMac)
{
    struct Case {
        const char* name;
        bool simulation;
        bool streamKey;
        bool applied;
    };
    // Only the agent's copy on a virtual Mac with a stream window key reaches the host pasteboard;
    // another key window or Simulation drops it.
    const Case cases[] = {
        {"virtual Mac, stream window key", false, true, true},
        {"virtual Mac, other window key", false, false, false},
        {"Simulation", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh pasteboard and journal per case, with streamKey set before start, keep one
        // case's writes from counting in the next.
        pasteboard = std::make_shared<FakePasteboard>();
        journal = std::make_shared<WindowJournal>();
        journal->streamKey = c.streamKey;
        start(c.simulation);
        ClipboardPayload payload;
        payload.origin = Hello::Role::agent;
        payload.items = {ClipboardItem {"public.utf8-plain-text", Bytes {'h', 'i'}}};
        backend->agent()->push(ControlMessage::clipboard {payload});
        barrier();
        // When no write is expected there is nothing to wait for, so the count is checked straight
        // after the barrier.
        ASSERT_TRUE(spinUntil([&] { return !c.applied || pasteboard->writes == 1; }));
        EXPECT_EQ(pasteboard->writes, c.applied ? 1 : 0);
    }
}

TEST_F(ServicesTest, FocusSendsTheHostClipboardButNeverAPrivateCopy)
{
    start(false);
    // A copy carrying the password-manager hint type is private, so focusing the guest app sends
    // no clipboard message.
    pasteboard->copy({{PasteboardType::plainText, Bytes {'p', 'w'}}}, {"x-kde-passwordManagerHint"});
    journal->current->onFocusGuestApp(500);
    barrier();
    EXPECT_EQ(backend->agent()->count("clipboard"), 0);
    pasteboard->copy({{PasteboardType::plainText, Bytes {'o', 'k'}}});
    journal->current->onFocusGuestApp(500);
    // Focusing twice with the same host clipboard still sends exactly one message, holding the
    // second copy's bytes.
    journal->current->onFocusGuestApp(500);
    barrier();
    ASSERT_EQ(backend->agent()->count("clipboard"), 1);
    for (const auto& message : backend->agent()->receivedMessages())
        if (const auto* clipboard = message.get<ControlMessage::clipboard>()) {
            EXPECT_EQ(clipboard->payload.items.front().data, (Bytes {'o', 'k'}));
        }
}

TEST_F(ServicesTest, InstallSendsTheGuestPathsOfTheStagedApp)
{
    start(true);
    guest->onLaunch = nullptr;
    // A staged app outside the shared folder is rejected with this message before anything reaches
    // the agent.
    EXPECT_THROW(
        {
            try {
                await(session->install({"/home/staged/Editor.app", editor, std::nullopt, std::nullopt}));
            } catch (const std::exception& error) {
                EXPECT_STREQ(error.what(), "share: staged app is outside the shared folder");
                throw;
            }
        },
        std::exception);
    EXPECT_EQ(backend->agent()->count("installApp"), 0);
    // The fake agent does not know installApp: its error reply is passed on.
    EXPECT_THROW(await(session->install({"/shared/Editor.app", editor, "/home/prefs", "/shared/Support"})),
                 std::exception);
    const auto messages = backend->agent()->receivedMessages();
    const auto* install = messages.back().get<ControlMessage::installApp>();
    ASSERT_NE(install, nullptr);
    // The request carries guest paths, with /shared mapped to /Volumes/Shared; the preferences
    // path under /home has no guest path and is sent as none.
    EXPECT_EQ(install->request, (InstallRequest {"/Volumes/Shared/Editor.app", editor, std::nullopt,
                                                 "/Volumes/Shared/Support"}));
}

TEST_F(ServicesTest, AgentStatusAndSetupBootNeedTheirConditions)
{
    // makeSession builds the session without starting it. So the agent status is false, setup does
    // not call its callback, and the phase stays stopped until ensureStarted.
    makeSession(true);
    EXPECT_FALSE(await(session->agentStatus()));
    bool shown = false;
    await(session->beginGuestSetup(std::nullopt, [&shown] { shown = true; }));
    EXPECT_FALSE(shown);
    EXPECT_EQ(session->phase(), GuestSession::Phase::stopped);
    await(session->ensureStarted());
    EXPECT_TRUE(await(session->agentStatus()));
}

} // namespace
} // namespace amb::test

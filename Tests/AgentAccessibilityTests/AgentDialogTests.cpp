/*
 * Runs the real agent end to end through a simulated guest. It points the agent's XDG folders at a
 * private folder, launches a fixture app through the agent, and collects the window-created events
 * it announces. The test waits until the app's menus can be read, presses the item that opens the
 * panel, then checks the agent's window list and the line the agent appends to its dialog log. The
 * event callback and the polling lambdas share the created list, so every access takes the same
 * mutex.
 */
#include "KeptFixtureApp.h"
#include "Support/AccessibilitySession.h"

#include "AmbStream/Agent/AgentLink.h"
#include "AmbStream/Agent/SimulatedGuestBackend.h"
#include "Support/AppFixtures.h"
#include "Support/PrivateFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

namespace amb::test {
namespace {

namespace fs = std::filesystem;
using M = ControlMessage;
using namespace std::chrono_literals;

// This bundle id ties together the launch, the window-event filter, the window-list request and
// the expected log line.
const std::string fixtureID = "com.example.menudialog";

std::string contents(const fs::path& path)
{
    std::error_code error;
    // An absent log reads as empty, so the wait below can poll before the agent has created the
    // file.
    return fs::exists(path, error) ? readFile(path) : std::string();
}

// The real agent with an app installed and launched through it: the app's windows are listed and announced
// with its bundle, and its floating dialog, opened through the agent's menu press, is logged with its texts and
// buttons, never its password.
TEST(AgentDialogTest, AnAppLaunchedThroughTheAgentHasItsWindowsNamedAndItsDialogLogged)
{
    AccessibilitySession* session = AccessibilitySession::shared();
    // shared() returns null when there is no test display, and the test is skipped.
    if (!session)
        GTEST_SKIP() << "no test display";
    // The data and state folders are set before the agent starts. The flag file placed in the data
    // folder and the log read from the state folder both depend on these locations.
    PrivateFolder folder;
    ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
    writeFile(folder / "data/AmbrelAgent/log-dialog-text", "");
    const fs::path log = folder / "state/AmbrelAgent-dialogs.log";

    // The agent binary is expected next to this test executable.
    SimulatedGuestBackend backend(folder / "guest", fs::read_symlink("/proc/self/exe").parent_path() / "AmbrelAgent");
    const auto link = backend.start(nullptr);
    ASSERT_TRUE(link);
    std::mutex lock;
    std::vector<GuestWindow> created;
    // Only created events are kept, and they are kept whatever their pid. The announced lambda
    // filters them later.
    link->onEvent([&](const ControlEnvelope& envelope) {
        const auto* event = envelope.message.get<M::windowEvent>();
        const std::lock_guard guard(lock);
        if (event && event->event.kind == WindowEvent::Kind::created)
            created.push_back(event->event.window);
    });

    // The fixture app runs its dialog as a floating panel, shown from its menu.
    const auto launched = keepAndLaunch(*link, backend.sharedFolder(), folder.path(), fixtureID,
                                        shellQuoted(AMB_MENU_DIALOG_APP) + " " + shellQuoted((folder / "report").string()) +
                                            " --dialog --panel");
    ASSERT_TRUE(launched);
    const std::int32_t pid = *launched;

    // The first matching event is the app's main window. The second one comes after the menu press
    // opens the panel.
    const auto announced = [&] {
        const std::lock_guard guard(lock);
        return std::count_if(created.begin(), created.end(), [&](const GuestWindow& window) {
            return window.pid == pid && window.bundleID == fixtureID;
        });
    };
    EXPECT_TRUE(waitFor([&] { return announced() >= 1; }));
    // Once the app's menus can be read, the panel is opened from them.
    ASSERT_TRUE(waitFor([&] {
        const auto menus = link->control()->request(M::getMenu{pid}, 10s);
        return menus.get<M::menu>() && menus.get<M::menu>()->items.size() == 3;
    }));
    // The path {2, 0} picks the first item of the third top-level menu.
    EXPECT_EQ(link->control()->request(M::pressMenu{pid, {2, 0}}, 10s), M(M::ok{}));
    EXPECT_TRUE(waitFor([&] { return announced() >= 2; }));
    const auto listed = link->control()->request(M::listWindows{{std::nullopt, fixtureID}}, 10s);
    ASSERT_TRUE(listed.get<M::windowList>());
    const auto& windows = listed.get<M::windowList>()->windows;
    // At least two windows are expected, the main window and the panel, and every listed window
    // must belong to the launched pid.
    ASSERT_GE(windows.size(), 2u);
    for (const GuestWindow& window : windows)
        EXPECT_EQ(window.pid, pid);

    // Waiting for a newline means a complete log line has been written, not just the start of one.
    ASSERT_TRUE(waitFor([&] { return contents(log).find('\n') != std::string::npos; })) << contents(log);
    const std::string line = contents(log);
    EXPECT_NE(line.find(" " + fixtureID + " pid " + std::to_string(pid) + " window "), std::string::npos) << line;
    EXPECT_NE(line.find(" layer 3 \u201CUnsaved\u201D: "), std::string::npos) << line;
    EXPECT_NE(line.find("Save changes? | [Cancel] | [Save]"), std::string::npos) << line;
    // The fixture's password text must never reach the log.
    EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;

    // Teardown runs in order: quit the app, close the link, then stop the backend.
    EXPECT_EQ(link->control()->request(M::quitApp{pid}, 10s), M(M::ok{}));
    link->close();
    backend.stop();
}

} // namespace
} // namespace amb::test

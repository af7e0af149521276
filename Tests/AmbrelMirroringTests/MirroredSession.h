#pragma once

#include "AmbStream/Agent/SimulatedGuestBackend.h"
#include "Ambrel/Session/GuestSession.h"
#include "Ambrel/Windows/QtHostDesktop.h"
#include "Ambrel/Windows/StreamWindow.h"
#include "Ambrel/Windows/StreamWindowManager.h"
#include "Support/PrivateFolder.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace amb::test {

// The two X displays of the suite: the guest's, where the agent and its apps run, and the host's, where this
// process shows its stream windows (Qt's xcb platform, with a window manager).
struct MirrorDisplays {
    std::string guest;
    std::string host;
};
const MirrorDisplays& mirrorDisplays();

// How a kept pattern app draws its window on the guest display.
struct PatternApp {
    std::string name;
    // Top-left corner on the guest display.
    int x = 40;
    int y = 40;
    double scale = 0.5;
    // RGB of the square in the window's bottom-left corner.
    std::uint32_t mark = 0xff8000;
    // F2 opens and closes a pop-up menu 40, 60 into the window.
    bool menu = false;
};

// A pattern app opened through the session, and its one window.
struct OpenedApp {
    std::string bundleID;
    std::uint32_t windowID = 0;
    std::int32_t pid = 0;
    // What the app's window received, a line each ("key 61 down", "button 1 down 20 30").
    std::filesystem::path inputLog;
};

// The lines the app's window reported so far, in order.
std::vector<std::string> inputOf(const OpenedApp& app);
// Runs the event loop until the app's window reported `line`; false after a minute without it.
bool receives(const OpenedApp& app, const std::string& line);

// The user's road on two displays: the guest session with the real agent (Simulation backend) on the guest
// display, and its stream windows as real Qt windows on the host display. `simulation` false makes the session
// treat the same guest as a virtual Mac, which sends the host's focus changes and moves to the guest.
class MirroredSession {
public:
    explicit MirroredSession(bool simulation = true);
    ~MirroredSession();
    MirroredSession(const MirroredSession&) = delete;
    MirroredSession& operator=(const MirroredSession&) = delete;

    // Keeps and opens a pattern app; returns once its window has a host window that shows its first frame.
    OpenedApp open(const PatternApp& app);

    StreamWindowManager& windows() const;
    // The visible host window of a guest window; null when there is none.
    StreamWindow* hostWindow(std::uint32_t windowID) const;
    // A request answered by the agent after everything sent before it was handled.
    void roundTrip();

    PrivateFolder folder;
    std::shared_ptr<SimulatedGuestBackend> backend;
    std::shared_ptr<QtHostDesktop> desktop = std::make_shared<QtHostDesktop>();
    std::shared_ptr<GuestSession> session;

private:
    std::set<std::string> kept_;
    StreamWindowManager* manager_ = nullptr;
};

} // namespace amb::test

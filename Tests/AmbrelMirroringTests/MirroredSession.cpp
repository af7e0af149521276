/*
 * Sets up a guest session that runs the agent through a simulated guest backend, and captures the
 * window manager the session builds so tests can reach the stream windows it makes on the host.
 * The constructor starts the session and throws if the agent does not start. The destructor stops
 * the session with a three-second limit. open writes a shell-script app that runs the pattern
 * window with the app's parameters and sends the window's output to an input log. It then keeps
 * and launches that app, and waits for a new guest window and for a host window that has shown a
 * frame. inputOf and receives read that log back.
 */
#include "MirroredSession.h"

#include "Support/Session/KeptApps.h"
#include "Support/Session/SessionTestSupport.h"
#include "Support/FakePasteboard.h"

#include <QApplication>

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace amb::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The agent binary is looked up next to the running test executable, found through Linux's
// /proc/self/exe link.
fs::path agentProgram()
{
    return fs::read_symlink("/proc/self/exe").parent_path() / "AmbrelAgent";
}

// The Simulation guest presented as a virtual Mac: the session then reports focus changes and moves.
class GuestAsVirtualMac : public GuestBackend {
public:
    explicit GuestAsVirtualMac(std::shared_ptr<SimulatedGuestBackend> guest) : guest_(std::move(guest)) {}

    std::string displayName() const override { return guest_->displayName(); }
    // Reporting false here is the one change this wrapper makes; every other member forwards to
    // the wrapped Simulation guest unchanged.
    bool isSimulation() const override { return false; }
    std::filesystem::path sharedFolder() const override { return guest_->sharedFolder(); }
    std::vector<SharedFolder> sharedEntries() const override { return guest_->sharedEntries(); }
    void setUserFolders(std::vector<SharedFolder> folders) override { guest_->setUserFolders(std::move(folders)); }
    std::optional<std::string> guestPath(const std::filesystem::path& host) const override
    {
        return guest_->guestPath(host);
    }
    std::shared_ptr<AgentLink> start(const Progress& progress) override { return guest_->start(progress); }
    void suspend() override { guest_->suspend(); }
    void stop() override { guest_->stop(); }
    bool isRunning() const override { return guest_->isRunning(); }

private:
    const std::shared_ptr<SimulatedGuestBackend> guest_;
};

} // namespace

std::vector<std::string> inputOf(const OpenedApp& app)
{
    std::vector<std::string> lines;
    // If the log does not exist yet, the stream fails to open, getline reads nothing and the
    // result is an empty vector.
    std::ifstream in(app.inputLog);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool receives(const OpenedApp& app, const std::string& line)
{
    // The whole log is reread on each poll, so a matching line counts whether it was written
    // before the wait began or during it.
    return spinUntil([&] {
        const auto lines = inputOf(app);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    });
}

MirroredSession::MirroredSession(bool simulation)
    : backend(std::make_shared<SimulatedGuestBackend>(folder / "guest", agentProgram()))
{
    GuestSession::Environment environment;
    // The factory is wrapped so the manager it builds is remembered for windows(); the static_cast
    // relies on StreamWindowManager::factory producing StreamWindowManager objects.
    environment.windowManagers = [this, make = StreamWindowManager::factory(desktop)](
                                     const WindowManager::Params& params) {
        auto made = make(params);
        manager_ = static_cast<StreamWindowManager*>(made.get());
        return made;
    };
    environment.pasteboard = std::make_shared<FakePasteboard>();
    // Both branches share the one backend object, so tests reach the Simulation guest through
    // `backend` however the session sees it.
    std::shared_ptr<GuestBackend> guest = backend;
    if (!simulation)
        guest = std::make_shared<GuestAsVirtualMac>(backend);
    session = GuestSession::make(
        guest, [] { return AmbrelSettings {}; }, false, environment);
    // A failed start throws here, so any MirroredSession that was constructed has a started agent.
    if (!await(session->ensureStarted()))
        throw std::runtime_error("the agent did not start");
}

MirroredSession::~MirroredSession()
{
    await(session->stop(3s));
}

OpenedApp MirroredSession::open(const PatternApp& app)
{
    OpenedApp opened;
    // Names must differ within one session, because the bundle ID, the input log and the app
    // folder are all derived from app.name.
    opened.bundleID = "com.example.pattern." + app.name;
    opened.inputLog = folder / (app.name + ".input");
    // exec replaces the shell, so the launched process is the pattern window itself, and its
    // standard output goes to the input log. The mark is printed as six hex digits, so 0x20c040
    // becomes 20c040.
    const std::string script = fmt::format(
        "#!/bin/sh\nexec '{}' --title '{}' --fps 0 --scale {} --x {} --y {} --mark {:06x} --menu {} "
        "--report-input 1 --display '{}' >'{}'\n",
        AMB_PATTERN_WINDOW, app.name, app.scale, app.x, app.y, app.mark, app.menu ? 1 : 0, mirrorDisplays().guest,
        opened.inputLog.string());
    const fs::path hostApp = makeScriptApp(folder / "host/Applications" / (app.name + ".app"), opened.bundleID, script);
    // The bundle ID is also added to kept_, and that whole set is passed to every launch.
    keepApp(*session, *backend, hostApp, folder / "host/home");
    kept_.insert(opened.bundleID);

    // The IDs known before the launch are recorded, and the first ID that appears afterwards is
    // taken as the app's window. For example, {5, 7} before and {5, 7, 9} after gives 9.
    const auto before = windows().windowIDs();
    await(session->launch({false, opened.bundleID, {}}, kept_, nullptr, std::nullopt, false));
    const bool shown = spinUntil([&] {
        for (const auto id : windows().windowIDs())
            if (std::find(before.begin(), before.end(), id) == before.end()) {
                opened.windowID = id;
                return true;
            }
        return false;
    });
    if (!shown)
        throw std::runtime_error("no host window for " + opened.bundleID);
    // The pid falls back to 0 when the manager knows no pid for the window.
    opened.pid = windows().pid(opened.windowID).value_or(0);
    // A visible host window is not enough: the wait also needs its stream window to have shown at
    // least one frame.
    if (!spinUntil([&] { return hostWindow(opened.windowID) && windows().window(opened.windowID)->framesShown() > 0; }))
        throw std::runtime_error("no frame for " + opened.bundleID);
    return opened;
}

StreamWindowManager& MirroredSession::windows() const
{
    // The call throws rather than hand out a manager whose link is gone; manager_ stays null until
    // the session has made its window manager.
    if (!manager_ || !session->link())
        throw std::runtime_error("no agent link");
    return *manager_;
}

StreamWindow* MirroredSession::hostWindow(std::uint32_t windowID) const
{
    // Qt's top-level widgets are searched; a hidden StreamWindow for the ID counts as none.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<StreamWindow*>(widget);
            window && window->guestWindowID() == windowID && window->isVisible())
            return window;
    return nullptr;
}

void MirroredSession::roundTrip()
{
    // agentStatus is used as the round trip because its answer comes after everything sent before
    // it; no answer throws.
    if (!await(session->agentStatus()))
        throw std::runtime_error("the agent did not answer");
}

} // namespace amb::test

#pragma once

#include "AmbCore/Support/ChildProcess.h"
#include "Support/PrivateFolder.h"
#include "Support/XvfbServer.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace amb::test {

// A user of their own for the program: home, XDG folders and a private runtime folder inside one private folder.
struct ProgramUser {
    PrivateFolder folder;
    std::string display;

    explicit ProgramUser(std::string display);
    std::map<std::string, std::string> environment(bool offscreen) const;
    std::filesystem::path stateFile() const { return folder / "home/.local/share/Ambrel-dev/state.json"; }
};

struct Finished {
    int exitCode = -1;
    std::vector<std::string> lines;
    std::string errors;
};

// Runs Ambrel (or `program`) to its end with these arguments, collecting its lines.
Finished runAmbrel(const ProgramUser& user, const std::vector<std::string>& arguments, bool offscreen = true,
                   const std::filesystem::path& program = AMB_AMBREL);

// The output of an X tool (xwininfo, xprop) run against `display`.
std::string tool(const std::string& display, const std::string& program, std::vector<std::string> arguments);

// A display of the test's own with a window manager on it.
struct Desktop {
    XvfbServer server {200, 219};
    ChildProcess manager;

    Desktop();
};

// The Qt menu fixture as an app a user would keep.
std::filesystem::path makeMenuApp(const std::filesystem::path& bundle, const std::optional<std::string>& identifier);

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(60));
// The children of a process, from /proc.
std::vector<pid_t> childrenOf(pid_t pid);
bool processExists(pid_t pid);
// A field of /proc/<pid>/status, such as "SigBlk".
std::optional<std::string> statusField(pid_t pid, const std::string& field);

// Asks the window manager to make `window` the active one, as a click on it would; waits a little for the focus.
void activate(_XDisplay* display, unsigned long window);

// A top-level window as `xwininfo` lists it, and whether it is shown.
struct Found {
    unsigned long id = 0;
    bool viewable = false;
};
// The top-level window with exactly this title.
std::optional<Found> findWindow(const std::string& display, const std::string& title);

// The child of `parent` that runs this program file (by its name), when there is one.
std::optional<pid_t> childRunning(pid_t parent, const std::string& program);

// A shown top-level window of a process (by its _NET_WM_PID), as the window manager holds it.
struct ShownWindow {
    unsigned long id = 0;
    std::string title;
};
std::vector<ShownWindow> shownWindowsOf(const std::string& display, pid_t pid);
// Asks the window manager to close `window`, as its close button would.
void closeWindow(const std::string& display, unsigned long window);

// The graphical program, running until the object goes; `extra` adds to or replaces the user's variables.
struct RunningAmbrel {
    ChildProcess process;
    RunningAmbrel(const ProgramUser& user, std::vector<std::string> arguments = {},
                  const std::map<std::string, std::string>& extra = {});
};

} // namespace amb::test

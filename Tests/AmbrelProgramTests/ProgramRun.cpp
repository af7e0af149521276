/*
 * Runs the program under test for a private user and inspects what it does on an X display and in
 * /proc. `ProgramUser` owns the private home and runtime folder and builds the environment every
 * launch uses. `runAmbrel` and `tool` run a program to its end, while `Desktop`, `RunningAmbrel`
 * and `AccessibleAmbrel`'s counterpart keep processes alive for the object's lifetime. The X
 * helpers either shell out to `xwininfo` and `xprop` or talk to Xlib directly, sending
 * window-manager requests in the EWMH client-message form. The helpers that wait poll with
 * `waitFor` rather than block on events.
 */
#include "ProgramRun.h"

#include "AmbCore/Support/ProcessRunner.h"
#include "Support/AppFixtures.h"

#include <cstdlib>
#include <fstream>
#include <regex>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace amb::test {
namespace fs = std::filesystem;

ProgramUser::ProgramUser(std::string display) : display(std::move(display))
{
    fs::create_directories(folder / "home");
    fs::create_directories(folder / "run");
    // The runtime folder is owner-only, which the XDG runtime directory rules require.
    fs::permissions(folder / "run", fs::perms::owner_all);
}

std::map<std::string, std::string> ProgramUser::environment(bool offscreen) const
{
    // PATH comes from the test's own environment, with a minimal default when it is unset.
    std::map<std::string, std::string> variables {
        {"HOME", (folder / "home").string()},
        {"XDG_RUNTIME_DIR", (folder / "run").string()},
        {"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
        {"DISPLAY", display},
        {"AMBREL_LOG_LEVEL", "notice"},
        // Tests talk to loopback only: the daily refresh asks the maker's server nothing.
        {"AMBREL_NO_NETWORK", "1"},
    };
    // Offscreen runs keep Qt off the display entirely.
    if (offscreen)
        variables["QT_QPA_PLATFORM"] = "offscreen";
    return variables;
}

Finished runAmbrel(const ProgramUser& user, const std::vector<std::string>& arguments, bool offscreen,
                   const fs::path& program)
{
    SpawnOptions options(program, arguments);
    options.environment = user.environment(offscreen);
    options.inheritInput = false;
    // A run may take at most three minutes.
    const ProcessResult result = ProcessRunner::run(options, std::chrono::minutes(3));
    Finished finished;
    // -1 when the status holds no exit code.
    finished.exitCode = result.status.exitCode().value_or(-1);
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);)
        finished.lines.push_back(line);
    finished.errors = result.errors;
    return finished;
}

std::string tool(const std::string& display, const std::string& program, std::vector<std::string> arguments)
{
    // Places `-display` first so the tool talks to the test's server.
    arguments.insert(arguments.begin(), {"-display", display});
    SpawnOptions options(program, arguments);
    options.inheritInput = false;
    // Only standard output is returned; a tool that fails gives whatever it printed.
    return ProcessRunner::run(options, std::chrono::seconds(20)).output;
}

namespace {

ChildProcess windowManager(const std::string& display)
{
    // `--sm-disable` keeps openbox from registering with a session manager.
    SpawnOptions options("/usr/bin/openbox", {"--sm-disable"});
    options.environment = environmentWithDisplay(display);
    options.inheritInput = false;
    return ChildProcess(options);
}

} // namespace

Desktop::Desktop() : manager(windowManager(server.name()))
{
    // The window manager sets _NET_SUPPORTING_WM_CHECK on the root once it is managing, so windows
    // made earlier would not be framed. The constructor throws when that does not happen within
    // the default minute.
    const bool managing = waitFor([&] {
        return tool(server.name(), "xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") !=
               std::string::npos;
    });
    if (!managing)
        throw std::runtime_error("openbox did not start");
}

std::filesystem::path makeMenuApp(const fs::path& bundle, const std::optional<std::string>& identifier)
{
    // The bundle's executable is a shell script that runs the menu fixture with the report path
    // under the user's HOME.
    const std::string script = "#!/bin/sh\nexec '" AMB_MENU_DIALOG_APP "' \"$HOME/menus-report\"\n";
    std::map<std::string, std::string> keys {{"CFBundleExecutable", "Menus"}, {"CFBundleName", "Menus"}};
    // With no identifier the key is left out entirely, not set to an empty string.
    if (identifier)
        keys["CFBundleIdentifier"] = *identifier;
    makeApp(bundle, xmlPlist(keys), "Menus", Bytes(script.begin(), script.end()));
    // Owner read, write and execute, so the script can be started.
    fs::permissions(bundle / "Contents/MacOS/Menus", fs::perms::owner_all);
    return bundle;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is checked before the deadline, so a condition that already holds returns true
    // at once, and a zero timeout still checks once.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::vector<pid_t> childrenOf(pid_t pid)
{
    std::vector<pid_t> children;
    std::error_code error;
    // A vanished process sets `error` and yields no tasks, so the result is empty rather than an
    // exception.
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        // Reads every thread's children file, since each thread keeps its own list.
        std::ifstream in(task.path() / "children");
        for (pid_t child; in >> child;)
            children.push_back(child);
    }
    return children;
}

bool processExists(pid_t pid)
{
    // A zombie has ended already.
    const auto state = statusField(pid, "State");
    // A missing status file also counts as not existing.
    return state && !state->starts_with("Z");
}

std::optional<std::string> statusField(pid_t pid, const std::string& field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        // Matching on "field:" keeps a name such as "Sig" from matching "SigBlk".
        if (line.starts_with(field + ":")) {
            const auto value = line.find_first_not_of(" \t", field.size() + 1);
            // Leading spaces and tabs are dropped: "State:\tS (sleeping)" gives "S (sleeping)". A
            // field with no value gives an empty string, and a missing file or field gives
            // nullopt.
            return value == std::string::npos ? "" : line.substr(value);
        }
    }
    return std::nullopt;
}

namespace {

// A request to the window manager about `window`, as a pager sends it (source indication 2).
void askWindowManager(Display* display, unsigned long window, const char* message, int sourceField)
{
    // Zeroed, so the data fields left unset go out as 0.
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, message, False);
    event.xclient.format = 32;
    // The source indication goes in the field that EWMH assigns to it for each message.
    event.xclient.data.l[sourceField] = 2;
    // EWMH requests go to the root window with both substructure masks so the window manager
    // receives them.
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    // Flushes the request before the caller can close the connection.
    XSync(display, False);
}

} // namespace

void activate(Display* display, unsigned long window)
{
    askWindowManager(display, window, "_NET_ACTIVE_WINDOW", 0);
    // Waits up to five seconds for the focus and returns either way.
    waitFor([&] {
        Window focused = 0;
        int revert = 0;
        XGetInputFocus(display, &focused, &revert);
        return focused == window;
    }, std::chrono::seconds(5));
}

std::optional<Found> findWindow(const std::string& display, const std::string& title)
{
    // Lists every window with its id followed by its quoted name.
    const std::string tree = tool(display, "xwininfo", {"-root", "-tree"});
    std::smatch match;
    // The title is plain text: "Leave the beta?" must not read as a pattern.
    const std::string literal = std::regex_replace(title, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
    // Takes the first window in tree order whose whole quoted name is the title.
    if (!std::regex_search(tree, match, std::regex("(0x[0-9a-f]+) \"" + literal + "\"")))
        return std::nullopt;
    Found found {std::stoul(match[1].str(), nullptr, 16), false};
    // A second query on that id looks for "IsViewable" in its map state.
    found.viewable = tool(display, "xwininfo", {"-id", match[1].str()}).find("IsViewable") != std::string::npos;
    return found;
}

std::optional<pid_t> childRunning(pid_t parent, const std::string& program)
{
    for (const pid_t child : childrenOf(parent)) {
        std::error_code error;
        // The exe link names the running file; a child that ended or cannot be read is skipped.
        const fs::path executable = fs::read_symlink("/proc/" + std::to_string(child) + "/exe", error);
        if (!error && executable.filename() == program && processExists(child))
            return child;
    }
    return std::nullopt;
}

namespace {

std::optional<unsigned long> windowPid(Display* display, Window window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::optional<unsigned long> pid;
    // Asks for one 32-bit item; Xlib hands format-32 data back as an array of longs.
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                           &type, &format, &count, &after, &data) == Success &&
        data && count == 1 && format == 32)
        pid = *reinterpret_cast<unsigned long*>(data);
    // Freed whenever Xlib returned data, whether or not it was used.
    if (data)
        XFree(data);
    return pid;
}

// The title as the window manager shows it: the UTF-8 name, else the plain one.
std::string windowTitle(Display* display, Window window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string title;
    // Reads up to 1024 32-bit units (4096 bytes) of the UTF-8 name.
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(display, "UTF8_STRING", False), &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 8)
        title.assign(reinterpret_cast<char*>(data), count);
    if (data)
        XFree(data);
    // Falls back to WM_NAME when there is no UTF-8 name.
    if (title.empty()) {
        char* name = nullptr;
        if (XFetchName(display, window, &name) && name)
            title = name;
        if (name)
            XFree(name);
    }
    return title;
}

// The window and its descendants: a window manager puts each client inside a frame of its own.
void collectShown(Display* display, Window window, pid_t pid, std::vector<ShownWindow>& found)
{
    XWindowAttributes attributes {};
    // Unmapped windows are skipped together with everything inside them.
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return;
    // The first window carrying the pid is recorded and its own children are not searched; frames
    // without the pid are searched further.
    if (windowPid(display, window) == static_cast<unsigned long>(pid)) {
        found.push_back({window, windowTitle(display, window)});
        return;
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return;
    for (unsigned i = 0; i < count; ++i)
        collectShown(display, children[i], pid, found);
    // Xlib allocated the child list, so it is freed after the recursion.
    if (children)
        XFree(children);
}

} // namespace

std::vector<ShownWindow> shownWindowsOf(const std::string& name, pid_t pid)
{
    std::vector<ShownWindow> found;
    // Opens a connection of its own for each call; a display that cannot be opened gives an empty
    // list.
    Display* display = XOpenDisplay(name.c_str());
    if (!display)
        return found;
    collectShown(display, DefaultRootWindow(display), pid, found);
    XCloseDisplay(display);
    return found;
}

void closeWindow(const std::string& name, unsigned long window)
{
    Display* display = XOpenDisplay(name.c_str());
    if (!display)
        return;
    // The close request goes to the window manager rather than destroying the window directly.
    askWindowManager(display, window, "_NET_CLOSE_WINDOW", 1);
    XCloseDisplay(display);
}

RunningAmbrel::RunningAmbrel(const ProgramUser& user, std::vector<std::string> arguments,
                             const std::map<std::string, std::string>& extra)
    : process([&] {
          SpawnOptions options(AMB_AMBREL, std::move(arguments));
          auto environment = user.environment(false);
          for (const auto& [name, value] : extra)
              environment[name] = value;
          options.environment = std::move(environment);
          options.inheritInput = false;
          return ChildProcess(options);
      }())
{
}

} // namespace amb::test

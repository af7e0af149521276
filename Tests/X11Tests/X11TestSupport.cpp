/*
 * Implements the X test helpers. The test display comes from the environment. ChildProcess spawns
 * a program with its stdout optionally on a pipe, reads that output line by line under a time-out,
 * and stops the program with SIGTERM and then SIGKILL. PatternWindow starts the pattern program
 * and takes its window id from its "ready <id>" line. WindowManager starts openbox and returns
 * only once openbox frames a probe window.
 */
#include "X11TestSupport.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

// Passed to posix_spawn so children inherit this process's environment, including the DISPLAY that
// openboxCommand sets.
extern char** environ;

namespace amb::test {

std::string testDisplay()
{
    // AMB_TEST_DISPLAY takes precedence over DISPLAY, and an empty value counts as unset.
    if (const char* display = std::getenv("AMB_TEST_DISPLAY"); display && *display)
        return display;
    if (const char* display = std::getenv("DISPLAY"); display && *display)
        return display;
    return {};
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, bool captureStdout)
{
    // The pointers refer to argv's strings, which outlive the spawn; posix_spawn does not modify
    // them, hence the const_cast.
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int fds[2] = {-1, -1};
    if (captureStdout) {
        // O_CLOEXEC keeps both pipe ends out of later children; the dup2 copy on fd 1 does not
        // carry the flag, so it survives exec as the child's stdout.
        if (pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    }
    // args[0] is used as a path: posix_spawn does no PATH search.
    const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (captureStdout) {
        // The parent must drop its write end, or read would never see end-of-file after the child
        // exits.
        close(fds[1]);
        out_ = fds[0];
    }
    if (rc != 0)
        throw std::runtime_error("cannot start " + argv[0]);
}

ChildProcess::~ChildProcess()
{
    stop();
    if (out_ >= 0)
        close(out_);
}

std::string ChildProcess::readLine(std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Complete lines are served from the buffer first; bytes after the newline stay there for
        // the next call.
        if (auto newline = buffer_.find('\n'); newline != std::string::npos) {
            std::string line = buffer_.substr(0, newline);
            buffer_.erase(0, newline + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // No pipe or no time left yields an empty string, which callers cannot tell from an empty
        // line.
        if (out_ < 0 || left.count() <= 0)
            return {};
        pollfd fd{out_, POLLIN, 0};
        // A poll time-out or interruption just loops back to recompute the remaining time.
        if (poll(&fd, 1, int(left.count())) <= 0)
            continue;
        char chunk[256];
        const ssize_t n = read(out_, chunk, sizeof chunk);
        // On end-of-file or error the call returns empty; any partial line stays in buffer_.
        if (n <= 0)
            return {};
        buffer_.append(chunk, size_t(n));
    }
}

int ChildProcess::stop()
{
    if (pid_ <= 0)
        return -1;
    // SIGTERM first, then up to 200 checks 10 ms apart (about 2 s) before SIGKILL; pid_ = -1 makes
    // a second stop return -1.
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
}

XConnection::XConnection() : display(XOpenDisplay(testDisplay().c_str()))
{
    if (!display)
        throw std::runtime_error("cannot open the test display");
}

XConnection::~XConnection()
{
    XCloseDisplay(display);
}

PatternWindow::PatternWindow(double scale, int fps, const std::string& title)
    : process({AMB_PATTERN_WINDOW, "--scale", std::to_string(scale), "--fps", std::to_string(fps), "--title", title,
               "--display", testDisplay()},
              true)
{
    // Waits up to 10 s for the first line, which must be "ready " followed by the window id in
    // decimal.
    const std::string line = process.readLine(std::chrono::seconds(10));
    if (line.rfind("ready ", 0) != 0)
        throw std::runtime_error("pattern window did not start: '" + line + "'");
    // The id starts after the 6-character prefix; stoul throws if no number follows.
    window = static_cast<std::uint32_t>(std::stoul(line.substr(6)));
}

namespace {
std::vector<std::string> openboxCommand()
{
    // Runs inside the initializer list, before process is built, so openbox inherits the test
    // display through environ.
    setenv("DISPLAY", testDisplay().c_str(), 1);
    return {"/usr/bin/openbox", "--sm-disable"};
}
} // namespace

WindowManager::WindowManager() : process(openboxCommand())
{
    Display* display = XOpenDisplay(testDisplay().c_str());
    if (!display)
        throw std::runtime_error("no display");
    // Managing starts a little after the manager selection is taken, and a map request made in between is lost:
    // a probe window, mapped again until the manager frames it, shows that managing has begun.
    const Window probe = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    // The outer wait re-maps the probe for up to 10 s. Each attempt gives openbox 300 ms to
    // reparent it, so a map request made before managing started is simply repeated.
    const bool ready = waitFor(
        [&] {
            XMapWindow(display, probe);
            XSync(display, False);
            return waitFor(
                [&] {
                    Window root = 0, parent = 0;
                    Window* children = nullptr;
                    unsigned count = 0;
                    XQueryTree(display, probe, &root, &parent, &children, &count);
                    if (children)
                        XFree(children);
                    return parent != root;
                },
                std::chrono::milliseconds(300));
        },
        std::chrono::seconds(10));
    // The probe is destroyed whether or not openbox framed it.
    XDestroyWindow(display, probe);
    XSync(display, False);
    if (!ready) {
        XCloseDisplay(display);
        throw std::runtime_error("openbox did not start");
    }
    // The connection stays open until the destructor closes it.
    probeConnection_ = display;
}

WindowManager::~WindowManager()
{
    XCloseDisplay(probeConnection_);
}

} // namespace amb::test

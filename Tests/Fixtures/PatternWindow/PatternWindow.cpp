// Test-pattern window: a grey picture with a probe square that is white while F1 is held, a frame counter in
// binary cells and a moving bar, redrawn at a steady frame rate and at once after every key event.
//   PatternWindow [--title T] [--scale S] [--fps N] [--display D] [--frames-file PATH]
// Prints "ready <window id>" when the window is mapped; on SIGTERM/SIGINT writes the frames drawn to PATH.
#include "Platform/Keys/KeyCodes.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int)
{
    stopRequested = 1;
}

struct Options {
    std::string title = "Amb TestPattern";
    double scale = 1;
    int fps = 60;
    std::string display;
    std::string framesFile;
};

Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const char* value = argv[i + 1];
        if (key == "--title")
            options.title = value;
        else if (key == "--scale")
            options.scale = std::atof(value);
        else if (key == "--fps")
            options.fps = std::atoi(value);
        else if (key == "--display")
            options.display = value;
        else if (key == "--frames-file")
            options.framesFile = value;
    }
    if (!(options.scale > 0))
        options.scale = 1;
    if (options.fps < 1)
        options.fps = 1;
    return options;
}

class Painter {
public:
    Painter(Display* display, Window window, double scale) : display_(display), window_(window), scale_(scale)
    {
        gc_ = XCreateGC(display, window, 0, nullptr);
    }
    ~Painter()
    {
        if (back_)
            XFreePixmap(display_, back_);
        XFreeGC(display_, gc_);
    }

    void resize(int width, int height)
    {
        if (width == width_ && height == height_ && back_)
            return;
        if (back_)
            XFreePixmap(display_, back_);
        width_ = width;
        height_ = height;
        back_ = XCreatePixmap(display_, window_, unsigned(width), unsigned(height),
                              unsigned(DefaultDepth(display_, DefaultScreen(display_))));
    }

    void draw(std::uint64_t counter, bool squareWhite)
    {
        const double s = scale_;
        const int W = int(640 * s), H = int(400 * s);
        fill(0, 0, width_, height_, 0x303030);
        const int barX = int(std::int64_t(W) * std::int64_t(counter % 60) / 60);
        fill(barX, 0, std::max(W / 40, 1), H, 0x808080);
        const int a = int(40 * s), side = int(64 * s);
        fill(a, a, side, side, squareWhite ? 0xFFFFFF : 0x000000);
        const int cellTop = int(140 * s), cell = int(16 * s);
        for (int i = 0; i < 16; ++i)
            fill(int((16 * i + 40) * s), cellTop, cell, cell, (counter >> i) & 1 ? 0xFFFFFF : 0x000000);
        XCopyArea(display_, back_, window_, gc_, 0, 0, unsigned(width_), unsigned(height_), 0, 0);
        XFlush(display_);
    }

private:
    void fill(int x, int y, int w, int h, unsigned long rgb)
    {
        XSetForeground(display_, gc_, rgb);
        XFillRectangle(display_, back_, gc_, x, y, unsigned(std::max(w, 0)), unsigned(std::max(h, 0)));
    }

    Display* display_;
    Window window_;
    double scale_;
    GC gc_;
    Pixmap back_ = 0;
    int width_ = 0;
    int height_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    const Options options = parse(argc, argv);
    Display* display = XOpenDisplay(options.display.empty() ? nullptr : options.display.c_str());
    if (!display) {
        std::fprintf(stderr, "PatternWindow: cannot open display\n");
        return 2;
    }
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(display, True, &detectable);

    const int width = int(640 * options.scale), height = int(400 * options.scale);
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, unsigned(width),
                                              unsigned(height), 0, 0, 0x303030);
    XStoreName(display, window, options.title.c_str());
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(options.title.data()), int(options.title.size()));
    const long pid = getpid();
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XSelectInput(display, window, KeyPressMask | KeyReleaseMask | StructureNotifyMask | ExposureMask |
                                      ButtonPressMask | ButtonReleaseMask | PointerMotionMask);
    XMapWindow(display, window);

    Painter painter(display, window, options.scale);
    painter.resize(width, height);
    std::uint64_t counter = 0;
    bool squareWhite = false;
    bool mapped = false;
    const KeyCode f1 = XKeysymToKeycode(display, *amb::keys::keysymForWire(amb::keys::f1));
    const auto interval = std::chrono::nanoseconds(1'000'000'000 / options.fps);
    auto next = std::chrono::steady_clock::now();

    while (!stopRequested) {
        bool redraw = false;
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            switch (event.type) {
            case MapNotify:
                if (!mapped) {
                    mapped = true;
                    std::printf("ready %lu\n", static_cast<unsigned long>(window));
                    std::fflush(stdout);
                }
                redraw = true;
                break;
            case ConfigureNotify:
                painter.resize(event.xconfigure.width, event.xconfigure.height);
                redraw = true;
                break;
            case KeyPress:
            case KeyRelease:
                if (event.xkey.keycode == f1) {
                    squareWhite = event.type == KeyPress;
                    redraw = true;
                }
                break;
            default:
                break;
            }
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= next) {
            redraw = true;
            next += interval;
            if (next < now)
                next = now + interval;
        }
        if (redraw && mapped)
            painter.draw(++counter, squareWhite);
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - std::chrono::steady_clock::now());
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, int(std::max<std::int64_t>(wait.count(), 0)));
    }
    if (!options.framesFile.empty())
        std::ofstream(options.framesFile) << counter << "\n";
    XCloseDisplay(display);
    return 0;
}

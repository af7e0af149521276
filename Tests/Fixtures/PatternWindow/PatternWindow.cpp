// Test-pattern window: the synthetic test pattern (probe square white while F1 is held, frame counter cells,
// moving bar), redrawn at a steady frame rate and at once after every key event.
//   PatternWindow [--title T] [--scale S] [--fps N] [--display D] [--frames-file PATH] [--report-input 1]
//                 [--x X --y Y] [--mark RRGGBB] [--menu 1]
// With --fps 0 it draws only when something changed (mapped, resized, exposed, F1), so its pixels hold still.
// --x and --y place the window; --mark paints a square of that colour at its bottom-left corner, so windows of
// several instances tell apart. With --menu, F2 opens a 120 × 80 light grey pop-up menu 40, 60 into the window
// and F2 again closes it; with --report-input, clicks on it are printed as "menu button <n> down|up <x> <y>".
// Prints "ready <window id>" once the first picture is on the window; on SIGTERM/SIGINT writes the frames drawn to PATH.
// With --report-input, prints "key <keysym hex> down|up" and "button <n> down|up <x> <y>" for what reaches it.
// Ends when the window manager asks the window to close.
#include "AmbStream/Capture/SyntheticTestPattern.h"
#include "AmbCore/Wire/KeyCodes.h"
#include "Platform/X11/XKeys.h"
#include "Platform/X11/XDisplay.h"
#include "Platform/X11/XShmImage.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XShm.h>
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
#include <memory>
#include <optional>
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
    bool reportInput = false;
    int x = 0;
    int y = 0;
    std::optional<unsigned long> mark;
    bool menu = false;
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
        else if (key == "--report-input")
            options.reportInput = std::string(value) == "1";
        else if (key == "--x")
            options.x = std::atoi(value);
        else if (key == "--y")
            options.y = std::atoi(value);
        else if (key == "--mark")
            options.mark = std::strtoul(value, nullptr, 16);
        else if (key == "--menu")
            options.menu = std::string(value) == "1";
    }
    if (!(options.scale > 0))
        options.scale = 1;
    if (options.fps < 0)
        options.fps = 0;
    return options;
}

// Puts the synthetic pattern's frames on the window through shared memory; the rest of a larger window is
// background grey.
class Painter {
public:
    Painter(Display* display, Window window, double scale, std::optional<unsigned long> mark)
        : display_(display), window_(window), pattern_(scale), shared_(amb::x11::XDisplay::wrap(display)),
          mark_(mark)
    {
        gc_ = XCreateGC(display, window, 0, nullptr);
        image_ = amb::x11::XShmImage::create(shared_, pattern_.pixelWidth(), pattern_.pixelHeight());
    }
    ~Painter() { XFreeGC(display_, gc_); }

    void resize(int width, int height)
    {
        width_ = width;
        height_ = height;
    }

    void apply(bool keyDown)
    {
        amb::InputEvent event;
        event.kind = keyDown ? amb::InputEvent::Kind::keyDown : amb::InputEvent::Kind::keyUp;
        event.keyCode = amb::keys::f1;
        pattern_.apply(event);
    }

    std::uint64_t draw()
    {
        const auto frame = pattern_.nextFrame();
        const int w = frame.buffer->width(), h = frame.buffer->height();
        if (image_) {
            auto* target = const_cast<unsigned char*>(image_->data());
            for (int y = 0; y < h; ++y)
                std::memcpy(target + std::size_t(y) * std::size_t(image_->bytesPerRow()), frame.buffer->row(y),
                            std::size_t(w) * 4);
            XShmPutImage(display_, window_, gc_, image_->image(), 0, 0, 0, 0, unsigned(w), unsigned(h), False);
        }
        XSetForeground(display_, gc_, 0x303030);
        if (width_ > w)
            XFillRectangle(display_, window_, gc_, w, 0, unsigned(width_ - w), unsigned(height_));
        if (height_ > h)
            XFillRectangle(display_, window_, gc_, 0, h, unsigned(std::min(width_, w)), unsigned(height_ - h));
        if (mark_) {
            XSetForeground(display_, gc_, *mark_);
            XFillRectangle(display_, window_, gc_, 0, std::max(height_ - markSide, 0), markSide, markSide);
        }
        XFlush(display_);
        return frame.counter;
    }

private:
    Display* display_;
    Window window_;
    amb::SyntheticTestPattern pattern_;
    std::shared_ptr<amb::x11::XDisplay> shared_;
    std::unique_ptr<amb::x11::XShmImage> image_;
    static constexpr int markSide = 24;
    std::optional<unsigned long> mark_;
    GC gc_;
    int width_ = 0;
    int height_ = 0;
};

// The pop-up menu: an unmanaged window of the pop-up menu type, shown and hidden on request.
class PopupMenu {
public:
    static constexpr unsigned width = 120;
    static constexpr unsigned height = 80;
    static constexpr unsigned long colour = 0xe0e0e0;

    PopupMenu(Display* display, int x, int y) : display_(display)
    {
        XSetWindowAttributes attributes {};
        attributes.override_redirect = True;
        attributes.background_pixel = colour;
        attributes.event_mask = ButtonPressMask | ButtonReleaseMask | ExposureMask;
        window_ = XCreateWindow(display, DefaultRootWindow(display), x, y, width, height, 0, CopyFromParent,
                                InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask,
                                &attributes);
        const Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
        XChangeProperty(display, window_, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&type), 1);
        const long pid = getpid();
        XChangeProperty(display, window_, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    }
    ~PopupMenu() { XDestroyWindow(display_, window_); }
    PopupMenu(const PopupMenu&) = delete;
    PopupMenu& operator=(const PopupMenu&) = delete;

    Window window() const { return window_; }
    void toggle()
    {
        shown_ = !shown_;
        if (shown_)
            XMapRaised(display_, window_);
        else
            XUnmapWindow(display_, window_);
        XFlush(display_);
    }

private:
    Display* display_;
    Window window_ = 0;
    bool shown_ = false;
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
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), options.x, options.y, unsigned(width),
                                              unsigned(height), 0, 0, 0x303030);
    XStoreName(display, window, options.title.c_str());
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(options.title.data()), int(options.title.size()));
    const long pid = getpid();
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &deleteWindow, 1);
    XSelectInput(display, window, KeyPressMask | KeyReleaseMask | StructureNotifyMask | ExposureMask |
                                      ButtonPressMask | ButtonReleaseMask | PointerMotionMask);
    XMapWindow(display, window);

    auto owned = std::make_unique<Painter>(display, window, options.scale, options.mark);
    std::unique_ptr<PopupMenu> menu;
    if (options.menu)
        menu = std::make_unique<PopupMenu>(display, options.x + 40, options.y + 60);
    const KeyCode f2 = XKeysymToKeycode(display, XK_F2);
    Painter& painter = *owned;
    painter.resize(width, height);
    // The pattern is drawn from the top-left corner; the window's own background would flash grey on resize.
    XSetWindowBackgroundPixmap(display, window, None);
    std::uint64_t counter = 0;
    bool mapped = false;
    bool announced = false;
    const KeyCode f1 = XKeysymToKeycode(display, *amb::keys::keysymForWire(amb::keys::f1));
    const bool still = options.fps == 0;
    const auto interval = std::chrono::nanoseconds(1'000'000'000 / std::max(options.fps, 1));
    auto next = std::chrono::steady_clock::now();

    while (!stopRequested) {
        bool redraw = false;
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            switch (event.type) {
            case MapNotify:
                mapped = true;
                redraw = true;
                break;
            case ConfigureNotify:
                painter.resize(event.xconfigure.width, event.xconfigure.height);
                redraw = true;
                break;
            case Expose:
                redraw = redraw || (still && event.xexpose.window == window && event.xexpose.count == 0);
                break;
            case ClientMessage:
                if (event.xclient.format == 32 && Atom(event.xclient.data.l[0]) == deleteWindow)
                    stopRequested = 1;
                break;
            case ButtonPress:
            case ButtonRelease:
                if (menu && event.xbutton.window == menu->window()) {
                    if (options.reportInput)
                        std::printf("menu button %u %s %d %d\n", event.xbutton.button,
                                    event.type == ButtonPress ? "down" : "up", event.xbutton.x, event.xbutton.y);
                    std::fflush(stdout);
                    break;
                }
                if (options.reportInput && announced) {
                    std::printf("button %u %s %d %d\n", event.xbutton.button,
                                event.type == ButtonPress ? "down" : "up", event.xbutton.x, event.xbutton.y);
                    std::fflush(stdout);
                }
                break;
            case KeyPress:
            case KeyRelease:
                if (options.reportInput && announced) {
                    std::printf("key %lx %s\n", XLookupKeysym(&event.xkey, 0), event.type == KeyPress ? "down" : "up");
                    std::fflush(stdout);
                }
                if (menu && event.type == KeyPress && event.xkey.keycode == f2)
                    menu->toggle();
                if (event.xkey.keycode == f1) {
                    painter.apply(event.type == KeyPress);
                    redraw = true;
                }
                break;
            default:
                break;
            }
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= next) {
            redraw = redraw || !still;
            next += interval;
            if (next < now)
                next = now + interval;
        }
        if (redraw && mapped) {
            counter = painter.draw();
            if (!announced) {
                // Ready once the first picture is on the window, so no reader sees it undrawn.
                XSync(display, False);
                announced = true;
                std::printf("ready %lu\n", static_cast<unsigned long>(window));
                std::fflush(stdout);
            }
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - std::chrono::steady_clock::now());
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        // Still, it wakes now and then all the same: a signal just before the poll would not interrupt it.
        poll(&fd, 1, still ? 200 : int(std::max<std::int64_t>(wait.count(), 0)));
    }
    if (!options.framesFile.empty())
        std::ofstream(options.framesFile) << counter << "\n";
    menu.reset();
    owned.reset(); // its shared memory detaches through the display
    XCloseDisplay(display);
    return 0;
}

#pragma once

#include "Platform/Clipboard/Pasteboard.h"
#include "Platform/X11/XDisplay.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace amb::x11 {

// The CLIPBOARD selection of one display, on the process's shared connection. A thread of its own counts owner
// changes (XFIXES), serves other clients' requests while this side owns the selection (large data in INCR
// chunks), and runs the reads and writes that callers hand it, which block the caller until done (each answer of
// the owner is awaited at most `readTimeout`, and never past the caller's deadline). Its windows' events reach it
// through the display's dispatch, on whatever thread runs it, and wait in an inbox for this thread.
class X11Pasteboard final : public Pasteboard {
public:
    static constexpr auto readTimeout = std::chrono::seconds(2);

    X11Pasteboard(std::shared_ptr<XDisplay> display, std::size_t readLimit);
    ~X11Pasteboard() override;

    std::int64_t changeCount() override { return changeCount_.load(); }
    std::vector<std::string> types(Deadline deadline) override;
    std::optional<Bytes> data(PasteboardType type, Deadline deadline) override;
    void write(const std::vector<std::pair<PasteboardType, Bytes>>& items) override;
    bool readableFromAnyThread() const override { return true; }

private:
    struct Property {
        unsigned long type = 0;
        int format = 0;
        Bytes bytes; // format-32 items as longs, as Xlib hands them
    };
    struct Outgoing {
        unsigned long requestor = 0;
        unsigned long property = 0;
        unsigned long type = 0;
        std::shared_ptr<const Bytes> data;
        std::size_t offset = 0;
        std::chrono::steady_clock::time_point deadline;
        std::shared_ptr<XDisplay::Subscription> events; // the requestor's property changes
    };

    void call(std::function<void()> work);
    void wake();
    void run();
    // Reads what arrived and handles the inbox's events.
    void handleArrived();
    XDisplay::Subscription subscribe(unsigned long window);
    void setUp();
    void handle(void* event);
    // Handles what has arrived and asks the server whether this side still owns the selection.
    void refreshOwnership();
    void serve(void* request);
    void continueOutgoing(unsigned long window, unsigned long property);
    std::optional<Property> readProperty(unsigned long window, unsigned long property, bool remove);
    std::optional<Bytes> convert(unsigned long target, Deadline deadline);
    // Takes the first inbox event of `type` for `window` that matches, waiting for it until `deadline`.
    bool waitForEvent(int type, unsigned long window, void* event, Deadline deadline,
                      std::function<bool(void*)> match = {});
    std::vector<unsigned long> targetsOf(PasteboardType type);
    std::size_t maxChunk() const;

    std::shared_ptr<XDisplay> display_;
    const std::size_t readLimit_;
    std::atomic<std::int64_t> changeCount_{0};

    std::mutex mutex_;
    std::deque<std::function<void()>> work_;
    bool stopping_ = false;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::thread thread_;

    std::mutex inboxMutex_;
    std::deque<std::shared_ptr<_XEvent>> inbox_;

    // Worker thread only.
    unsigned long window_ = 0;
    unsigned long clipboard_ = 0, targets_ = 0, timestamp_ = 0, incr_ = 0, transfer_ = 0, clock_ = 0;
    int fixesEventBase_ = 0;
    bool owner_ = false;
    unsigned long ownedSince_ = 0;
    std::map<unsigned long, std::shared_ptr<const Bytes>> owned_;
    std::vector<std::string> ownedNames_;
    std::vector<Outgoing> outgoing_;
    XDisplay::Subscription windowEvents_;
};

} // namespace amb::x11

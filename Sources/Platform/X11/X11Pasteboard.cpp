#include "Platform/X11/X11Pasteboard.h"

#include "AmbCore/Support/Log.h"
#include "Platform/X11/XErrorTrap.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace amb::x11 {

namespace {

constexpr const char* plainTextTargets[] = {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain"};
constexpr const char* rtfTargets[] = {"text/rtf", "application/rtf"};
constexpr const char* pngTargets[] = {"image/png"};
constexpr auto transferTimeout = std::chrono::seconds(10);

} // namespace

X11Pasteboard::X11Pasteboard(std::shared_ptr<XDisplay> display, std::size_t readLimit)
    : display_(std::move(display)), readLimit_(readLimit)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("pipe failed");
    wakeRead_ = fds[0];
    wakeWrite_ = fds[1];
    thread_ = std::thread([this] { run(); });
    call([this] { setUp(); });
}

X11Pasteboard::~X11Pasteboard()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake();
    thread_.join();
    close(wakeRead_);
    close(wakeWrite_);
}

void X11Pasteboard::call(std::function<void()> work)
{
    std::promise<void> done;
    auto finished = done.get_future();
    {
        std::lock_guard lock(mutex_);
        work_.push_back([&] {
            try {
                work();
                done.set_value();
            } catch (...) {
                done.set_exception(std::current_exception());
            }
        });
    }
    wake();
    finished.get();
}

void X11Pasteboard::wake()
{
    const char byte = 0;
    [[maybe_unused]] auto n = ::write(wakeWrite_, &byte, 1);
}

XDisplay::Subscription X11Pasteboard::subscribe(unsigned long window)
{
    return display_->listen(window, [this](const XEvent& event) {
        {
            std::lock_guard lock(inboxMutex_);
            inbox_.push_back(std::make_shared<XEvent>(event));
        }
        wake();
    });
}

void X11Pasteboard::handleArrived()
{
    display_->dispatch();
    std::deque<std::shared_ptr<XEvent>> arrived;
    {
        std::lock_guard lock(inboxMutex_);
        arrived.swap(inbox_);
    }
    for (const auto& event : arrived)
        handle(event.get());
}

void X11Pasteboard::setUp()
{
    Display* dpy = display_->get();
    window_ = XCreateSimpleWindow(dpy, display_->root(), -10, -10, 1, 1, 0, 0, 0);
    windowEvents_ = subscribe(window_);
    XSelectInput(dpy, window_, PropertyChangeMask);
    clipboard_ = display_->atom("CLIPBOARD");
    targets_ = display_->atom("TARGETS");
    timestamp_ = display_->atom("TIMESTAMP");
    incr_ = display_->atom("INCR");
    transfer_ = display_->atom("AMB_SELECTION");
    clock_ = display_->atom("AMB_CLOCK");
    int errorBase = 0;
    XFixesQueryExtension(dpy, &fixesEventBase_, &errorBase);
    XFixesSelectSelectionInput(dpy, window_, clipboard_,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    XFlush(dpy);
}

void X11Pasteboard::run()
{
    Display* dpy = display_->get();
    while (true) {
        std::deque<std::function<void()>> work;
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                break;
            work.swap(work_);
        }
        for (auto& item : work)
            item();
        handleArrived();
        const auto now = std::chrono::steady_clock::now();
        std::erase_if(outgoing_, [&](const Outgoing& transfer) { return transfer.deadline < now; });
        {
            // A wake-up may have been taken by a read's wait: look before sleeping.
            std::scoped_lock lock(mutex_, inboxMutex_);
            if (!work_.empty() || !inbox_.empty() || stopping_)
                continue;
        }
        // Events another thread's round trip read stay queued until someone dispatches: look again now and then.
        pollfd fds[2] = {{display_->fd(), POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        poll(fds, 2, 500);
        if (fds[1].revents & POLLIN) {
            char drain[64];
            while (::read(wakeRead_, drain, sizeof drain) > 0) {
            }
        }
    }
    windowEvents_.reset();
    outgoing_.clear();
    XDestroyWindow(dpy, window_);
    XFlush(dpy);
}

void X11Pasteboard::handle(void* raw)
{
    auto& event = *static_cast<XEvent*>(raw);
    if (event.type == fixesEventBase_ + XFixesSelectionNotify) {
        const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
        // Our own writes were counted when made; an older change that arrives late is not a new one.
        if (notify.selection == clipboard_ && notify.owner != window_ &&
            !(owner_ && notify.selection_timestamp < ownedSince_))
            changeCount_.fetch_add(1);
        return;
    }
    switch (event.type) {
    case SelectionRequest:
        serve(&event.xselectionrequest);
        break;
    case SelectionClear:
        if (event.xselectionclear.selection == clipboard_) {
            owner_ = false;
            owned_.clear();
            ownedNames_.clear();
        }
        break;
    case PropertyNotify:
        if (event.xproperty.state == PropertyDelete)
            continueOutgoing(event.xproperty.window, event.xproperty.atom);
        break;
    default:
        break;
    }
}

std::size_t X11Pasteboard::maxChunk() const
{
    long units = XExtendedMaxRequestSize(display_->get());
    if (units == 0)
        units = XMaxRequestSize(display_->get());
    // Four bytes per unit, less room for the request's own header.
    return std::min<std::size_t>(std::size_t(units) * 4 - 256, 256u << 10);
}

void X11Pasteboard::serve(void* raw)
{
    const auto& request = *static_cast<XSelectionRequestEvent*>(raw);
    Display* dpy = display_->get();
    XErrorTrap trap(dpy);
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = dpy;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    // Clients from before ICCCM 2 give no property: the target names it.
    const Atom property = request.property == None ? request.target : request.property;
    reply.xselection.property = None;
    if (request.selection == clipboard_ && owner_) {
        if (request.target == targets_) {
            std::vector<long> atoms = {long(targets_), long(timestamp_)};
            for (const auto& [atom, data] : owned_)
                atoms.push_back(long(atom));
            XChangeProperty(dpy, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(atoms.data()), int(atoms.size()));
            reply.xselection.property = property;
        } else if (request.target == timestamp_) {
            const long time = long(ownedSince_);
            XChangeProperty(dpy, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&time), 1);
            reply.xselection.property = property;
        } else if (auto found = owned_.find(request.target); found != owned_.end()) {
            const auto& data = found->second;
            if (data->size() > maxChunk()) {
                XSelectInput(dpy, request.requestor, PropertyChangeMask);
                const long size = long(data->size());
                XChangeProperty(dpy, request.requestor, property, incr_, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&size), 1);
                outgoing_.push_back({request.requestor, property, request.target, data, 0,
                                     std::chrono::steady_clock::now() + transferTimeout,
                                     std::make_shared<XDisplay::Subscription>(subscribe(request.requestor))});
            } else {
                XChangeProperty(dpy, request.requestor, property, request.target, 8, PropModeReplace,
                                data->data(), int(data->size()));
            }
            reply.xselection.property = property;
        }
    }
    XSendEvent(dpy, request.requestor, False, NoEventMask, &reply);
}

void X11Pasteboard::continueOutgoing(unsigned long window, unsigned long property)
{
    auto transfer = std::find_if(outgoing_.begin(), outgoing_.end(), [&](const Outgoing& t) {
        return t.requestor == window && t.property == property;
    });
    if (transfer == outgoing_.end())
        return;
    Display* dpy = display_->get();
    XErrorTrap trap(dpy);
    const std::size_t left = transfer->data->size() - transfer->offset;
    const std::size_t chunk = std::min(left, maxChunk());
    // The last chunk is empty: it tells the requestor the transfer is complete.
    XChangeProperty(dpy, window, property, transfer->type, 8, PropModeReplace,
                    transfer->data->data() + transfer->offset, int(chunk));
    transfer->offset += chunk;
    transfer->deadline = std::chrono::steady_clock::now() + transferTimeout;
    if (chunk == 0 || trap.sync()) {
        XSelectInput(dpy, window, NoEventMask);
        outgoing_.erase(transfer);
    }
}

bool X11Pasteboard::waitForEvent(int type, unsigned long window, void* out, Deadline deadline,
                                 std::function<bool(void*)> match)
{
    auto* event = static_cast<XEvent*>(out);
    while (true) {
        display_->dispatch();
        {
            std::lock_guard lock(inboxMutex_);
            for (auto it = inbox_.begin(); it != inbox_.end(); ++it) {
                if ((*it)->type != type || (*it)->xany.window != window || (match && !match(it->get())))
                    continue;
                *event = **it;
                inbox_.erase(it);
                return true;
            }
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd fds[2] = {{display_->fd(), POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        poll(fds, 2, int(std::min<long>(left.count(), 50)));
        if (fds[1].revents & POLLIN) {
            char drain[64];
            while (::read(wakeRead_, drain, sizeof drain) > 0) {
            }
        }
    }
}

std::optional<X11Pasteboard::Property> X11Pasteboard::readProperty(unsigned long window, unsigned long property,
                                                                   bool remove)
{
    Display* dpy = display_->get();
    Property result;
    long offset = 0;
    while (true) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, window, property, offset, 1 << 16, False, AnyPropertyType, &type, &format, &count,
                               &after, &data) != Success) {
            return std::nullopt;
        }
        if (type == None) {
            if (data)
                XFree(data);
            return std::nullopt;
        }
        const std::size_t itemSize = format == 32 ? sizeof(long) : std::size_t(format / 8);
        result.type = type;
        result.format = format;
        if (data) {
            result.bytes.insert(result.bytes.end(), data, data + count * itemSize);
            XFree(data);
        }
        offset += long(count * std::size_t(format) / 32);
        if (after == 0 || result.bytes.size() > readLimit_)
            break;
    }
    if (remove)
        XDeleteProperty(dpy, window, property);
    return result;
}

std::optional<Bytes> X11Pasteboard::convert(unsigned long target, Deadline deadline)
{
    auto answerBy = [&] { return std::min(deadline, std::chrono::steady_clock::now() + readTimeout); };
    Display* dpy = display_->get();
    XDeleteProperty(dpy, window_, transfer_);
    XConvertSelection(dpy, clipboard_, target, transfer_, window_, CurrentTime);
    XFlush(dpy);
    XEvent event;
    if (!waitForEvent(SelectionNotify, window_, &event, answerBy()) || event.xselection.property == None)
        return std::nullopt;
    // The owner's own setting of the property came before its answer: that notice is stale now.
    display_->dispatch();
    {
        std::lock_guard lock(inboxMutex_);
        std::erase_if(inbox_, [&](const auto& e) { return e->type == PropertyNotify && e->xany.window == window_; });
    }
    auto first = readProperty(window_, transfer_, true);
    if (!first)
        return std::nullopt;

    if (first->type != incr_)
        return std::move(first->bytes);
    // Incremental: each deletion asks the owner for the next chunk; an empty chunk ends the transfer.
    Bytes all;
    auto newValue = [&](void* e) {
        const auto& p = static_cast<XEvent*>(e)->xproperty;
        return p.atom == transfer_ && p.state == PropertyNewValue;
    };
    while (all.size() <= readLimit_) {
        if (!waitForEvent(PropertyNotify, window_, &event, answerBy(), newValue))
            return std::nullopt;
        auto chunk = readProperty(window_, transfer_, true);
        if (!chunk)
            return std::nullopt;
        if (chunk->bytes.empty())
            break;
        all.insert(all.end(), chunk->bytes.begin(), chunk->bytes.end());
    }
    return all;
}

std::vector<unsigned long> X11Pasteboard::targetsOf(PasteboardType type)
{
    std::vector<unsigned long> atoms;
    auto add = [&](auto& names) {
        for (const char* name : names)
            atoms.push_back(display_->atom(name));
    };
    switch (type) {
    case PasteboardType::plainText: add(plainTextTargets); break;
    case PasteboardType::rtf: add(rtfTargets); break;
    case PasteboardType::png: add(pngTargets); break;
    }
    return atoms;
}

std::vector<std::string> X11Pasteboard::types(Deadline deadline)
{
    std::vector<std::string> names;
    call([&] {
        refreshOwnership();
        if (owner_) {
            names = ownedNames_;
            return;
        }
        auto list = convert(targets_, deadline);
        if (!list)
            return;
        const auto* values = reinterpret_cast<const long*>(list->data());
        for (std::size_t i = 0; i < list->size() / sizeof(long); ++i)
            if (auto name = display_->atomName(static_cast<unsigned long>(values[i])); !name.empty())
                names.push_back(name);
    });
    return names;
}

std::optional<Bytes> X11Pasteboard::data(PasteboardType type, Deadline deadline)
{
    std::optional<Bytes> result;
    call([&] {
        const auto targets = targetsOf(type);
        refreshOwnership();
        if (owner_) {
            for (unsigned long target : targets)
                if (auto found = owned_.find(target); found != owned_.end()) {
                    result = *found->second;
                    return;
                }
            return;
        }
        auto list = convert(targets_, deadline);
        if (!list)
            return;
        const auto* values = reinterpret_cast<const long*>(list->data());
        const std::size_t count = list->size() / sizeof(long);
        for (unsigned long target : targets) {
            if (std::find(values, values + count, long(target)) == values + count)
                continue;
            result = convert(target, deadline);
            return;
        }
    });
    return result;
}

void X11Pasteboard::refreshOwnership()
{
    Display* dpy = display_->get();
    handleArrived();
    if (owner_ && XGetSelectionOwner(dpy, clipboard_) != window_) {
        owner_ = false;
        owned_.clear();
        ownedNames_.clear();
    }
}

void X11Pasteboard::write(const std::vector<std::pair<PasteboardType, Bytes>>& items)
{
    call([&] {
        Display* dpy = display_->get();
        // Changes already on their way count before ours.
        refreshOwnership();
        // The server's time of a property change is the ownership's time stamp.
        XChangeProperty(dpy, window_, clock_, XA_STRING, 8, PropModeAppend, nullptr, 0);
        XFlush(dpy);
        XEvent event;
        auto clockChanged = [&](void* e) { return static_cast<XEvent*>(e)->xproperty.atom == clock_; };
        const Time time = waitForEvent(PropertyNotify, window_, &event, std::chrono::steady_clock::now() + readTimeout,
                                       clockChanged)
                              ? event.xproperty.time
                              : CurrentTime;
        owned_.clear();
        ownedNames_.clear();
        for (const auto& [type, bytes] : items) {
            auto shared = std::make_shared<const Bytes>(bytes);
            for (unsigned long target : targetsOf(type)) {
                owned_[target] = shared;
                ownedNames_.push_back(display_->atomName(target));
            }
        }
        XSetSelectionOwner(dpy, clipboard_, window_, time);
        owner_ = XGetSelectionOwner(dpy, clipboard_) == window_;
        ownedSince_ = time;
        changeCount_.fetch_add(1);
    });
}

} // namespace amb::x11

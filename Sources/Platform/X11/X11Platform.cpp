/*
 * Builds the X11 window-capture, input-posting and clipboard objects, each on the XDisplay handed
 * in. The grabber factory owns an eventfd and an epoll set that watches both that eventfd and the
 * connection's descriptor. Each grabber it opens gets a callback that bumps the eventfd, so a
 * thread waiting on changeFd wakes for new connection data and also for events that another thread
 * already dispatched. takeNews drains the eventfd and then dispatches the connection. The
 * pasteboard is made only when XFIXES is present.
 */
#include "Platform/X11/X11Platform.h"

#include "Platform/X11/X11EventPoster.h"
#include "Platform/X11/X11Pasteboard.h"
#include "Platform/X11/X11WindowGrabber.h"
#include "Platform/X11/XWindows.h"

#include "AmbCore/Support/UniqueFd.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

namespace amb::x11 {

namespace {

// The capture thread waits on one descriptor: readable when the connection has data or when another thread's
// dispatch handed a grabber news (an eventfd), whichever comes first.
class X11GrabberFactory final : public WindowGrabberFactory {
public:
    X11GrabberFactory(std::shared_ptr<XDisplay> display, GrabberOptions options)
        : display_(std::move(display)), options_(options),
          available_(display_ && display_->hasComposite() && display_->hasDamage()),
          news_(std::make_shared<UniqueFd>(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))),
          wait_(epoll_create1(EPOLL_CLOEXEC))
    {
        // The eventfd and epoll set exist even for a null display or an unavailable factory, so
        // changeFd always returns a valid descriptor.
        if (!*news_ || !wait_)
            throw std::runtime_error("eventfd or epoll failed");
        // A null display contributes -1, which is skipped, leaving only the eventfd in the set.
        for (int fd : {news_->get(), display_ ? display_->fd() : -1}) {
            if (fd < 0)
                continue;
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.fd = fd;
            if (epoll_ctl(wait_.get(), EPOLL_CTL_ADD, fd, &event) != 0)
                throw std::runtime_error("epoll_ctl failed");
        }
    }

    bool available() const override { return available_; }

    std::unique_ptr<WindowGrabber> open(std::uint32_t window) override
    {
        // A missing window yields nullptr here, before the grabber's constructor would throw on
        // its unreadable attributes.
        if (!available_ || !windowExists(display_->get(), window))
            return nullptr;
        // The grabber may outlive the factory: it keeps the descriptor open (a closed number could be reused).
        return std::make_unique<X11WindowGrabber>(display_, window, options_.sharedMemory, [news = news_] {
            // Each write adds 1 to the eventfd counter; on a nonblocking eventfd a failed write is
            // dropped.
            const std::uint64_t one = 1;
            [[maybe_unused]] auto n = ::write(news->get(), &one, sizeof one);
        });
    }

    // The epoll descriptor polls readable while any watched descriptor is readable, and it stays
    // so until takeNews drains the eventfd.
    int changeFd() const override { return wait_.get(); }

    void takeNews() override
    {
        // Without EFD_SEMAPHORE one read returns the whole count and resets it to zero, so five
        // notifications collapse into one dispatch.
        std::uint64_t count = 0;
        [[maybe_unused]] auto n = ::read(news_->get(), &count, sizeof count);
        if (display_)
            display_->dispatch();
    }

private:
    const std::shared_ptr<XDisplay> display_;
    const GrabberOptions options_;
    const bool available_;
    const std::shared_ptr<UniqueFd> news_;
    UniqueFd wait_;
};

class X11PosterFactory final : public EventPosterFactory {
public:
    explicit X11PosterFactory(std::shared_ptr<XDisplay> display)
        : display_(std::move(display)), available_(display_ && display_->hasXTest())
    {
    }

    bool available() const override { return available_; }

    std::unique_ptr<EventPoster> make() override
    {
        // Only a null display yields nullptr; a missing XTest is reported through available, not
        // here.
        if (!display_)
            return nullptr;
        return std::make_unique<X11EventPoster>(display_);
    }

private:
    const std::shared_ptr<XDisplay> display_;
    const bool available_;
};

} // namespace

std::shared_ptr<WindowGrabberFactory> grabberFactory(std::shared_ptr<XDisplay> display, GrabberOptions options)
{
    return std::make_shared<X11GrabberFactory>(std::move(display), options);
}

std::shared_ptr<EventPosterFactory> posterFactory(std::shared_ptr<XDisplay> display)
{
    return std::make_shared<X11PosterFactory>(std::move(display));
}

std::unique_ptr<Pasteboard> makePasteboard(std::shared_ptr<XDisplay> display, std::size_t readLimit)
{
    if (!display || !display->hasXFixes())
        return nullptr;
    return std::make_unique<X11Pasteboard>(std::move(display), readLimit);
}

} // namespace amb::x11

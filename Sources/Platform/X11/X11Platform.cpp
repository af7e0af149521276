#include "Platform/X11/X11Platform.h"

#include "Platform/X11/X11EventPoster.h"
#include "Platform/X11/X11Pasteboard.h"
#include "Platform/X11/X11WindowGrabber.h"
#include "Platform/X11/XWindows.h"

namespace amb::x11 {

namespace {

class X11GrabberFactory final : public WindowGrabberFactory {
public:
    X11GrabberFactory(std::shared_ptr<XDisplay> display, GrabberOptions options)
        : display_(std::move(display)), options_(options),
          available_(display_ && display_->hasComposite() && display_->hasDamage())
    {
    }

    bool available() const override { return available_; }

    std::unique_ptr<WindowGrabber> open(std::uint32_t window) override
    {
        if (!available_ || !windowExists(display_->get(), window))
            return nullptr;
        return std::make_unique<X11WindowGrabber>(display_, window, options_.sharedMemory);
    }

    int changeFd() const override { return display_ ? display_->fd() : -1; }

    void takeNews() override
    {
        if (display_)
            display_->dispatch();
    }

private:
    const std::shared_ptr<XDisplay> display_;
    const GrabberOptions options_;
    const bool available_;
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

#pragma once

#include "AmbCore/Support/UniqueFd.h"
#include "Platform/Capture/WindowGrabber.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace amb::test {

// Windows without a display: `change` stands for the window system's notice that a window was drawn into, `destroy`
// for its end. Grabbed images are 8 × 6 pixels filled with the window's id.
class FakeGrabberFactory final : public WindowGrabberFactory {
public:
    static constexpr int width = 8;
    static constexpr int height = 6;

    FakeGrabberFactory() : notice_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    bool available() const override { return isAvailable; }

    std::unique_ptr<WindowGrabber> open(std::uint32_t window) override
    {
        if (refusing.count(window))
            throw std::runtime_error(refusing.at(window));
        if (!windows.count(window))
            return nullptr;
        return std::make_unique<Grabber>(this, window);
    }

    int changeFd() const override { return notice_.get(); }

    void takeNews() override
    {
        std::uint64_t count = 0;
        [[maybe_unused]] auto n = ::read(notice_.get(), &count, sizeof count);
    }

    // Every grabber of the window sees the drawing, as every watcher of a window does.
    void change(std::uint32_t window)
    {
        notify([&] { ++drawings_[window]; });
    }
    void destroy(std::uint32_t window)
    {
        notify([&] { gone_.insert(window); });
    }

    // Set up before the captures start.
    bool isAvailable = true;
    std::set<std::uint32_t> windows;
    std::map<std::uint32_t, std::string> refusing; // window → the reason opening it throws

private:
    class Grabber final : public WindowGrabber {
    public:
        Grabber(FakeGrabberFactory* factory, std::uint32_t window) : factory_(factory), window_(window) {}
        Size windowSize() const override { return {width, height}; }
        bool changed() const override
        {
            std::lock_guard lock(factory_->mutex_);
            return drawings() != seen_ || factory_->gone_.count(window_);
        }
        Result grab(bool force) override
        {
            {
                std::lock_guard lock(factory_->mutex_);
                if (factory_->gone_.count(window_))
                    return {Outcome::windowGone, {}};
                if (drawings() == seen_ && !force)
                    return {};
                seen_ = drawings();
            }
            auto pixels = std::make_shared<std::vector<std::uint32_t>>(std::size_t(width * height), window_);
            GrabbedImage image;
            image.data = reinterpret_cast<const std::uint8_t*>(pixels->data());
            image.width = width;
            image.height = height;
            image.bytesPerRow = width * 4;
            image.owner = std::move(pixels);
            return {Outcome::frame, std::move(image)};
        }

    private:
        // Under the factory's lock.
        std::uint64_t drawings() const
        {
            const auto found = factory_->drawings_.find(window_);
            return found == factory_->drawings_.end() ? 0 : found->second;
        }

        FakeGrabberFactory* factory_;
        std::uint32_t window_;
        std::uint64_t seen_ = 0; // the window's drawings this grabber has shown (a drawing before it opened counts)
    };

    template <typename F>
    void notify(F note)
    {
        {
            std::lock_guard lock(mutex_);
            note();
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(notice_.get(), &one, sizeof one);
    }

    UniqueFd notice_;
    std::mutex mutex_;
    std::map<std::uint32_t, std::uint64_t> drawings_;
    std::set<std::uint32_t> gone_;
};

} // namespace amb::test

#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace amb {

// Ends one observation when it goes (or on `cancel`). Movable; outliving what it observes is harmless.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    ~Subscription() { cancel(); }
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept
    {
        if (this != &other) {
            cancel();
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    void cancel()
    {
        if (auto cancel = std::exchange(cancel_, nullptr))
            cancel();
    }

private:
    std::function<void()> cancel_;
};

// A value that screens and flows observe. `set` stores the value first and then tells every observer, so an
// observer that reads the owner sees the new value; a new observer gets the current value at once. Every
// `set` notifies, equal or not. Main thread only; observers may subscribe, cancel or set during a
// notification (an observer cancelled meanwhile is not called).
template <class T>
class Published {
public:
    using Observer = std::function<void(const T&)>;

    Published() = default;
    explicit Published(T value) : value_(std::move(value)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return value_; }
    const T* operator->() const { return &value_; }

    void set(T value)
    {
        value_ = std::move(value);
        notify();
    }

    // Changes the value in place, then notifies once.
    template <class Fn>
    void modify(Fn&& change)
    {
        std::forward<Fn>(change)(value_);
        notify();
    }

    [[nodiscard]] Subscription observe(Observer observer)
    {
        const std::uint64_t id = observers_->next++;
        observers_->list.emplace(id, std::move(observer));
        const std::weak_ptr<Observers> weak = observers_;
        // The observer may cancel its own subscription while it runs: call a copy.
        if (auto first = observers_->list.at(id))
            first(value_);
        return Subscription([weak, id] {
            if (auto observers = weak.lock())
                observers->list.erase(id);
        });
    }

private:
    struct Observers {
        std::uint64_t next = 0;
        std::map<std::uint64_t, Observer> list;
    };

    void notify()
    {
        const auto keep = observers_;
        std::vector<std::uint64_t> ids;
        ids.reserve(keep->list.size());
        for (const auto& entry : keep->list)
            ids.push_back(entry.first);
        for (const std::uint64_t id : ids) {
            const auto found = keep->list.find(id);
            if (found == keep->list.end())
                continue;
            Observer observer = found->second;
            observer(value_);
        }
    }

    T value_ {};
    std::shared_ptr<Observers> observers_ = std::make_shared<Observers>();
};

} // namespace amb

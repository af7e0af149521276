#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace amb {

// What the sheet checks found, so that a window is not asked again on every poll: a sheet stays one, a window
// found not to be one is asked again at most once a second and never after its sixth answer. Answers are kept
// per window id and owning process, so an id that the window server hands to another app's window is asked
// afresh.
class SheetCache {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::size_t tableLimit = 4096;
    static constexpr int negativeLimit = 6;
    static constexpr std::chrono::seconds retryAfter {1};

    // The one cache of the process.
    static SheetCache& shared();

    // The cached answer, or the check's answer recorded. The check runs outside the lock.
    bool isSheet(std::uint32_t windowID, std::int32_t pid, Clock::time_point now, const std::function<bool()>& compute);

private:
    using Key = std::pair<std::uint32_t, std::int32_t>;
    struct Negative {
        int count = 0;
        Clock::time_point next;
    };

    std::mutex lock_;
    std::set<Key> sheets_;
    std::map<Key, Negative> negatives_;
};

} // namespace amb

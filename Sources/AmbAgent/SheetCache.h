#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>

namespace amb {

// What the sheet checks found, so that a window is not asked again on every poll: a sheet stays one, a window
// found not to be one is asked again at most once a second and never after its sixth answer.
class SheetCache {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::size_t tableLimit = 4096;
    static constexpr int negativeLimit = 6;
    static constexpr std::chrono::seconds retryAfter {1};

    // The one cache of the process.
    static SheetCache& shared();

    // The cached answer, or the check's answer recorded. The check runs outside the lock.
    bool isSheet(std::uint32_t windowID, Clock::time_point now, const std::function<bool()>& compute);

private:
    struct Negative {
        int count = 0;
        Clock::time_point next;
    };

    std::mutex lock_;
    std::set<std::uint32_t> sheets_;
    std::map<std::uint32_t, Negative> negatives_;
};

} // namespace amb

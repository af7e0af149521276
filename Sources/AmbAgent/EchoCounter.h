#pragma once

#include <cstdint>
#include <mutex>

namespace amb {

// The sequence number of the last input event posted into the guest, which the video frames echo back.
// Written by the input path on reader threads, read by the stream threads.
class EchoCounter {
public:
    void set(std::uint32_t sequence)
    {
        std::lock_guard guard(lock_);
        value_ = sequence;
    }
    std::uint32_t value() const
    {
        std::lock_guard guard(lock_);
        return value_;
    }

private:
    mutable std::mutex lock_;
    std::uint32_t value_ = 0;
};

} // namespace amb

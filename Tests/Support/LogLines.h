#pragma once

#include "AmbCore/Support/Log.h"

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace amb::test {

// Every log line written while it lives, instead of stderr; from any thread.
class LogLines {
public:
    LogLines()
    {
        Log::setSink([this](std::string_view line) {
            std::lock_guard guard(mutex_);
            lines_.emplace_back(line);
        });
    }
    ~LogLines() { Log::setSink(nullptr); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    bool contains(const std::string& text) const
    {
        std::lock_guard guard(mutex_);
        for (const auto& line : lines_)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    // The lines so far, which are then forgotten.
    std::vector<std::string> take()
    {
        std::lock_guard guard(mutex_);
        return std::exchange(lines_, {});
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

} // namespace amb::test

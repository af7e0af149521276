#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace amb {

// Prints a phase's progress as "<LABEL>: <percent>%" at each multiple of 5, each at most once however many threads
// report and however often; a late report of an earlier percent is dropped. One per phase (download, install).
class ProgressStep {
public:
    using Say = std::function<void(std::string_view line)>;

    ProgressStep(std::string label, Say say);

    // Whole percent of bytes received, truncated; −1 while the total is unknown (below 1).
    static int downloadPercent(std::int64_t received, std::int64_t total);
    static int installPercent(double fraction);

    // Any thread.
    void report(int percent);
    void download(std::int64_t received, std::int64_t total) { report(downloadPercent(received, total)); }
    void install(double fraction) { report(installPercent(fraction)); }

private:
    const std::string label_;
    const Say say_;
    std::mutex lock_;
    int last_ = -1;
};

} // namespace amb

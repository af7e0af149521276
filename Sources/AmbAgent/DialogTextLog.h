#pragma once

#include "Platform/Accessibility/AXElement.h"
#include "AmbCore/Json/IsoDate.h"
#include "AmbCore/Model/DialogServices.h"
#include "AmbCore/Support/Log.h"
#include "AmbCore/Wire/GuestWindow.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace amb {

// While its marker file exists, logs what every new dialog-like window says: one line per window with its
// static texts and button titles, read 600 ms after the window appeared. Text fields are never read.
// Runs on the main thread.
class DialogTextLog : public std::enable_shared_from_this<DialogTextLog> {
public:
    // The system dialog services, whose windows always count.
    static constexpr const auto& services = dialogServiceBundleIDs;
    static constexpr auto readDelay = std::chrono::milliseconds(600);
    static constexpr int maxDepth = 7;
    static constexpr size_t maxTexts = 40;
    // The log is not written beyond this size.
    static constexpr std::uintmax_t sizeLimit = 10 * 1024 * 1024;

    struct Options {
        std::filesystem::path marker;
        std::filesystem::path logFile;
        std::int32_t ownPID = 0;
        // Runs the work on the main thread after the delay.
        std::function<void(std::chrono::milliseconds, std::function<void()>)> later;
        std::function<Timestamp()> now = [] { return std::chrono::system_clock::now(); };
    };

    // The marker in the agent's data folder and the log among the user's state files.
    static Options defaultOptions();

    DialogTextLog(std::shared_ptr<AXTree> tree, Options options);

    // Schedules the read when the window qualifies and the marker exists; the object must be owned by a
    // shared pointer for the read to happen.
    void windowCreated(const GuestWindow& window);
    // Reads the window's app now and appends its line.
    void logWindow(const GuestWindow& window);
    static std::vector<std::string> collect(AXElement& element, int depth);
    // Appends one whole line; never truncates or replaces the log.
    void append(const std::string& line);

private:
    const std::shared_ptr<AXTree> tree_;
    const Options options_;
    const Log log_ {"com.ambrel.agent", "service"};
    bool full_ = false;
};

} // namespace amb

#pragma once

#include "AmbCore/Support/SerialQueue.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace amb {

// Gives new or changed risky items in the user's shared folders (programs, scripts, installers, app
// bundles) the quarantine attribute, so the host asks before such an item runs. Never removes, moves or
// changes content, and never replaces an attribute that is there. One per process; `start` and `stop` come
// from the main thread, events are handled on the watcher's own serial queue.
class ShareQuarantine {
public:
    inline static constexpr const char* attributeName = "user.com.apple.quarantine";
    static const std::array<std::string_view, 38> riskyExtensions;

    ShareQuarantine();
    ~ShareQuarantine();
    ShareQuarantine(const ShareQuarantine&) = delete;
    ShareQuarantine& operator=(const ShareQuarantine&) = delete;

    // Watches exactly these folder trees (one watch per folder; folders made later are added), replacing
    // whatever was watched. An empty list, or folders that cannot be watched, leave the watcher stopped.
    // Only events from now on count.
    void start(const std::vector<std::filesystem::path>& paths);
    void stop();
    bool isWatching() const { return stream_ != nullptr; }

    // How many items this watcher has marked. Any thread.
    int marked() const { return marked_.load(); }

    static bool isRisky(std::string_view path, mode_t mode, const std::array<std::uint8_t, 4>& firstBytes);
    static std::string quarantineValue(std::chrono::system_clock::time_point now);
    // Marks the item when it is a risky regular file or folder without a mark; answers whether it did.
    static bool markIfRisky(const std::filesystem::path& path);

private:
    struct Stream;

    void handle(const std::vector<char>& batch);
    void watchTree(const std::filesystem::path& folder, bool markInside);
    void forgetTree(const std::filesystem::path& folder);
    void mark(const std::filesystem::path& path);

    SerialQueue queue_{"amb.share-quarantine"};
    std::unique_ptr<Stream> stream_;
    std::atomic<int> marked_{0};
    // Queue only: watched folders by watch descriptor, and the roots.
    std::map<int, std::filesystem::path> folders_;
    std::vector<std::filesystem::path> roots_;
};

} // namespace amb

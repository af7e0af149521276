#pragma once

#include "AmbCore/Support/SerialQueue.h"
#include "AmbCore/Support/UniqueFd.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace amb {

// Gives new or changed risky items in the user's shared folders (programs, scripts, installers, app
// bundles) the quarantine attribute, so the host asks before such an item runs. Never removes, moves or
// changes content, and never replaces an attribute that is there. One per process; `start` and `stop` come
// from the main thread, events are handled on the watcher's own serial queue.
//
// The guest writes these folders too and may swap a folder for a link at any moment: every item is reached
// from the share's own open descriptor, one component at a time, without following a link, so nothing
// outside the share is ever examined, watched or marked.
class ShareQuarantine {
public:
    inline static constexpr const char* attributeName = "user.com.apple.quarantine";
    static const std::array<std::string_view, 38> riskyExtensions;

    // `beforeBatch`, when given, runs on the watcher's queue before each batch of events is handled; tests
    // hold the queue with it.
    explicit ShareQuarantine(std::function<void()> beforeBatch = {});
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
    // Marks the item when it is a risky regular file or folder without a mark; answers whether it did. The
    // path's folder is the caller's; the item itself is never followed when it is a link.
    static bool markIfRisky(const std::filesystem::path& path);
    // The same for the entry `name` of the open folder `folder`; `path` is the entry's path for the risk
    // test. `seen`, when given, receives the item's status (st_mode 0 when there is no item).
    static bool markIfRiskyAt(int folder, const std::string& name, std::string_view path, struct stat* seen = nullptr);

private:
    struct Stream;
    // A watched folder: the root it lies in and its path below that root ("" for the root itself).
    struct Folder {
        std::size_t root = 0;
        std::filesystem::path relative;
    };
    struct Root {
        std::filesystem::path path;
        UniqueFd fd;
    };

    void handle(const std::vector<char>& batch);
    UniqueFd open(const Folder& folder) const;
    std::string pathOf(const Folder& folder, std::string_view name = {}) const;
    void watchTree(const Folder& top, bool markInside);
    void forgetTree(const Folder& folder);
    // Marks the entry when risky and answers its status (st_mode 0 when there is none).
    struct stat mark(int folder, const Folder& where, const std::string& name);
    void remember(const struct stat& status);
    bool becameExecutable(int folder, const std::string& name);

    const std::function<void()> beforeBatch_;
    SerialQueue queue_{"amb.share-quarantine"};
    std::unique_ptr<Stream> stream_;
    std::atomic<int> marked_{0};
    // Queue only: the roots with their open descriptors, watched folders by watch descriptor, and the
    // modes of the executable files seen (by device and inode), so that a change of attributes alone is
    // told from one that made a file executable.
    std::vector<Root> roots_;
    std::map<int, Folder> folders_;
    std::map<std::pair<dev_t, ino_t>, mode_t> executables_;
};

} // namespace amb

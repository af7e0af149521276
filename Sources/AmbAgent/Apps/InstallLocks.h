#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace amb {

// Runs installs of one bundle identifier one after the other, so that two of them never write the same
// destination at once; installs of different apps go side by side. Shared by every install of an agent.
class InstallLocks {
public:
    // Held while one install of a bundle identifier runs.
    class Hold {
    public:
        Hold(InstallLocks& locks, std::string bundleID);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        InstallLocks& locks_;
        std::string bundleID_;
    };

    // Takes the bundle identifier's turn without blocking: true when no install of it runs and the turn is the
    // caller's now; else false, and `granted` runs later on the thread that ends the running install, which hands
    // the turn straight over. Either way the turn ends with `release`.
    bool acquire(const std::string& bundleID, std::function<void()> granted);
    // Ends a turn, taken by a Hold or by `acquire`.
    void release(const std::string& bundleID);

    // How many installs of the bundle identifier wait for the one that runs.
    std::size_t waiting(const std::string& bundleID) const;

private:
    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::set<std::string> busy_;
    std::map<std::string, std::size_t> waiting_;
    // Turns asked for without blocking, first come first served; they go before blocked Holds.
    std::map<std::string, std::deque<std::function<void()>>> queued_;
};

} // namespace amb

#pragma once

#include "AmbCore/Migration/LaunchSocket.h"
#include "AmbCore/Support/UniqueFd.h"

#include <QObject>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

namespace amb {

// The one graphical Ambrel of a user. The first start holds an exclusive lock in the user's private temporary
// folder and owns the launch socket there (peers of other users are dropped unread); a later start finds
// the lock taken and asks the first, over that socket, to show its window. Main thread only.
class SingleInstance : public QObject {
public:
    // What a second start sends.
    static constexpr std::string_view reopen = "reopen";

    // This user's instance, or nothing when another process holds it.
    static std::unique_ptr<SingleInstance> claim(const std::filesystem::path& folder);
    // Asks the running instance to show its window; false when none took the request within `timeout`.
    static bool askToReopen(const std::filesystem::path& folder, std::chrono::milliseconds timeout);
    // Hands a message (a "reopen", a URL given on the command line) to the running instance; false when none
    // took it within `timeout`. The instance sees this process as the sender, never as a launcher.
    static bool forward(const std::filesystem::path& folder, const std::string& message,
                        std::chrono::milliseconds timeout);

    SingleInstance(UniqueFd lock, std::filesystem::path socket);
    ~SingleInstance() override;

    // Hands every request that reaches the socket (a "reopen", a launcher's URL) to `handler`, which answers
    // it; one that the handler leaves unanswered is answered after it.
    void listen(std::function<void(LaunchSocket::Request&)> handler);

private:
    UniqueFd lock_;
    std::filesystem::path socket_;
    std::unique_ptr<LaunchSocket::Listener> listener_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace amb

#pragma once

#include "AmbCore/Support/UniqueFd.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace amb {

// How a launch URL reaches the running application: one unix-socket connection per URL to the application's
// socket in the user's private temporary folder; the launcher writes the URL and a newline and closes. The
// application takes the sender's process id from the connection itself, never from the URL.
namespace LaunchSocket {

// Longest URL accepted; many document paths still fit.
inline constexpr std::size_t maxURLBytes = 1u << 20;

// <user's temporary folder>/ambrel-launch.sock.
std::filesystem::path path();

// Delivers one URL; false when nobody answers at `socket` (no file, nobody listening, or the connection
// breaks before the whole URL is written within `timeout`). Any thread.
bool send(const std::filesystem::path& socket, const std::string& url,
          std::chrono::milliseconds timeout = std::chrono::seconds(2));

// One URL as the application received it.
struct Request {
    std::string url;
    pid_t pid = -1; // the sender's process, from the connection's credentials
};

// The application's side: listens at a path (a stale socket file there is replaced), readable and writable
// by the user only. Peers of another user are dropped unread. Used from one thread at a time.
class Listener {
public:
    explicit Listener(const std::filesystem::path& socket);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // The listening descriptor, for an event loop to watch.
    int fd() const { return fd_.get(); }
    // Waits up to `timeout` for one sender and reads its URL; nothing when none came or it sent no whole URL.
    std::optional<Request> accept(std::chrono::milliseconds timeout);

private:
    std::filesystem::path path_;
    UniqueFd fd_;
};

} // namespace LaunchSocket
} // namespace amb

#pragma once

#include "AmbCore/Support/UniqueFd.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace amb {

// How a launch URL reaches the running application: one unix-socket connection per URL to the application's
// socket in the user's private temporary folder; the launcher writes the URL and a newline, then keeps the
// connection open until the application answers with one line (or closes). The application takes the sender's
// process id from the connection itself, never from the URL, and looks the process up while the sender still
// waits, so the id cannot have passed to another process meanwhile.
namespace LaunchSocket {

// Longest URL accepted; many document paths still fit.
inline constexpr std::size_t maxURLBytes = 1u << 20;

// <user's temporary folder>/ambrel-launch.sock.
std::filesystem::path path();

// What the application answers once it has looked at the sender.
inline constexpr std::string_view answer = "ok";

// Delivers one URL; false when nobody answers at `socket` (no file, nobody listening, or the connection
// breaks before the whole URL is written within `timeout`). Then waits up to `answerWait` for the
// application's answer; a late or missing answer still counts as delivered. Any thread.
bool send(const std::filesystem::path& socket, const std::string& url,
          std::chrono::milliseconds timeout = std::chrono::seconds(2),
          std::chrono::milliseconds answerWait = std::chrono::seconds(5));

// One URL as the application received it, with the connection its sender waits on.
struct Request {
    std::string url;
    pid_t pid = -1; // the sender's process, from the connection's credentials
    UniqueFd connection;

    // The sender still holds its end open: its process id is still its own.
    bool senderWaiting() const;
    // Tells the sender it may go, and closes the connection.
    void acknowledge();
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
    // Waits up to `timeout` for one sender, then at least a second for its URL; nothing when none came or it sent
    // no whole URL.
    std::optional<Request> accept(std::chrono::milliseconds timeout);

private:
    std::filesystem::path path_;
    UniqueFd fd_;
};

} // namespace LaunchSocket
} // namespace amb

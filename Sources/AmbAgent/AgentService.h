#pragma once

#include "AmbAgent/AgentConfig.h"
#include "AmbAgent/AgentWorkers.h"
#include "AmbCore/Model/ProvisionReport.h"
#include "AmbCore/Support/Log.h"
#include "AmbCore/Wire/ControlEnvelope.h"
#include "AmbCore/Wire/Hello.h"
#include "AmbStream/Agent/Channel.h"
#include "AmbStream/Transport/ControlChannel.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QTimer;

namespace amb {

// The agent's one service: takes every channel the runner establishes, answers each request on the channel
// it came on exactly once, sends the unprompted window events and clipboard changes to every control channel,
// and runs the window poll. Every member runs on the main thread; the handlers it installs on a channel run
// on that channel's reader thread and only hand work to the main thread (input excepted, which goes straight
// to the input path).
class AgentService : public std::enable_shared_from_this<AgentService> {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Exit = std::function<void(int status)>;

    struct Hooks {
        Clock now = [] { return std::chrono::steady_clock::now(); };
        // Ends the process; the default flushes the log and leaves without running static destructors.
        Exit exit;
    };

    static std::shared_ptr<AgentService> make(AgentConfig config, AgentWorkers workers);
    static std::shared_ptr<AgentService> make(AgentConfig config, AgentWorkers workers, Hooks hooks);
    ~AgentService();
    AgentService(const AgentService&) = delete;
    AgentService& operator=(const AgentService&) = delete;

    // The agent's hello before a channel marker is added.
    static Hello agentHelloBase();
    // The provision report at `path` (at most 16,383 bytes of JSON), with the live settings in place of the
    // recorded ones when `live`; nothing when the file is missing, too large or malformed.
    static std::optional<ProvisionReport> provisionReport(const std::string& path, bool live,
                                                          GuestLiveSettings* settings);
    // Refuses a window action whose frame is not finite, not below 100000 in size, or negative in extent.
    static void validate(const WindowAction& action);

    // The clipboard poll, the window-poll timer and one poll at once.
    void startBackgroundWork();
    // Installs the service's handlers on a channel that serves `channels` (none: everything).
    void attach(const std::shared_ptr<ControlChannel>& channel, const std::set<Channel>& channels);
    // From now on the channel receives unprompted messages; called once its hello exchange is over, so that
    // the hello is always the first envelope on a channel.
    void openForPosts(const std::shared_ptr<ControlChannel>& channel);
    // Answers one request and sends the reply, or an error reply, on `channel`.
    QCoro::Task<void> handle(ControlEnvelope envelope, std::shared_ptr<ControlChannel> channel);
    // The reply to one request; throws the request's error.
    QCoro::Task<ControlMessage> respond(ControlMessage message);

    void postWindowEvent(const WindowEvent& event);
    void postClipboard(const ClipboardPayload& payload);
    void trackWindows();

    const AgentConfig& config() const { return config_; }
    const std::vector<std::shared_ptr<ControlChannel>>& controls() const { return controls_; }
    const std::vector<std::shared_ptr<ControlChannel>>& attached() const { return attached_; }
    const std::shared_ptr<WireConnection>& videoConnection() const { return videoConnection_; }
    const std::map<std::int32_t, std::chrono::steady_clock::time_point>& hideMenusOf() const { return hideMenusOf_; }

    struct Private;
    AgentService(AgentConfig config, AgentWorkers workers, Hooks hooks, Private);

private:
    void detach(const std::weak_ptr<ControlChannel>& weakChannel);
    void postToControls(const ControlMessage& message);
    ControlMessage status();
    QCoro::Task<ControlMessage> startStream(StreamRequest request);
    QCoro::Task<ControlMessage> pressMenu(std::int32_t pid, std::vector<std::int64_t> path);
    ControlMessage quitApp(std::int32_t pid);
    ControlMessage windowAction(const WindowAction& action);
    // The worker a request needs, or the "unsupported" refusal of that request.
    template <class T>
    T& need(const std::shared_ptr<T>& worker, const ControlMessage& message) const;

    const AgentConfig config_;
    const AgentWorkers workers_;
    const Hooks hooks_;
    const Log log_ {"com.ambrel.agent", "service"};
    const std::chrono::steady_clock::time_point started_;
    std::vector<std::shared_ptr<ControlChannel>> controls_;
    std::vector<std::shared_ptr<ControlChannel>> attached_;
    std::set<const ControlChannel*> openForPosts_;
    std::shared_ptr<WireConnection> videoConnection_;
    std::unique_ptr<QTimer> tracker_;
    std::map<std::int32_t, std::chrono::steady_clock::time_point> hideMenusOf_;
};

} // namespace amb

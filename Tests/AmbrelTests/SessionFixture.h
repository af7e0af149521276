#pragma once

#include "Support/Session/SessionTestSupport.h"

#include "Support/FakePasteboard.h"

#include "Ambrel/Session/GuestSession.h"

#include <gtest/gtest.h>

#include <QObject>

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace amb::test {

// A host process standing in for an app's launcher: our own `sleep` child.
class FakeLauncher {
public:
    FakeLauncher();
    ~FakeLauncher();
    pid_t pid() const { return pid_; }
    std::shared_ptr<LauncherProcess> process() const { return process_; }
    // Whether it was ended by SIGTERM (reaps it; waits up to a minute).
    bool wasTerminated();
    // Whether it still runs, without reaping it.
    bool running() const;
    void kill();
    // Kills it and returns once it has ended, without reaping it.
    void killAndWait();

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    std::shared_ptr<LauncherProcess> process_;
};

// A session on a fake backend with a virtual clock, a fake window manager and a fake pasteboard; every status
// and observation it publishes is recorded in order.
class SessionFixture : public testing::Test {
public:
    // A flow still in flight can keep a session past the test: it then reports to nothing of the fixture.
    ~SessionFixture() override;

    std::shared_ptr<GuestSession> makeSession(bool simulation, bool asleep = false,
                                              std::chrono::duration<double> requestTimeout = std::chrono::seconds(10));

    std::shared_ptr<GuestSession> start(bool simulation = true);
    // The texts of the observations so far.
    std::vector<std::string> observed() const;
    // Waits for the agent to have received `count` messages named `name`.
    bool agentReceived(const std::string& name, int count = 1) const;
    // A request the agent answers, after which everything the session sent earlier has arrived.
    void barrier();

    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<WindowJournal> journal = std::make_shared<WindowJournal>();
    std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
    std::shared_ptr<FakeGuest> guest = std::make_shared<FakeGuest>();
    std::shared_ptr<FakeBackend> backend;
    std::shared_ptr<GuestSession> session;
    AmbrelSettings settings;
    std::vector<std::string> statuses;
    std::vector<Observation> observations;

private:
    // Every session's hooks into the fixture; destroyed first, it disconnects them.
    QObject hooks_;
    std::vector<std::weak_ptr<GuestSession>> made_;
};

} // namespace amb::test

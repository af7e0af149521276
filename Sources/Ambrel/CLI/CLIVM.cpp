/*
 * Implements the CLI commands that start, stop, restart and probe the guest. Each is a coroutine
 * on the model that prints report lines through say and ends through result with an exit code.
 * ensureStarted wraps the session's start, so callers get either a link or an error text and never
 * an exception. The link then feeds helloLine and shortTransport for the report lines. restart,
 * waitSetup and vsockPing, and start outside simulation, first ask CLI::needsAppleSilicon and
 * return its refusal code unchanged.
 */
#include "Ambrel/CLI/CLIVM.h"

#include "AmbCore/Measure/Stats.h"
#include "AmbCore/Model/GuestSetupFlow.h"
#include "AmbCore/Support/MonoClock.h"
#include "AmbQtCore/Background.h"
#include "AmbStream/Agent/AgentLink.h"
#include "AmbStream/Transport/ControlChannel.h"
#include "AmbStream/Transport/WireConnection.h"
#include "AmbVM/VMGuestBackend.h"
#include "Ambrel/App/AppDelegate.h"
#include "Ambrel/App/AppModel.h"
#include "Ambrel/CLI/CLI.h"
#include "Ambrel/CLI/MeasureReport.h"
#include "Ambrel/Session/ErrorText.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace amb::CLIVM {
namespace {

using namespace std::chrono_literals;
using CLI::result;
using CLI::say;
using MeasureReport::twoDecimals;

// Builds one report line from the agent's hello; with capabilities requested, they are joined by
// commas, as in `caps=a,b`.
std::string helloLine(const AgentLink& link, bool withCapabilities)
{
    const Hello& hello = link.agentHello();
    std::string line = fmt::format("AGENT_HELLO: {} {} {}", hello.softwareVersion, hello.arch, hello.osVersion);
    if (withCapabilities)
        line += " caps=" + fmt::format("{}", fmt::join(hello.capabilities, ","));
    return line;
}

// Both conditions must hold: the backend is not running and the session is in its stopped phase.
bool guestIsStopped(const AppModel& model)
{
    return !model.backend()->isRunning() && model.session()->phase() == GuestSession::Phase::stopped;
}

// Runs guest setup, then polls the agent status up to 60 times, 5 s apart (about 5 minutes), for
// the provision report. A missing report is only printed, so once a link exists the exit code is
// 0.
QCoro::Task<int> setupPath(std::shared_ptr<AppModel> model)
{
    say("SETUP: guest window opening — follow spike/APPLE-SILICON-TEST-PLAN.md §1 (Setup Assistant, then Ambrel Guest "
        "Tools)");
    co_await model->runGuestSetup();
    const auto link = model->session()->link();
    // A missing link after setup counts as failure; the session's last error explains it, or the
    // fixed text when there is none.
    if (!link)
        co_return result(1, "setup start failed: " + model->session()->lastError().value_or("no agent hello"));
    say(helloLine(*link, true));
    say("TRANSPORT: " + shortTransport(*link));
    for (int round = 0; round < 60; ++round) {
        co_await model->refreshAgentStatus();
        if (model->agentStatus.get() && model->agentStatus.get()->provision)
            break;
        co_await model->world().clock->sleep(5s);
    }
    const bool received = model->agentStatus.get() && model->agentStatus.get()->provision;
    say(received ? "GUEST_TOOLS_REPORT: received" : "GUEST_TOOLS_REPORT: missing after 5 min");
    co_return result(0, "agent connected after setup");
}

} // namespace

QCoro::Task<Started> ensureStarted(std::shared_ptr<GuestSession> session)
{
    // The result is built after the wait: g++ 12 mishandles a brace temporary around a co_await.
    Started started;
    try {
        // Any exception from the session's start becomes the error text, so callers test
        // `started.link` instead of catching.
        started.link = co_await session->ensureStarted();
    } catch (...) {
        started.error = errorText(std::current_exception());
    }
    co_return started;
}

std::string shortTransport(const AgentLink& link)
{
    const std::string& label = link.control()->connection()->label();
    // Only the prefix is compared, which lets callers such as vsockPing compare against the short
    // word.
    if (label.starts_with("tcp"))
        return "tcp";
    if (label.starts_with("vsock"))
        return "vsock";
    return label;
}

// In simulation the guest is started once, with no platform or backend checks. Otherwise setup
// runs when `--setup` is given or the model is at its first start. In every other case, start is
// attempted and retried while the conditions below allow.
QCoro::Task<int> start(std::shared_ptr<AppModel> model, CLI::Options options, AppDelegate*)
{
    const auto session = model->session();
    if (model->isSimulation.get()) {
        const Started started = co_await ensureStarted(session);
        if (!started.link)
            co_return result(1, started.error);
        say(helloLine(*started.link, false));
        co_return result(0, "simulated guest started");
    }
    if (const auto refused = CLI::needsAppleSilicon(*model))
        co_return *refused;
    if (!std::dynamic_pointer_cast<VMGuestBackend>(model->backend()))
        co_return result(1, "no VM backend");
    // No virtual Mac runs on this platform, so its window never opens: `--window` only keeps retrying.
    if (options.has("setup") || model->setupStep() == GuestSetupStep::firstStart)
        co_return co_await setupPath(model);
    const bool window = options.has("window");
    const auto clock = model->world().clock;
    // Without `--window` the deadline is now, so one failed attempt ends the command. With it,
    // `--timeout` defaults to 900 s, and the clamp in Options keeps this sum from overflowing.
    const auto deadline = clock->uptime() + std::chrono::seconds(window ? options.integer("timeout", 900) : 0);
    for (;;) {
        const Started started = co_await ensureStarted(session);
        if (started.link) {
            say(helloLine(*started.link, false));
            say("TRANSPORT: " + shortTransport(*started.link));
            co_return result(0, "guest running");
        }
        const auto left = deadline - clock->uptime();
        // Retrying ends at the first of these: no `--window`, a backend that is no longer running,
        // or no time left. The last attempt's error is reported.
        if (!window || !model->backend()->isRunning() || left <= 0s)
            co_return result(1, "start failed: " + started.error);
        // For example, with a 900 s timeout and 12 s already spent, the line reads 888 s more.
        say(fmt::format("WAITING: no agent yet ({}) — waiting until {} s more", started.error,
                        std::chrono::duration_cast<std::chrono::seconds>(left).count()));
    }
}

QCoro::Task<int> stop(std::shared_ptr<AppModel> model, CLI::Options options)
{
    // A guest that is already stopped still gives exit code 0; only a running guest is suspended
    // or shut down.
    if (guestIsStopped(*model))
        co_return result(0, "the guest is not running in this process (each Ambrel --cli process owns its guest; use "
                            "session … --then stop)");
    // `--suspend` suspends the guest instead of shutting it down; the shutdown path allows 10 s.
    if (options.has("suspend")) {
        co_await model->session()->suspend();
        co_return result(0, "guest suspended");
    }
    co_await model->session()->stop(10s);
    co_return result(0, "guest stopped");
}

// Checks whether the guest boots back unattended. A stopped guest is first started so it can be
// shut down. It is then stopped with 30 s allowed and started again, and the wait for its agent is
// timed.
QCoro::Task<int> restart(std::shared_ptr<AppModel> model)
{
    if (const auto refused = CLI::needsAppleSilicon(*model))
        co_return *refused;
    const auto session = model->session();
    if (guestIsStopped(*model)) {
        const Started resumed = co_await ensureStarted(session);
        if (!resumed.link)
            co_return result(1, "could not resume the guest to shut it down: " + resumed.error);
    }
    co_await session->stop(30s);
    say("RESTART: guest shut down");
    // Timing starts after the shutdown, so the figure covers only the way back; for example, 42e9
    // ns prints as 42 s.
    const std::uint64_t began = MonoClock::nowNs();
    const Started back = co_await ensureStarted(session);
    if (!back.link)
        co_return result(1, "the guest did not come back by itself (automatic login? agent LaunchAgent?): " + back.error);
    say(fmt::format("RESTART: agent back after {:.0f} s ({})", double(MonoClock::nowNs() - began) / 1e9,
                    shortTransport(*back.link)));
    co_return result(0, "the guest came back by itself");
}

// Polls the agent status every 15 s until every checklist item is done, or until `--timeout`
// (default 1800 s) runs out.
QCoro::Task<int> waitSetup(std::shared_ptr<AppModel> model, CLI::Options options)
{
    if (const auto refused = CLI::needsAppleSilicon(*model))
        co_return *refused;
    const Started started = co_await ensureStarted(model->session());
    if (!started.link)
        co_return result(1, "guest not running: " + started.error);
    const auto clock = model->world().clock;
    const auto deadline = clock->uptime() + std::chrono::seconds(options.integer("timeout", 1800));
    std::string previous;
    while (clock->uptime() < deadline) {
        co_await model->refreshAgentStatus();
        std::vector<GuestSetupChecklistItem> missing;
        // Without a status, missing stays empty: nothing succeeds, and the printed text becomes
        // "agent status".
        if (const auto& status = model->agentStatus.get()) {
            for (auto& item : GuestSetupFlow::checklist(*status))
                if (!item.done)
                    missing.push_back(std::move(item));
            if (missing.empty()) {
                say("SETUP_STEP: done");
                co_return result(0, "guest setup complete");
            }
        }
        std::vector<std::string> titles;
        for (const auto& item : missing)
            titles.push_back(item.title);
        const std::string text = fmt::format("{}", fmt::join(titles, " · "));
        // Printing only on change keeps a long wait from repeating the same list every 15 s.
        // previous also becomes the failure text after the deadline.
        if (text != previous) {
            say("MISSING: " + (text.empty() ? std::string("agent status") : text));
            for (const auto& item : missing)
                if (item.instruction)
                    say("  → " + *item.instruction);
            previous = text;
        }
        co_await clock->sleep(15s);
    }
    co_return result(1, "setup checklist still incomplete: " + previous);
}

// Sends `--count` status requests (default 200, at least 1), each with a 10 s limit. Thrown errors
// and non-status replies are dropped, so times can be shorter than count.
QCoro::Task<int> vsockPing(std::shared_ptr<AppModel> model, CLI::Options options)
{
    if (const auto refused = CLI::needsAppleSilicon(*model))
        co_return *refused;
    const Started started = co_await ensureStarted(model->session());
    if (!started.link) {
        say("VSOCK: NO-GO — " + started.error);
        co_return result(1, "NO-GO: no agent over vsock. Fallback: TCP over the NAT network (test plan §Day 1 step 1b)");
    }
    const auto count = std::max<std::int64_t>(1, options.integer("count", 200));
    const auto control = started.link->control();
    auto ping = [control, count] {
        std::vector<double> times;
        for (std::int64_t i = 0; i < count; ++i) {
            const std::uint64_t began = MonoClock::nowNs();
            try {
                const ControlMessage reply = control->request(ControlMessage::status {}, std::chrono::seconds(10));
                if (reply.get<ControlMessage::status>())
                    times.push_back(double(MonoClock::nowNs() - began) / 1e6);
            } catch (const std::exception&) {
            }
        }
        return times;
    };
    const std::vector<double> times = co_await background(ping);
    const std::string transport = shortTransport(*started.link);
    const Hello& hello = started.link->agentHello();
    say("TRANSPORT: " + transport);
    // A link over another transport still reaches success below, but the line says vsock was not
    // tested.
    if (transport == "vsock")
        say(fmt::format("VSOCK: GO · agent {} {}", hello.arch, hello.osVersion));
    else
        say(fmt::format("VSOCK: (not tested — connected over {}) · agent {} {}", transport, hello.arch, hello.osVersion));
    // With no round trips, largest is nullopt, max prints as n/a, and the command then fails.
    const auto largest = times.empty() ? std::nullopt : std::optional(*std::max_element(times.begin(), times.end()));
    say(fmt::format("RTT_MS: n={} p50={} p95={} max={}", times.size(), twoDecimals(Stats::percentile(times, 50)),
                    twoDecimals(Stats::percentile(times, 95)), twoDecimals(largest)));
    if (times.empty())
        co_return result(1, "connected but no round trips");
    co_return result(0, fmt::format("GO: {} control channel works (RTT = status round trips)", transport));
}

} // namespace amb::CLIVM

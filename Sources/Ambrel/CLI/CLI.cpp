/*
 * Runs the command-line mode. main prints a banner and turns idle suspension off. It then either
 * runs one command or, after "session", runs each step in order in the same process, stopping at
 * the first nonzero code. run maps a command name to its handler; handlers report through say and
 * result. The remaining helpers supply the status output and the checks and values the handlers
 * share: the Apple-silicon check, run labels and frame counts.
 */
#include "Ambrel/CLI/CLI.h"

#include "AmbCore/Support/OsVersion.h"
#include "AmbStream/Agent/AgentLink.h"
#include "AmbStream/Agent/AmbrelVersion.h"
#include "AmbStream/Transport/ControlChannel.h"
#include "AmbStream/Transport/WireConnection.h"
#include "AmbVM/VMGuestBackend.h"
#include "Ambrel/App/AppDelegate.h"
#include "Ambrel/App/AppModel.h"
#include "Ambrel/CLI/CLIAppTest.h"
#include "Ambrel/CLI/CLIBench.h"
#include "Ambrel/CLI/CLIOnScreen.h"
#include "Ambrel/CLI/CLIVM.h"
#include "Ambrel/Windows/WindowManager.h"

#include <fmt/format.h>

#include <cerrno>
#include <unistd.h>

namespace amb::CLI {
namespace {

std::string joined(const std::vector<std::string>& words, std::string_view separator)
{
    std::string out;
    for (const auto& word : words) {
        if (!out.empty())
            out += separator;
        out += word;
    }
    return out;
}

std::string_view truth(bool value) { return value ? "true" : "false"; }

} // namespace

std::string banner()
{
    return fmt::format("AMBREL: {} ({}) {} · {}", AmbrelVersion::string, AmbrelVersion::build, AmbrelVersion::arch,
                       operatingSystemVersion());
}

void say(std::string_view line)
{
    // The line feed is added before writing, so line and line feed go out in one write when the
    // system takes it all.
    std::string text(line);
    text += '\n';
    std::string_view rest = text;
    // Loops over partial writes; EINTR retries, while an error or a zero-byte write drops the rest
    // without a report.
    while (!rest.empty()) {
        const ssize_t written = ::write(STDOUT_FILENO, rest.data(), rest.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        rest.remove_prefix(std::size_t(written));
    }
}

int result(int code, std::string_view message)
{
    if (code == 0)
        say(fmt::format("RESULT: OK — {}", message));
    else
        say(fmt::format("RESULT: FAIL({}) — {}", code, message));
    return code;
}

int usage()
{
    say("usage: Ambrel --cli status|create-vm|restore-image|start|stop|restart|wait-setup|vsock-ping|"
        "install-guest-tools|bench|app-test|latency-onscreen [options]");
    say("       Ambrel --cli session <step> --then <step> …   (one process: the VM lives as long as the session)");
    return 2;
}

std::vector<std::vector<std::string>> splitSteps(const std::vector<std::string>& arguments)
{
    // Starts with one step, so the arguments before the first "--then" form step one. Example: "a
    // --then --then b" gives [[a],[],[b]], and dropping empty steps leaves [[a],[b]].
    std::vector<std::vector<std::string>> steps(1);
    for (const auto& argument : arguments) {
        if (argument == "--then")
            steps.emplace_back();
        else
            steps.back().push_back(argument);
    }
    std::erase_if(steps, [](const auto& step) { return step.empty(); });
    return steps;
}

QCoro::Task<int> main(std::vector<std::string> arguments, std::shared_ptr<AppModel> model, AppDelegate& delegate)
{
    if (arguments.empty())
        co_return usage();
    say(banner());
    // Turned off before any command runs, and left off for the whole run.
    model->session()->idleSuspendEnabled = false;
    // A plain command runs once; only "session" chains steps.
    if (arguments.front() != "session")
        co_return co_await run(std::move(arguments), model, delegate);
    const auto steps = splitSteps({arguments.begin() + 1, arguments.end()});
    if (steps.empty())
        co_return usage();
    const std::size_t count = steps.size();
    for (std::size_t i = 0; i < count; ++i) {
        say(fmt::format("STEP: {}/{} {}", i + 1, count, joined(steps[i], " ")));
        // A copy, because run takes its arguments by value and steps[i] is still needed for the
        // failure message.
        std::vector<std::string> step = steps[i];
        const int code = co_await run(std::move(step), model, delegate);
        // The failing step's code becomes the session's exit code.
        if (code != 0)
            co_return result(code, fmt::format("session stopped at step {} ({})", i + 1, steps[i].front()));
    }
    co_return result(0, fmt::format("session: {} steps OK", count));
}

QCoro::Task<int> run(std::vector<std::string> arguments, std::shared_ptr<AppModel> model, AppDelegate& delegate)
{
    if (arguments.empty())
        co_return usage();
    const std::string command = arguments.front();
    // Options parses everything after the command name.
    const Options options({arguments.begin() + 1, arguments.end()});
    if (command == "status")
        co_return co_await status(model);
    if (command == "start")
        co_return co_await CLIVM::start(model, options, &delegate);
    if (command == "stop")
        co_return co_await CLIVM::stop(model, options);
    if (command == "restart")
        co_return co_await CLIVM::restart(model);
    if (command == "wait-setup")
        co_return co_await CLIVM::waitSetup(model, options);
    if (command == "vsock-ping")
        co_return co_await CLIVM::vsockPing(model, options);
    if (command == "app-test")
        co_return co_await CLIAppTest::run(model, options);
    if (command == "bench")
        co_return co_await CLIBench::run(model, options);
    if (command == "latency-onscreen")
        co_return co_await CLIOnScreen::run(model, options);
    if (command == "create-vm")
        co_return co_await CLIVM::createVM(model, options);
    if (command == "restore-image")
        co_return co_await CLIVM::restoreImage(model, options);
    // "install-helper" is accepted as a second name for the same command.
    if (command == "install-guest-tools" || command == "install-helper")
        co_return co_await CLIVM::installGuestTools(model);
    // An unknown command prints the usage and returns 2.
    co_return usage();
}

QCoro::Task<int> status(std::shared_ptr<AppModel> model)
{
    const HostCapabilities& host = model->host.get();
    say(fmt::format("HOST_ARCH: {}", host.isAppleSilicon ? "arm64" : "x86_64"));
    say(fmt::format("HOST_MACOS: {}", operatingSystemVersion()));
    say(fmt::format("HOST_CPUS: {} · MEMORY_GB: {} · FREE_DISK_GB: {}", host.cpuCount,
                    host.memoryBytes / VMConfigSpec::gib, host.freeDiskBytes / VMConfigSpec::gib));
    const auto root = model->vmRoot();
    say(fmt::format("VM_ROOT: {}", root.string()));
    const VMBundle bundle = VMBundle::named(AppModel::vmName, root);
    say(fmt::format("VM_INSTALLED: {} · SAVED_STATE: {}", truth(bundle.isInstalled()), truth(bundle.hasSavedState())));
    say(fmt::format("SIMULATION: {}", truth(model->isSimulation.get())));
    say(fmt::format("SETUP_STEP: {}", GuestSetupSteps::rawValue(model->setupStep())));
    if (const auto link = model->session()->link())
        say(fmt::format("TRANSPORT: {}", link->control()->connection()->label()));
    // The agent is asked last, after every host and VM line has printed; no answer prints as "not
    // connected".
    const auto agent = co_await model->session()->agentStatus();
    if (!agent) {
        say("AGENT: not connected");
    } else {
        // rosettaInstalled may be unknown, which prints as "?".
        const std::string rosetta = agent->rosettaInstalled ? std::string(truth(*agent->rosettaInstalled)) : "?";
        say(fmt::format("AGENT: screenRecording={} accessibility={} rosetta={}", truth(agent->screenRecordingGranted),
                        truth(agent->accessibilityGranted), rosetta));
    }
    co_return result(0, "status printed");
}

std::optional<int> needsAppleSilicon(const AppModel& model)
{
    // The VM is usable only on Apple silicon with Simulation mode off; the printed reason depends
    // on which condition failed.
    if (model.host->isAppleSilicon && !model.isSimulation.get())
        return std::nullopt;
    return result(4, model.host->isAppleSilicon ? "Simulation mode is on (turn it off in Settings)"
                                                : VMGuestBackend::unsupportedMessage());
}

std::string runLabel(const Options& options, const AppModel& model)
{
    // has() confirms the key first, so at() does not throw.
    if (options.has("label"))
        return options.values.at("label");
    return model.isSimulation.get() ? "intel-sim" : "apple-silicon-vm";
}

std::uint64_t framesShown(const WindowManager* windows)
{
    std::uint64_t frames = 0;
    if (windows)
        for (const auto& [windowID, shown] : windows->framesShown())
            frames += shown;
    return frames;
}

std::optional<std::string> checkLabel(std::string_view label, const AppModel& model,
                                      const std::optional<std::string>& agentOS)
{
    // Only the apple-silicon-vm label is restricted; every other label passes.
    if (label != "apple-silicon-vm")
        return std::nullopt;
    if (!model.host->isAppleSilicon || model.isSimulation.get())
        return "the apple-silicon-vm label is only for runs on Apple silicon against the VM";
    // The guest's version text must contain "Version 27."; a missing version is refused.
    if (agentOS && agentOS->find("Version 27.") != std::string::npos)
        return std::nullopt;
    return fmt::format("the guest reports {}, not macOS 27 — use --label apple-silicon-vm-26guest (not Gate 1)",
                       agentOS.value_or("no version"));
}

} // namespace amb::CLI

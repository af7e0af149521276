#pragma once

#include "Ambrel/CLI/CLIOptions.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace amb {

class AppDelegate;
class AppModel;
class WindowManager;

// `Ambrel --cli <command> [options]`: a scriptable test kit on the application model. Every line goes to
// standard output at once, each command ends with one result line, and its exit code says how it went
// (0 ok, 1 failed, 2 usage, 3 download not allowed, 4 no virtual Mac here, 130 interrupted). Main thread.
namespace CLI {

QCoro::Task<int> main(std::vector<std::string> arguments, std::shared_ptr<AppModel> model, AppDelegate& delegate);
QCoro::Task<int> run(std::vector<std::string> arguments, std::shared_ptr<AppModel> model, AppDelegate& delegate);

// The two usage lines; returns 2.
int usage();
// One line and a line feed in one write; a failed write is ignored.
void say(std::string_view line);
// "RESULT: OK — <message>" for 0, else "RESULT: FAIL(<code>) — <message>"; returns the code.
int result(int code, std::string_view message);
// The steps of a session, split at every "--then"; empty steps are dropped.
std::vector<std::vector<std::string>> splitSteps(const std::vector<std::string>& arguments);

QCoro::Task<int> status(std::shared_ptr<AppModel> model);
// Nothing when the virtual Mac can be used; else prints the failure and returns 4.
std::optional<int> needsAppleSilicon(const AppModel& model);
// Nothing when the result label fits this run, else why not.
std::optional<std::string> checkLabel(std::string_view label, const AppModel& model,
                                      const std::optional<std::string>& agentOS);

// The measuring commands' run label: `--label`, else "intel-sim" in Simulation mode and "apple-silicon-vm"
// otherwise.
std::string runLabel(const Options& options, const AppModel& model);
// The frames all stream windows have shown; 0 without windows.
std::uint64_t framesShown(const WindowManager* windows);

// "AMBREL: <version> (<build>) <arch> · <OS version>".
std::string banner();

} // namespace CLI
} // namespace amb
